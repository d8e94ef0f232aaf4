/*
 * Sends connection settings to a command client and answers queries about the connection. The
 * plug-in's init creates the client, registers it and looks up a proxy for it. Later connect and
 * disconnect both go through configure, which sends one command over that proxy and waits. State,
 * error and login queries read the client directly, while the addresses are local copies of what
 * connect was last given. Run stop before exit, because exit drops the proxy and a later
 * disconnect can then only clear the local copies.
 */
#include "framework/tolmarcconnection.h"

#include "framework/cmdclient.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdwait.h"

#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "core/objectpath.h"

#include <QMutexLocker>

QTolmarcConnection::QTolmarcConnection(const QString &ownerName)
    : m_ownerName(ownerName)
{ }

QTolmarcConnection::~QTolmarcConnection() = default;

bool QTolmarcConnection::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfPlugin, IfTolmarcConnection,
        QIfAs<IfUnknownInterface, IfTolmarcConnection>>(this, id, out);
}

// Fails only when app is null or does not offer IfApp. A missing network or object manager still
// returns true; without an object manager m_proxy stays null and connect does nothing.
bool QTolmarcConnection::init(IfUnknownInterface *app, const QString &)
{
    void *found = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &found) || !found)
        return false;
    m_app = static_cast<IfApp *>(found);
    const QString objectName = QString::fromLatin1(QTolmarcCmdClient::kObjectName);
    m_cmdClient = std::make_unique<QTolmarcCmdClient>(m_app, QString(), m_ownerName, objectName);
    if (IfNetworkManager *network = m_app->networkManager())
        network->addPlugin(m_cmdClient.get());
    // The path uses the same object name and owner the client was built with; if they differed,
    // the commands would not be addressed to this client.
    if (IfObjectManager *objects = m_app->objectManager())
        m_proxy = objects->object<IfObjectProxy>(objectPathString(objectName, m_ownerName));
    return true;
}

void QTolmarcConnection::exit()
{
    m_proxy = nullptr;
    if (m_cmdClient) {
        // The network manager was given a raw pointer, so the client is unregistered before reset
        // destroys it. m_app is null here if init never succeeded.
        if (IfNetworkManager *network = m_app ? m_app->networkManager() : nullptr)
            network->removePlugin(m_cmdClient.get());
        m_cmdClient.reset();
    }
}

// The caller must hold m_mutex and have checked m_proxy, which is dereferenced below without a
// test. If the command cannot be created, it returns without sending anything.
void QTolmarcConnection::configure(const QString &address, qint32 port, const QString &login,
    const QString &password, bool enabled, qint32 authType)
{
    IfIoManager *registry = m_app ? m_app->ioManager() : nullptr;
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(IfNetSetCmdClientInfo::kId, created.slot()))
        return;
    QIfHolder<IfCmd> command = created.query<IfCmd>();
    if (!command)
        return;
    QCmdClientInfo &info = qCmdRequest<QNetSetCmdClientInfo>(command.get())->info;
    info.address = address;
    info.port = port;
    info.login = login;
    info.password = password;
    info.enabled = enabled;
    info.authType = authType;
    m_proxy->request(command.get());
    // Waits up to 60000 ms, one minute, with the caller's lock still held, so locking getters such
    // as state() block meanwhile. The result is not passed on; callers learn the outcome from
    // state() and errorCode().
    waitForCmd(command.get(), m_app->log(), kConfigureTimeoutMs);
    command->cancel();
}

void QTolmarcConnection::connect(const QString &address, qint32 port, const QString &login,
    const QString &password, qint32 authType)
{
    QMutexLocker locker(&m_mutex);
    if (!m_proxy)
        return;
    m_address = address;
    m_port = port;
    m_proxyAddress = address;
    // The proxy port is derived, not configured: port 8000 gives proxy port 8001.
    m_proxyPort = port + 1;
    configure(address, port, login, password, true, authType);
}

void QTolmarcConnection::disconnect()
{
    QMutexLocker locker(&m_mutex);
    // Sends an empty, disabled configuration. Without a proxy nothing is sent, but the stored
    // addresses are still cleared.
    if (m_proxy)
        configure(QString(), 0, QString(), QString(), false, 0);
    m_address.clear();
    m_port = 0;
    m_proxyAddress.clear();
    m_proxyPort = 0;
}

qint32 QTolmarcConnection::state()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->state() : 0;
}

qint32 QTolmarcConnection::errorCode()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->errorCode() : 0;
}

QString QTolmarcConnection::errorText()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->errorText() : QString();
}

qint64 QTolmarcConnection::loginLockedSeconds()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->lockedSeconds() : 0;
}

QNotify *QTolmarcConnection::notifier()
{
    return m_cmdClient ? m_cmdClient->notifier() : nullptr;
}

QString QTolmarcConnection::address()
{
    QMutexLocker locker(&m_mutex);
    return m_address;
}

qint32 QTolmarcConnection::port()
{
    QMutexLocker locker(&m_mutex);
    return m_port;
}

QString QTolmarcConnection::proxyAddress()
{
    QMutexLocker locker(&m_mutex);
    return m_proxyAddress;
}

qint32 QTolmarcConnection::proxyPort()
{
    QMutexLocker locker(&m_mutex);
    return m_proxyPort;
}

QString QTolmarcConnection::dvrLogin()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->loginData().dvrLogin : QString();
}

QString QTolmarcConnection::dvrPassword()
{
    QMutexLocker locker(&m_mutex);
    return m_cmdClient ? m_cmdClient->loginData().dvrPassword : QString();
}
