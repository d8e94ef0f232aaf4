#pragma once

// The recorder event server: a TCP listener (settings group
// "DvrEventsServer": port, default 1234, interface, password) to which
// recorders deliver events as DvrEventNotify messages carrying the
// configured password, and ask for account checks with
// UserGetDvrAccountData. An accepted event is appended to the event journal
// and queued; its message is acknowledged once the journal reports the
// record synced to the disk (in the order of the messages). A failed sync
// closes the connections whose acknowledgements wait: their recorders send
// those events again. A wrong password or a
// failed account check is logged with the peer's address and counted by the
// user manager's login throttle; a blocked address is refused without a
// check. Without an event password, a report event (type 10), which
// replaces the recorder's stored description that every console reads, is
// taken only from the address stored for that recorder (a literal address
// compared with the sender's; a host name never matches); with a password
// set, reports come from wherever the password does. Every closed connection
// is logged with its address and why it closed.
// The object "object.events.server" reads and changes the settings
// (the password is stored protected and answered empty) and asks for the
// server's public address, which is detected on a pool thread. A new port or
// interface is bound before the running listener closes; one that cannot be
// bound is refused (result 2) with the running listener and the stored
// settings unchanged.
//
// Thread: the network thread for everything but the address detection.

#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/ifnetworkserver.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

class QCoreCallback;
class QDvrEventJournal;
class QDvrEventQueue;
class QObjectProxyObserver;
class QProtectedValues;
struct IfApp;
struct IfDvrController;
struct IfDvrEventGetMyIPAddr;
struct IfDvrEventGetServer;
struct IfDvrEventSetServer;
struct IfSettings;
struct IfUserManager;

class QDvrEventsServer final : public IfNetworkPlugin,
                               public IfCmdSocketObserver,
                               public IfCmdServerObserver
{
    Q_DECLARE_TR_FUNCTIONS(QDvrEventsServer)
public:
    static constexpr qint32 kServerId = 2147483647;
    static constexpr qint32 kDefaultPort = 1234;
    // The port and interface of a server whose settings name none (a new
    // installation, a test on a free port): options, else 1234 on every address.
    static constexpr const char *kPortOption = "dvrEvents.port";
    static constexpr const char *kInterfaceOption = "dvrEvents.interface";

    QDvrEventsServer(IfApp *app, QDvrEventQueue *queue, const QString &objectPath,
        QDvrEventJournal *journal = nullptr);
    ~QDvrEventsServer() override;
    QDvrEventsServer(const QDvrEventsServer &) = delete;
    QDvrEventsServer &operator=(const QDvrEventsServer &) = delete;

    // The port bound now, 0 when not listening. Any thread.
    qint32 boundPort() const { return m_boundPort.load(); }
    // Where recorders deliver events, for the server's own set-up of a
    // recorder: the port bound (the configured one while not listening) and
    // the password (empty when none is set or it cannot be read). Any thread.
    void deliveryLogin(qint32 *port, QString *password) const;

    // IfNetworkPlugin
    const char *name() override { return "DvrEventsServer"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    void connect() override;
    void disconnect() override;
    void exit() override;

    // IfCmdServerObserver
    void onNewConnection(qint32 serverId, IfCmdSocket *socket) override;
    // Both observers' state reports.
    void onStateChanged(qint32 id, qint32 state) override;

    // IfCmdSocketObserver
    void onCommand(qint32 socketId, const QString &path, IfCmd *command) override;
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;

private:
    void listen();
    // A listener of the server bound to the port of the interface (every
    // address when empty); false with the system's reason.
    bool bindListener(
        const QString &interface, qint32 port, QIfHolder<IfNetworkServer> *out, QString *error);
    void adoptListener(const QIfHolder<IfNetworkServer> &listener);
    // Listens on the port of the interface instead; false, with the old
    // listener still listening and the settings unchanged, when that cannot
    // be bound.
    bool moveListener(const QString &interface, qint32 port, QString *error);
    void closeServer();
    void saveSettings();
    // Copies the port and password for deliveryLogin.
    void shareLogin();
    void log(const QString &text, const QString &category = QStringLiteral("Core"));
    QString peerOf(qint32 socketId);
    // Closes the connection; logs the close with its address and the reason
    // unless that is empty (the caller said it already).
    void abortConnection(qint32 socketId, const QString &reason);
    // Whether a report of the recorder may come from the peer address.
    bool reportAllowedFrom(const QString &dvrId, const QString &peer);
    // Sends the waiting acknowledgements whose records are synced.
    void onJournalSynced();
    void acknowledgeSynced(qint32 socketId, qint64 synced);

    void onGetServer(int, IfDvrEventGetServer *command);
    void onSetServer(int, IfDvrEventSetServer *command);
    void onGetMyIpAddr(int, IfDvrEventGetMyIPAddr *command);

    IfApp *m_app;
    QDvrEventQueue *m_queue;
    QDvrEventJournal *m_journal;
    const QString m_path;
    QString m_owner;
    IfTaskScheduler *m_scheduler = nullptr;
    IfNetworkServerFactory *m_servers = nullptr;
    IfUserManager *m_users = nullptr;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QProtectedValues> m_protected;
    QIfHolder<IfSettings> m_settings;
    qint32 m_port = kDefaultPort;
    QString m_interface;
    QString m_password;
    bool m_passwordUnreadable = false; // refuse every event until set again
    QIfHolder<IfNetworkServer> m_listener;
    QHash<qint32, QIfHolder<IfCmdSocket>> m_connections;
    // "address:port" of each connection, as it was accepted: a socket that
    // failed may have lost its peer by the time it is closed.
    QHash<qint32, QString> m_peerNames;
    IfDvrController *m_controller = nullptr; // looked up at the first report
    struct WaitingAck
    {
        qint64 journalSeq;
        qint64 ticket; // of the connection's command socket
    };
    QHash<qint32, std::deque<WaitingAck>> m_waitingAcks; // oldest first
    std::atomic<qint32> m_boundPort {0};
    mutable QMutex m_sharedLock;
    qint32 m_sharedPort = kDefaultPort;
    QString m_sharedPassword;
    std::unique_ptr<QCoreCallback> m_syncCallback; // declared last: disconnected first
};
