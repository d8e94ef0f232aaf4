#pragma once
// The local configuration server: a second command endpoint on 127.0.0.1
// only (port 1555 by default), through which a configuration program on the
// same machine reaches every object of the server with the login
// "localConfiguration" and the local configuration password. No user
// context, no blocked users, no settings, no message proxy, no narrowing.
//
// While no local password is stored any password passes (the port listens
// on loopback only), and every start logs a warning; a stored password that
// does not open refuses every login. Failed logins go through the user
// manager's login throttle (in a table of this port's own) and close the
// connection, except a failure with the console's built-in first password;
// a refusal for a lockout says so in the login status (kNetLoginLocked).
//
// Thread: every operation on the network thread; no locks.
#include "server/commandserver/cmdlistener.h"
#include "server/commandserver/orderlyclose.h"
#include "server/commandserver/publicationqueue.h"
#include "server/objecttable/deviceserver.h"

#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/ifnetworkserver.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QString>
#include <memory>

struct IfApp;
struct IfUserManager;
class QConfigCmdServer;

using QConfigCmdServerObserver = QCmdConnectObserver<QConfigCmdServer>;

class QConfigCmdServer final : public IfNetworkPlugin,
                               public IfCmdSocketObserver,
                               public QDeviceServerObserver
{
public:
    static constexpr const char *kLogin = "localConfiguration";
    static constexpr const char *kInterface = "127.0.0.1";
    // The password the console sends first, before it asks for one: a failed
    // login with it is not counted by the throttle.
    static constexpr const char *kConsolePasswordOption = "tolmarc.localConsolePassword";
    static constexpr const char *kDefaultConsolePassword = "trimbelvax";

    QConfigCmdServer(IfApp *app, const QString &owner, qint32 port, bool loginCheck);
    ~QConfigCmdServer() override;
    QConfigCmdServer(const QConfigCmdServer &) = delete;
    QConfigCmdServer &operator=(const QConfigCmdServer &) = delete;

    const char *name() override { return "ConfigCmdServer"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    void connect() override;
    void disconnect() override;
    void exit() override;

    void onCommand(qint32 socketId, const QString &path, IfCmd *command) override;
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

    void onObjectMessage(QDeviceServer *table, const QString &path, IfMsgBase *message) override;
    void onSchemaChanged(QDeviceServer *table) override;

    void onConnected(IfCmdSocket *socket);

    quint16 localPort() const;
    int connectionCount() const { return m_connections.size(); }

private:
    struct Connection
    {
        QIfHolder<IfCmdSocket> socket;
        bool loggedIn = false;
        qint64 loginDeadline = 0;
        QString address;
        QString name;
        // The publications that wait while the peer reads slower than they come.
        std::shared_ptr<QCmdPublicationQueue> publications;
    };
    bool loginChecked() const { return m_userManager != nullptr; }
    void login(qint32 socketId, IfMsg *message);
    // Drops a refused connection once its answer is out.
    void refuse(QHash<qint32, Connection>::iterator it);
    void sendSchema(const Connection &connection);
    void send(const Connection &connection, IfMsg *message, const QString &path = QString());
    void armLoginTimer();
    void onLoginTimer();
    void log(const QString &text, const Connection *connection = nullptr);

    IfApp *m_app;
    const QString m_owner;
    const bool m_loginCheck;
    IfNetworkSocketFactory *m_socketFactory = nullptr;
    IfNetworkServerFactory *m_serverFactory = nullptr;
    IfUserManager *m_userManager = nullptr;
    QCmdListener m_listener;
    std::unique_ptr<QDeviceServer> m_table;
    std::unique_ptr<QConfigCmdServerObserver> m_serverObserver;
    const qint32 m_port;
    QString m_interface;
    QHash<qint32, Connection> m_connections;
    int m_loginTimeoutMs;
    QString m_consolePassword;
    std::unique_ptr<QCoreTask> m_loginTimer;
    IfTaskScheduler *m_scheduler = nullptr;
    std::unique_ptr<QOrderlyClose> m_closing;
};
