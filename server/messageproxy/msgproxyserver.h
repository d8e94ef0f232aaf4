#pragma once

// The message proxy: clients reach recorders through the server without
// knowing the recorders' addresses or accounts. A client opens one TCP
// connection per link, names the recorder, the link kind and its user login
// in an open request; the proxy checks the user with the user manager (and
// its login throttle) and the user's rights on the recorder, connects to the
// recorder on the link's port, logs in there with the recorder's own account
// and then relays frames both ways unchanged, except the frames with which a
// client could log in on its own. A recorder the controller does not list
// yet (one added a moment ago) is waited for a few seconds when the user has
// rights on its id; any other unknown id is refused at once.
//
// Options: "tolmarc.proxyPort" (the command port plus one, 4322 by default)
// for whoever starts the proxy; "tolmarc.proxyOpenTimeoutMs" (30000): a
// connection whose open request has not arrived by then is closed.
//
// Thread: made, used and deleted on the network thread, like every socket
// and server it owns; no locks. The user manager and the recorder controller
// guard their own state.

#include "server/messageproxy/msgproxyframes.h"

#include "framework/ifmsgsocket.h"
#include "framework/ifnetworkserver.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include "messages/dvr_manager_messages/dvrmanagerrecords.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

struct IfApp;
struct IfDvrController;
struct IfNetworkServerFactory;
struct IfNetworkSocketFactory;
struct IfTaskScheduler;
struct IfUserEx;
struct IfUserManager;
class QMsgProxyServer;

class QMsgProxyObject final : public IfMsgSocketObserver, public IfWriteBufferObserver
{
public:
    // The socket ids in the callbacks.
    enum SocketId : qint32 { ClientSocket = 0, RecorderSocket = 1 };
    // How long a closing link waits for the client to take the frames already
    // relayed to it before the connection is shut down.
    static constexpr int kDrainTimeoutMs = 10000;
    // How long an open request for a recorder the controller does not know
    // yet waits for it (when the user has rights on that id), and how often
    // it looks again.
    static constexpr int kFindWaitMs = 5000;
    static constexpr int kFindRetryMs = 50;

    QMsgProxyObject(IfApp *app, QMsgProxyServer *server, qint32 id, IfMsgSocket *client,
        IfMsgSocket *recorder, IfTaskScheduler *scheduler, int openTimeoutMs);
    ~QMsgProxyObject() override;
    QMsgProxyObject(const QMsgProxyObject &) = delete;
    QMsgProxyObject &operator=(const QMsgProxyObject &) = delete;

    void onData(qint32 socketId, qint32 type, const char *data, qint32 length) override;
    void onStateChanged(qint32 socketId, qint32 state) override;
    void onWriteBufferFull(qint32 socketId) override;
    void onWriteBufferEmpty(qint32 socketId) override;

    qint32 id() const { return m_id; }
    qint32 kind() const { return m_kind; }
    // Bytes waiting in the proxy's send buffers towards the client and the
    // recorder (for the bounds of back-pressure).
    qint64 clientPending() const;
    qint64 recorderPending() const;
    // The accepted client connection (none once the link has ended).
    IfMsgSocket *clientSocket() const { return m_client.get(); }

private:
    class Call;

    void checkClientFrame(qint32 type, const char *data, qint32 length);
    void openLink(const char *data, qint32 length);
    bool checkUser(const QString &login, const QString &password, QString &refusal);
    // The recorder's account for the link, from the checked user and the
    // recorder's record; false when the user may not have the link.
    bool chooseAccount();
    void onFindRetry();
    void connectRecorder();
    void refuse(const QString &text);
    void onRecorderState(qint32 state);
    void onClientState(qint32 state);
    void onRecorderFrame(qint32 type, const char *data, qint32 length);
    void sendLinkLogin();
    bool sendImpersonation();
    void answerChallenge(const char *data, qint32 length);
    void loginDone();
    void sendStatus(const QString &text, qint32 code);
    void closeClient();
    void checkDrained();
    void shutdownClient();
    void onDrainTimer();
    void onOpenTimeout();
    void updateReading();
    void finish();
    void log(const QString &text);

    const qint32 m_id;
    IfApp *m_app;
    QMsgProxyServer *m_server;
    QIfHolder<IfMsgSocket> m_client;
    QIfHolder<IfMsgSocket> m_recorder;
    QIfHolder<IfUserEx> m_user;
    IfDvrController *m_controller = nullptr;
    IfUserManager *m_userManager = nullptr;
    IfTaskScheduler *m_scheduler;
    QDvrInfo m_recorderInfo;
    QString m_login;
    QString m_password;
    qint32 m_kind = 0;
    quint8 m_videoOption = 0;

    // Client frames that arrived after the open request and before the
    // recorder login went out; the client is not read meanwhile, so these
    // are at most the frames of the read under way.
    std::vector<std::pair<qint32, QByteArray>> m_held;
    bool m_holding = false;
    bool m_clientFull = false;
    bool m_recorderFull = false;
    bool m_closing = false;
    bool m_finished = false;
    int m_depth = 0;
    int m_drainWaitedMs = 0;
    QCoreTask m_openTimer;
    QCoreTask m_drainTimer;
    // The open request of a recorder the controller did not know yet, looked
    // up again every kFindRetryMs until kFindWaitMs have passed.
    QCoreTask m_findTimer;
    QMsgProxyFrames::OpenRequest m_request;
    int m_findWaitedMs = 0;
};

class QMsgProxyServer final : public IfMsgServerObserver
{
public:
    static constexpr const char *kPortOption = "tolmarc.proxyPort";
    static constexpr const char *kOpenTimeoutOption = "tolmarc.proxyOpenTimeoutMs";
    static constexpr int kDefaultOpenTimeoutMs = 30000;
    static constexpr qint32 kServerId = 1;

    // The proxy's port: the option, else the command port plus one.
    static qint32 portOption(IfApp *app, qint32 commandPort);

    // scheduler: the network thread's, for the time-outs (none: no time-outs).
    QMsgProxyServer(IfApp *app, IfNetworkServerFactory *serverFactory,
        IfNetworkSocketFactory *socketFactory, IfTaskScheduler *scheduler = nullptr);
    ~QMsgProxyServer() override;
    QMsgProxyServer(const QMsgProxyServer &) = delete;
    QMsgProxyServer &operator=(const QMsgProxyServer &) = delete;

    // An empty interface listens on every IPv4 address. The outcome reaches
    // onStateChanged; the result tells whether listening began.
    bool start(const QString &interface, qint32 port);
    // Closes every link, every connection still being made, and the listener.
    void stop();
    // Deletes the proxy object of that id, when there is one.
    void remove(qint32 id);

    void onNewConnection(qint32 serverId, IfMsgSocket *socket) override;
    void onStateChanged(qint32 serverId, qint32 state) override;

    // The port listened on (the system's choice for port 0); 0 when not listening.
    qint32 localPort() const;
    int proxyCount() const { return m_proxies.size(); }
    QMsgProxyObject *proxy(qint32 id) const { return m_proxies.value(id); }
    QList<qint32> proxyIds() const { return m_proxies.keys(); }
    void setOpenTimeoutMs(int ms) { m_openTimeoutMs = ms; }

private:
    void stopProxies();
    void log(const QString &text, const QString &category = QString());

    IfApp *m_app;
    IfNetworkServerFactory *m_serverFactory;
    IfNetworkSocketFactory *m_socketFactory;
    IfTaskScheduler *m_scheduler;
    QIfHolder<IfNetworkServer> m_listener;
    QHash<qint32, QMsgProxyObject *> m_proxies;
    qint32 m_nextId = 1;
    int m_openTimeoutMs = kDefaultOpenTimeoutMs;
};
