#include "client/widgets/connectionmanager.h"

#include "client/shell/apploginterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/popuprunner.h"
#include "core/cmdutils.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifconnectionmanager.h"
#include "core/ifmsg.h"
#include "core/ifplugin.h"
#include "core/notify.h"
#include "core/notifyparamstatus.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/iftolmarcconnection.h"

#include <QTimer>

namespace {

const char kLocalLogin[] = "localConfiguration";

enum ServerState { ServerDisconnected = 0, ServerConnected = 4, ServerError = 5 };

bool isLoginRunning(int state)
{
    return state >= 1 && state <= 3;
}

} // namespace

QConnectionManager::QConnectionManager(QObject *parent, QSettingsManager *settings)
    : QObject(parent)
    , m_settings(settings)
    , m_book(new QConnectionAddressBook(this))
{
    qRegisterMetaType<ConnectionState>("ConnectionState");
}

QConnectionManager::~QConnectionManager()
{
    shutdown();
}

void QConnectionManager::init(const Services &services)
{
    m_services.emplace(services);
    m_book->init(m_settings, &services.dealerData, &services.cmdLine);
    m_core = services.app.connectionManager();
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler);
    IfPluginManager *plugins = services.app.pluginManager();
    void *face = nullptr;
    if (plugins
        && plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face))
        m_recorders = static_cast<IfDvrController *>(face);
    face = nullptr;
    if (plugins
        && plugins->queryPlugin(
            QStringLiteral("TolmarcConnection"), IfTolmarcConnection::kId, &face))
        m_server = static_cast<IfTolmarcConnection *>(face);
    if (m_server)
        m_callbacks->connect(static_cast<IfNotify *>(m_server->notifier()), this,
            &QConnectionManager::onServerState);
}

void QConnectionManager::shutdown()
{
    m_callbacks.reset();
    m_recorders = nullptr;
    m_server = nullptr;
}

QString QConnectionManager::stateText(int serverState)
{
    switch (serverState) {
    case 0:
        return tr("Disconnected");
    case 1:
        return tr("Connecting ...");
    case 2:
        return tr("Logging in ...");
    case 3:
        return tr("Initializing ...");
    case 4:
        return tr("Connected");
    case 5:
        return tr("Connection error !");
    default:
        return QStringLiteral("...");
    }
}

QString QConnectionManager::localPassword() const
{
    return m_services->cmdLine
        .value(QStringLiteral("serverManager.localPassword"), QStringLiteral("trimbelvax"))
        .toString();
}

QString QConnectionManager::errorText()
{
    if (m_timedOut)
        return QCmdUtils::resultText(QCmdResult::TimedOut);
    QString text;
    if (m_server && m_server->state() == ServerError) {
        switch (m_server->errorCode()) {
        case 1:
            text = tr("Network error !");
            break;
        case 2:
            if (const qint64 seconds = m_server->loginLockedSeconds()) {
                text = tr("Too many failed logins: try again in %1 s").arg(seconds);
                return text;
            }
            text = m_current.login == QLatin1String(kLocalLogin)
                    && m_current.password == localPassword()
                ? tr("Authorization required !")
                : tr("Authorization error ! Contact your network administrator.");
            break;
        case 3:
            text = tr("User blocked ! Contact your network administrator.");
            break;
        default:
            break;
        }
        text += QStringLiteral("\r\n") + m_server->errorText();
    }
    if (text.isEmpty())
        text = tr("Unknown error !");
    return text;
}

void QConnectionManager::setState(ConnectionState state)
{
    m_state = state;
}

bool QConnectionManager::fail()
{
    m_newAddress = false;
    setState(Disconnected);
    emit connectionStateChanged(Disconnected);
    return false;
}

bool QConnectionManager::connect(const QConnectionAddress &address)
{
    if (m_state != Disconnected)
        return false;
    m_current = address;
    m_lastError = 0;
    m_aborted = false;
    m_timedOut = false;
    setState(Connecting);
    emit connectionStateChanged(Connecting);

    if (m_current.serverManager) {
        if (!m_server)
            return fail();
        if (!m_current.isComplete()) {
            QConnectionEditWidget form;
            form.setEditMode(false);
            form.setAddress(m_current);
            if (form.run() != QDialog::Accepted || !form.address().isComplete())
                return fail();
            m_current = form.address();
        }
        m_loginSeen = false;
        // A disconnect from a listener of the Connecting signal aborts the
        // login before it starts.
        if (!m_aborted)
            m_server->connect(m_current.address, m_current.port, m_current.login,
                m_current.password, m_current.domainLogin ? 1 : 0);
        if (!m_aborted) {
            const int limitMs
                = m_services->cmdLine
                      .value(QStringLiteral("serverManager.loginTimeoutMs"), kDefaultLoginTimeoutMs)
                      .toInt();
            // A peer that accepts and never answers would hold the login for
            // as long as it keeps the connection.
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, this, [this] {
                m_timedOut = true;
                m_loop.quit();
            });
            limit.start(qMax(1, limitMs));
            // Counted as the console's other loops: a page that started the
            // login and is replaced meanwhile stays until it has returned.
            QPrompt::enterLoop();
            m_loop.exec();
            QPrompt::leaveLoop();
        }
        if (m_server->state() != ServerConnected || m_timedOut) {
            if (m_server->state() == ServerError)
                m_lastError = m_server->errorCode();
            QPrompt::critical(nullptr, tr("Tolmarc connection error !"), errorText());
            m_server->disconnect();
            return fail();
        }
        if (m_recorders) {
            const QString host = m_current.proxy ? m_server->proxyAddress() : QString();
            const qint32 port = m_current.proxy ? m_server->proxyPort() : 0;
            m_recorders->connectTo(QStringLiteral("tolmarc"), m_server->dvrLogin(),
                m_server->dvrPassword(), host, port);
        }
    } else if (m_recorders) {
        m_recorders->connect(QStringLiteral("kiv"));
    }

    if (m_core)
        m_core->connect(m_current.id, m_current.login, m_current.password);
    if (m_settings)
        m_settings->onConnected(m_current.id);
    emit loadSettings();
    setState(Connected);
    emit connectionStateChanged(true);
    emit connectionStateChanged(Connected);
    return true;
}

bool QConnectionManager::connect(const QString &id, const QString &title, const QString &address,
    int port, const QString &login, const QString &password)
{
    QConnectionAddress target;
    target.id = id.isEmpty() ? QStringLiteral("default") : id;
    target.description = title;
    target.serverManager = !address.isEmpty();
    target.address = address;
    target.port = port;
    target.login = login;
    target.password = password;
    return connect(target);
}

bool QConnectionManager::connect(const QString &id, const QString &title)
{
    QConnectionAddress target;
    target.id = id.isEmpty() ? QStringLiteral("default") : id;
    target.description = title;
    return connect(target);
}

bool QConnectionManager::disconnect()
{
    if (m_state == Connecting && m_current.serverManager && m_server) {
        m_server->disconnect();
        // The login is over whether or not it had begun to report.
        m_aborted = true;
        m_loop.quit();
        return true;
    }
    if (m_state != Connected)
        return false;
    if (QPrompt::runningLoops() > 0) {
        // A menu, dialog, question, wait or drag runs below this call, and
        // the teardown frees what it returns into (pages, views, displays,
        // layers, layout settings, controllers): the loops end first and
        // the connection ends once the outermost has returned.
        if (!m_disconnectPending) {
            m_disconnectPending = true;
            QPopupRunner::endLoopsThen(this, [this] {
                m_disconnectPending = false;
                disconnect();
            });
        }
        return true;
    }
    // Views write their edits while their pages still exist: the settings
    // are saved before the state signals delete the pages.
    setState(Disconnecting);
    emit saveSettings();
    if (m_settings)
        m_settings->onDisconnected();
    emit connectionStateChanged(false);
    emit connectionStateChanged(Disconnecting);
    if (m_core)
        m_core->disconnect();
    if (m_recorders)
        m_recorders->disconnect();
    if (m_current.serverManager && m_server)
        m_server->disconnect();
    m_current = QConnectionAddress();
    m_newAddress = false;
    setState(Disconnected);
    emit connectionStateChanged(Disconnected);
    return true;
}

void QConnectionManager::onSysSleep()
{
    // Only an open connection is remembered for the wake.
    m_sleeping = m_state == Connected;
    if (m_sleeping)
        m_sleepAddress = m_current;
    disconnect();
}

void QConnectionManager::onSysWake()
{
    if (!m_sleeping)
        return;
    m_sleeping = false;
    const QConnectionAddress address = std::exchange(m_sleepAddress, QConnectionAddress());
    connect(address);
}

void QConnectionManager::onServerState(IfNotifyParamStatus *status, int)
{
    if (!status)
        return;
    const int notified = status->firstCode();
    emit connectionStateMessage(stateText(notified));
    const int present = m_server ? m_server->state() : ServerDisconnected;
    if (present == ServerError && m_server)
        m_lastError = m_server->errorCode();
    if (isLoginRunning(notified))
        m_loginSeen = true;
    const bool ends
        = notified == ServerConnected || notified == ServerDisconnected || notified == ServerError;
    // Only the running attempt ends the wait: a notification left over from
    // an earlier one (the state 0 of its disconnect) comes before this
    // attempt's first login state.
    if (m_state == Connecting && ends && m_loginSeen)
        m_loop.quit();
    if (m_current.serverManager && m_state == Connected
        && (notified == ServerError || notified == ServerDisconnected) && !m_lossPending) {
        // The command client does not reconnect by itself: end the connection
        // once, from the event loop rather than inside this handler.
        m_lossPending = true;
        const QString text = tr("Tolmarc: %1").arg(errorText());
        QMetaObject::invokeMethod(
            this, [this, text] { onConnectionLost(text); }, Qt::QueuedConnection);
    }
}

void QConnectionManager::onConnectionLost(const QString &text)
{
    if (m_state == Connected && QPrompt::runningLoops() > 0) {
        // Told once the loops have ended and the connection with them.
        QPopupRunner::endLoopsThen(this, [this, text] { onConnectionLost(text); });
        return;
    }
    if (m_state == Connected)
        disconnect();
    m_lossPending = false;
    if (m_state == Disconnected)
        reportLostConnection(text);
}

void QConnectionManager::reportLostConnection(const QString &text)
{
    // Posted once the state has settled, so the message center's clear on
    // state changes keeps it.
    m_services->appLog.write(text);
    emit connectionLost(text);
}
