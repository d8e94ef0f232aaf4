/*
 * Runs a command server on a free loopback port that answers logins as the test's scenario
 * demands. A login message arrives in onMessage() and leads to a challenge, a blocked notice or a
 * status, the last followed by the schema when the login succeeded and the scenario allows it. One
 * client is served at a time. The test's settings and the recorded logins, paths and domain user
 * are shared under m_mutex, while pushSchema() and dropClient() hand their work on the client
 * socket to the network's scheduler.
 */
#include "tests/support/framework/logintestserver.h"

#include "tests/support/framework/krbtestrealm.h"

#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "framework/networkmanager.h"
#include "framework/networkserver.h"

#include "tests/support/waitfor.h"

#include <gssapi/gssapi.h>

#include <QMutexLocker>

LoginTestServer::LoginTestServer()
    : m_log(false, m_dir.path())
{
    registerGeneralMessages(&m_registry);
    registerCmdServerMessages(&m_registry);
    m_network = std::make_unique<QNetworkManager>(&m_log, &m_registry);
    m_network->addPlugin(this);
    m_network->start();
    m_function.setQueue(m_network->scheduler());
    // init() sets the port once the server listens. It stays 0 when that fails, and the
    // constructor then returns after the wait runs out.
    tolmarc::test::waitFor([this] { return m_port != 0; }, 10000);
}

LoginTestServer::~LoginTestServer()
{
    // The order matters: the plug-in is taken out before the network stops, and the network is
    // destroyed while the log and the registry it was given still exist.
    m_network->removePlugin(this);
    m_network->stop();
    m_network.reset();
}

void LoginTestServer::init(
    IfTaskScheduler *, IfNetworkSocketFactory *, IfNetworkServerFactory *servers)
{
    IfNetworkServer *server = nullptr;
    if (!servers->createCmdServer(1, this, this, &server, false))
        return;
    m_server = QIfHolder<IfNetworkServer>::adopt(server);
    if (m_server->listenOn("127.0.0.1", 0))
        m_port = static_cast<QNetworkServer *>(m_server.get())->localPort();
}

void LoginTestServer::exit()
{
    if (m_client)
        m_client->close();
    m_client = nullptr;
    if (m_server)
        m_server->close();
    m_server = nullptr;
}

// The newest connection replaces the previous one. A half-finished handshake belongs to the old
// connection, so the acceptor and the pending confirmation are dropped with it.
void LoginTestServer::onNewConnection(qint32, IfCmdSocket *socket)
{
    if (m_client)
        m_client->close();
    m_client = socket;
    m_acceptor.reset();
    m_awaitingConfirmation = false;
}

void LoginTestServer::setScenario(Scenario scenario)
{
    QMutexLocker locker(&m_mutex);
    m_scenario = scenario;
}

void LoginTestServer::setSchema(const QString &schema)
{
    QMutexLocker locker(&m_mutex);
    m_schema = schema;
}

QStringList LoginTestServer::commandPaths()
{
    QMutexLocker locker(&m_mutex);
    return m_commandPaths;
}

QStringList LoginTestServer::logins()
{
    QMutexLocker locker(&m_mutex);
    return m_logins;
}

QString LoginTestServer::domainUser()
{
    QMutexLocker locker(&m_mutex);
    return m_domainUser;
}

bool LoginTestServer::pushSchema()
{
    return m_function.call(this, &LoginTestServer::sendSchemaNow);
}

bool LoginTestServer::dropClient()
{
    return m_function.call(this, &LoginTestServer::dropNow);
}

bool LoginTestServer::dropNow()
{
    if (!m_client)
        return false;
    m_client->close();
    m_client = nullptr;
    return true;
}

bool LoginTestServer::sendSchemaNow()
{
    if (!m_client)
        return false;
    QNetSchemaMsg *message = new QNetSchemaMsg;
    QIfHolder<IfMsg> hold(message);
    {
        // The lock covers only the copy of the schema and is released before the message is sent.
        QMutexLocker locker(&m_mutex);
        message->dataRecord().schema = m_schema;
    }
    m_client->sendMessage(QString(), message);
    return true;
}

void LoginTestServer::sendStatus(bool ok, const QString &user)
{
    QNetLoginStatusMsg *message = new QNetLoginStatusMsg;
    QIfHolder<IfMsg> hold(message);
    QNetLoginStatus &status = message->dataRecord();
    status.status = ok;
    status.userLogin = user;
    if (ok) {
        status.data.dvrLogin = QStringLiteral("dvr-user");
        status.data.dvrPassword = QStringLiteral("dvr-secret");
    }
    m_client->sendMessage(QString(), message);
}

void LoginTestServer::sendAuthData(const QByteArray &token)
{
    QNetAuthDataMsg *message = new QNetAuthDataMsg;
    QIfHolder<IfMsg> hold(message);
    message->dataRecord().authData = token;
    m_client->sendMessage(QString(), message);
}

// Handles only login messages with an empty path, and only while a client is connected. Each is
// recorded as "login/password/authType" before the scenario is applied, so refused and blocked
// attempts appear in logins() too.
void LoginTestServer::onMessage(qint32, const QString &path, IfMsg *message)
{
    if (!path.isEmpty() || message->interfaceId() != IfNetLoginMsg::kId || !m_client)
        return;
    const QNetLoginData &login = *qMsgData<QNetLoginMsg>(message);
    Scenario scenario;
    {
        QMutexLocker locker(&m_mutex);
        m_logins << QStringLiteral("%1/%2/%3").arg(login.login, login.password).arg(login.authType);
        scenario = m_scenario;
    }
    if (scenario == AuthData) {
        sendAuthData(QByteArray("challenge"));
        return;
    }
    // No status follows, so the client learns of the block from this message alone.
    if (scenario == Block) {
        QNetUserBlockedMsg *blocked = new QNetUserBlockedMsg;
        QIfHolder<IfMsg> hold(blocked);
        blocked->dataRecord().user = login.login;
        m_client->sendMessage(QString(), blocked);
        return;
    }
    bool ok = false;
    QString user = login.login;
    if (login.authType == 1) {
        // A domain login: the acceptor's answer (with mutual authentication)
        // goes back as a challenge; the client's empty reply confirms it.
        if (m_awaitingConfirmation && login.authData.isEmpty()) {
            ok = true;
            user = domainUser();
        } else {
            if (!m_acceptor)
                m_acceptor = std::make_unique<krbtest::Acceptor>();
            QByteArray answer;
            const quint32 major = m_acceptor->step(login.authData, answer);
            // A completed handshake with an answer is not reported as a success yet, because the
            // client still has to check that answer.
            if (major == GSS_S_CONTINUE_NEEDED || (major == GSS_S_COMPLETE && !answer.isEmpty())) {
                if (major == GSS_S_COMPLETE) {
                    QMutexLocker locker(&m_mutex);
                    m_domainUser = m_acceptor->clientName();
                    m_awaitingConfirmation = true;
                }
                sendAuthData(answer);
                return;
            }
            // Reached with an error, or when the handshake completed with nothing to send back. In
            // the latter case a client that delegated its credential is refused.
            ok = major == GSS_S_COMPLETE && !m_acceptor->delegated();
            user = m_acceptor->clientName();
            // This lock ends with the block, which it must: sendSchemaNow() below takes m_mutex
            // again.
            QMutexLocker locker(&m_mutex);
            m_domainUser = user;
        }
    } else {
        // Refuse turns down even the right name and password; it has no effect on domain logins.
        ok = scenario != Refuse && login.login == QLatin1String("admin")
            && login.password == QLatin1String("S3cret-pw");
    }
    sendStatus(ok, user);
    // The schema follows the status. With AcceptWithoutSchema it is left out, and the test can
    // send it later through pushSchema().
    if (ok && scenario != AcceptWithoutSchema)
        sendSchemaNow();
}

void LoginTestServer::onCommand(qint32, const QString &path, IfCmd *command)
{
    {
        QMutexLocker locker(&m_mutex);
        m_commandPaths << path;
    }
    if (command->interfaceId() == IfNetGetLoggedUsers::kId) {
        QNetLoggedUser user;
        user.login = QStringLiteral("admin");
        // The path is returned as the user's address, which shows the caller by which path its
        // command arrived.
        user.address = path;
        qCmdResponse<QNetGetLoggedUsers>(command)->users = {user};
        command->setResult(true);
    } else {
        command->finish(9);
    }
}
