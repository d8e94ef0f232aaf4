#pragma once
// The client command server: the server's TCP endpoint (port 4321 by
// default) for every program that speaks the command protocol. Each
// connection logs in with a "NetLoginMsg" (password or domain login), is
// answered with "NetLoginStatusMsg" and its user's schema, then has its
// commands and messages run on the server's objects with its user context,
// and receives what the objects publish as far as its user may. The server
// keeps a persistent list of blocked users and serves five administration
// commands on its object "object.network.server".
//
// Until a connection has logged in, its socket takes frames of at most
// kPreLoginReceiveLimit bytes, and a login that has not completed within the
// option "tolmarc.loginTimeoutMs" (30000) closes it.
//
// Thread: every operation on the network thread (the network manager drives
// it as a network plug-in); no locks.
#include "server/commandserver/blockeduserlist.h"
#include "server/commandserver/cmdlistener.h"
#include "server/commandserver/orderlyclose.h"
#include "server/commandserver/publicationqueue.h"
#include "server/objecttable/deviceserver.h"
#include "server/users/usercredentials.h"

#include "framework/cmdservermessages.h"
#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/ifnetworkserver.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

struct IfApp;
struct IfDeviceInfo;
struct IfSettings;
struct IfUserEx;
struct IfUserManager;
class QAuthServer;
class QCmdServer;
class QMsgProxyServer;
class QObjectProxyObserver;

using QCmdServerObserver = QCmdConnectObserver<QCmdServer>;

struct QCmdServerConnection
{
    QIfHolder<IfCmdSocket> socket;
    QIfHolder<IfUserEx> userContext;
    // The temporary recorder account handed out at the login, held for as
    // long as the connection lasts: the console's links to recorders through
    // the message proxy use it whenever they open again, however long after
    // the login a recorder was away.
    QIfHolder<IfUserEx> account;
    qint64 loginTime = 0;
    std::shared_ptr<QAuthServer> authenticator;
    // Monotonic milliseconds by which the login must have completed.
    qint64 loginDeadline = 0;
    // The domain login completed with a final token for the client; its
    // confirmation completes the login with the authenticator's credentials.
    bool awaitingConfirmation = false;
    // Kept from the accept: a closed socket no longer knows its peer.
    QString name;
    QString address;
    quint16 port = 0;
    // The publications that wait while the peer reads slower than they come.
    std::shared_ptr<QCmdPublicationQueue> publications;
};

class QCmdServer : public IfNetworkPlugin, public IfCmdSocketObserver, public QDeviceServerObserver
{
public:
    static constexpr quint32 kPreLoginReceiveLimit = 65536;
    static constexpr const char *kLoginTimeoutOption = "tolmarc.loginTimeoutMs";
    static constexpr int kDefaultLoginTimeoutMs = 30000;
    // The login time-out of the option table (kLoginTimeoutOption), else the default.
    static int loginTimeoutMs(IfApp *app);
    static constexpr int kDefaultPort = 4321;
    // The port and interface of a server whose settings name none (a new
    // installation, a run on a free port): options, else 4321 on every address.
    static constexpr const char *kPortOption = "tolmarc.port";
    static constexpr const char *kInterfaceOption = "tolmarc.interface";

    QCmdServer(IfApp *app, const QString &owner, QCmdServerClock clock = QCmdServerClock());
    ~QCmdServer() override;
    QCmdServer(const QCmdServer &) = delete;
    QCmdServer &operator=(const QCmdServer &) = delete;

    // IfNetworkPlugin
    const char *name() override { return "CmdServer"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    void connect() override;
    void disconnect() override;
    void exit() override;

    // IfCmdSocketObserver
    void onCommand(qint32 socketId, const QString &path, IfCmd *command) override;
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

    // QDeviceServerObserver
    void onObjectMessage(QDeviceServer *table, const QString &path, IfMsgBase *message) override;
    void onSchemaChanged(QDeviceServer *table) override;

    void onConnected(IfCmdSocket *socket);

    // The object path of the server's device.
    QString objectPath() const { return m_objectPath; }
    // The port listened on (the system's choice for port 0); 0 when not listening.
    quint16 localPort() const;
    // The port NetGetCmdServerInfo answers: the one listened on, which is the
    // configured one unless that is 0 (the system's choice), else the
    // configured one. Consoles look for the message proxy on it plus one.
    qint32 reportedPort() const;
    int connectionCount() const { return m_connections.size(); }
    bool isListening() const { return m_listener.isOpen(); }

protected:
    // Aborts every connection (those being closed in order too unless
    // keepDraining) and closes the listener.
    void close(bool keepDraining = false);
    // Checks the credentials; on success fills user with the user context
    // (one reference), the status data and, when the data hands out a
    // temporary recorder account, account with that account's user object.
    virtual bool authorizeUser(const QUserCredentials &credentials, IfUserEx **user,
        QNetLoginStatusData &data, QIfHolder<IfUserEx> *account)
        = 0;
    virtual void onListening(const QString &interface, qint32 port);
    virtual void onClosing();
    // Whether the server could listen on the port of the interface, with
    // whatever it opens alongside; false with the reason in *error.
    virtual bool canListen(const QString &interface, qint32 port, QString *error);
    // The milliseconds a lockout of the login at the address has left; 0
    // when it may be checked.
    virtual qint64 loginLockedMs(const QString &, const QString &) { return 0; }
    // The blocked-user list changed (loaded, entry added or removed).
    virtual void onBlockedUsersChanged() { }
    // The active entries of the blocked-user list.
    QList<QNetBlockedUser> blockedUsers() const;

    IfApp *m_app;
    const QString m_owner;
    QString m_objectPath;
    IfNetworkSocketFactory *m_socketFactory = nullptr;
    IfNetworkServerFactory *m_serverFactory = nullptr;
    IfTaskScheduler *m_scheduler = nullptr;

private:
    void listen();
    void closeAfterSend(qint32 socketId);
    void sendTo(const QCmdServerConnection &connection, const QString &path, IfMsg *message);
    void login(qint32 socketId, IfMsg *message);
    void refuseBlocked(qint32 socketId, const QString &login);
    void sendSchema(const QCmdServerConnection &connection);
    QString userSchema(IfUserEx *user);
    void armLoginTimer();
    void onLoginTimer();
    void log(const QString &text, const QCmdServerConnection *connection = nullptr);

    void onSetInfo(int tag, IfNetSetCmdServerInfo *command);
    void onGetInfo(int tag, IfNetGetCmdServerInfo *command);
    void onGetLoggedUsers(int tag, IfNetGetLoggedUsers *command);
    void onGetBlockedUsers(int tag, IfNetGetBlockedUsers *command);
    void onBlockUser(int tag, IfNetBlockUser *command);

    QCmdServerClock m_clock;
    QCmdListener m_listener;
    std::unique_ptr<QCmdServerObserver> m_serverObserver;
    std::unique_ptr<QDeviceServer> m_table;
    QIfHolder<IfSettings> m_settings;
    std::unique_ptr<QObjectProxyObserver> m_commands;
    bool m_enabled = true;
    qint32 m_port = kDefaultPort;
    QString m_interface;
    QHash<qint32, QCmdServerConnection> m_connections;
    std::unique_ptr<QBlockedUserList> m_blocked;
    int m_loginTimeoutMs = kDefaultLoginTimeoutMs;
    std::unique_ptr<QCoreTask> m_loginTimer;
    // Connections closed in order, out of the table.
    std::unique_ptr<QOrderlyClose> m_closing;
    // Listening-configuration commands on their way to the handler, with the
    // socket they came from.
    QHash<IfMsgBase *, QPair<QIfHolder<IfMsgBase>, qint32>> m_pendingSetInfo;
};

// The server's command server: users checked by the user manager, the
// message proxy on the next port while listening, and the configuration
// entry of "object.network.server" in the owner's device description.
class QTolmarcCmdServer final : public QCmdServer
{
public:
    QTolmarcCmdServer(IfApp *app, const QString &owner, QCmdServerClock clock = QCmdServerClock());
    ~QTolmarcCmdServer() override;

    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    QMsgProxyServer *proxy() const { return m_proxy.get(); }

protected:
    bool authorizeUser(const QUserCredentials &credentials, IfUserEx **user,
        QNetLoginStatusData &data, QIfHolder<IfUserEx> *account) override;
    void onListening(const QString &interface, qint32 port) override;
    void onClosing() override;
    // The message proxy's port too.
    bool canListen(const QString &interface, qint32 port, QString *error) override;
    qint64 loginLockedMs(const QString &address, const QString &login) override;
    void onBlockedUsersChanged() override;

private:
    IfDeviceInfo *m_device = nullptr; // one reference
    IfUserManager *m_userManager = nullptr;
    std::unique_ptr<QMsgProxyServer> m_proxy;
};
