#pragma once

// The command link to one recorder: a command socket that logs in, carries
// the commands and messages forwarded to paths of the recorder, and hands
// the recorder's messages back to the owner by their path.
//
// Reached through the message proxy (an at-sign address), the link opens
// with the proxy's open request for the address's recorder and the link
// number 3, and the proxy logs in; straight, the link sends the message login
// NetLoginMsg itself. Commands forwarded before the recorder accepted the
// login wait (at most kMaxWaiting; more end with 8). A SnapshotGet goes out as
// a command of its own, and its answer reaches the caller's command only when
// it is sound: a picture of at most kMaxPictureSide a side and bytes that fit
// a media frame, else the caller's command fails and the log says why.
//
// When the link fails (the socket closes, the proxy reports an error, the
// login is refused) the socket goes and the owner hears of it; the waiting
// commands stay for the next open() until the owner closes the link for
// good with close(), which ends them with 8, as it does every later one.
//
// Thread: everything on the network thread, the owner's callbacks included;
// made and deleted wherever the owner is, once it no longer runs there.

#include "framework/ifcmdsocket.h"

#include "core/ifunknown.h"

#include <QString>

#include <atomic>

#include <functional>
#include <utility>
#include <vector>

struct IfApp;
struct IfMsgBase;
struct IfNetworkSocketFactory;

struct QRecorderEndpoint
{
    QString address; // a host, or an at-sign proxy address
    qint32 port = 0;
    QString login;
    QString password;
};

// Whether a proxy status frame (text and code) refuses the link itself (a
// login, a right or an account the proxy would not take), as opposed to the
// proxy's report that it could not reach the recorder ("Proxy: ...") or that
// the recorder closed: a refusal is not tried again soon, since the proxy
// locks a login out after a few of them.
bool isProxyRefusal(const QString &text, qint32 code);

class QCommandLink final : public IfCmdSocketObserver
{
public:
    static constexpr int kMaxWaiting = 256;

    struct Events
    {
        // The recorder accepted the login.
        std::function<void()> linked;
        // The link failed; refused: the login was refused.
        std::function<void(const QString &why, bool refused)> failed;
        // A message of the recorder to the path.
        std::function<void(const QString &path, IfMsg *message)> message;
    };

    // logName: what the log lines of the link begin with (the recorder's id).
    QCommandLink(
        IfApp *app, const QString &logName, const QRecorderEndpoint &endpoint, Events events);
    ~QCommandLink() override;
    QCommandLink(const QCommandLink &) = delete;
    QCommandLink &operator=(const QCommandLink &) = delete;

    // Opens the socket unless it is open or the link is closed for good.
    void open(IfNetworkSocketFactory *sockets, qint32 socketId);
    // Closes the link for good: the socket goes, the waiting commands end with 8.
    void close();
    // Sends the command or message to the path, or keeps it until the login.
    void forward(const QString &path, IfMsgBase *message);

    bool isOpen() const { return bool(m_socket); }
    bool isLinked() const { return m_linked; }
    bool isClosed() const { return m_closed; }
    // Commands and messages sent so far (any thread).
    int sent() const { return m_sent.load(); }

    // IfCmdSocketObserver
    void onStateChanged(qint32 socketId, qint32 state) override;
    void onCommand(qint32 socketId, const QString &path, IfCmd *command) override;
    void onFrame(qint32 socketId, qint32 type, const char *data, qint32 length) override;
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;

private:
    void send(const QString &path, IfMsgBase *message);
    void fail(const QString &why, bool refused);

    IfApp *m_app;
    const QString m_logName;
    const QRecorderEndpoint m_endpoint;
    const Events m_events;
    QIfHolder<IfCmdSocket> m_socket;
    std::vector<std::pair<QString, QIfHolder<IfMsgBase>>> m_waiting;
    bool m_linked = false;
    bool m_closed = false;
    std::atomic<int> m_sent {0};
};
