/*
 * Carries commands and messages to one recorder over a single socket, straight or through a proxy.
 * open() connects, onStateChanged() sends the credentials, and the login status in onMessage()
 * turns the link on; until then forward() queues what it is given. Snapshot commands take a detour
 * through a checked copy. Errors end in fail(), which drops the socket and tells the owner, while
 * close() shuts the link for good and finishes what still waits.
 */
#include "videoserver/commandlink.h"

#include "videoserver/mediaframes.h"

#include "framework/cmd.h"
#include "framework/cmddispatchframes.h"
#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "framework/ifmsgsocket.h"
#include "framework/ifnetwork.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifmsg.h"
#include "core/notify.h"

namespace {

const QString kSource = QStringLiteral("VideoServer");
// The link number of a command link in an at-sign proxy address.
constexpr quint32 kCommandLinkNumber = 3;
// A media frame with its header is at most this long.
constexpr quint32 kMaxFrame = 4194304;

// A snapshot is asked of the recorder with a command of its own; its answer
// reaches the caller's command only when it is sound: a picture of at most
// kMaxPictureSide a side and bytes that fit a frame, else the caller's
// command fails and the log says why.
class SnapshotCheck final : public IfCallback
{
    Q_IF_COUNTED
public:
    SnapshotCheck(IfCmd *original, IfCmd *copy, std::function<void(const QString &)> log)
        : m_original(original)
        , m_copy(copy)
        , m_log(std::move(log))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfCallback, IfUnknownObject>(this, id, out);
    }
    // Runs from the copy's notification and once by hand from send(), so it must bear being called
    // early or twice.
    void invoke(void *, IfUnknownInterface *, int) override
    {
        if (!m_copy || !m_copy->isFinished())
            return;
        // Emptying both members makes a second call return at the check above.
        QIfHolder<IfCmd> copy = std::exchange(m_copy, {});
        QIfHolder<IfCmd> original = std::exchange(m_original, {});
        copy->notify()->remove(this, nullptr);
        // The caller's command may have ended in the meantime; a late answer is then dropped.
        if (!original->isPending())
            return;
        if (!copy->isSucceeded()) {
            // The copy's own failure status is handed on unchanged.
            original->finish(copy->status());
            return;
        }
        const QSnapshotGetResponse *answer = qCmdResponse<QSnapshotGet>(copy.get());
        const int side = QVideoServerFrames::kMaxPictureSide;
        // The limits are inclusive: 4194304 bytes pass, 4194305 are refused. A missing answer is
        // refused too and logged as 0 bytes, 0 x 0.
        if (!answer || answer->data.isEmpty() || answer->data.size() > int(kMaxFrame)
            || answer->width < 0 || answer->height < 0 || answer->width > side
            || answer->height > side) {
            m_log(QStringLiteral("a snapshot answer was refused (%1 bytes, %2 x %3)")
                      .arg(answer ? answer->data.size() : 0)
                      .arg(answer ? answer->width : 0)
                      .arg(answer ? answer->height : 0));
            original->finish(QCmdResult::Failed);
            return;
        }
        *qCmdResponse<QSnapshotGet>(original.get()) = *answer;
        // Set after the answer is copied, so that whoever sees the success finds the picture in
        // place.
        original->setResult(true);
    }

private:
    QIfHolder<IfCmd> m_original;
    QIfHolder<IfCmd> m_copy;
    std::function<void(const QString &)> m_log;
};

} // namespace

// Tells a refusal from the proxy's own trouble by the text: ProxyError with "wrong password" gives
// true, with "Proxy busy" false. Any other code gives false.
bool isProxyRefusal(const QString &text, qint32 code)
{
    return code == QVideoServerFrames::ProxyError && !text.startsWith(QLatin1String("Proxy"));
}

QCommandLink::QCommandLink(
    IfApp *app, const QString &logName, const QRecorderEndpoint &endpoint, Events events)
    : m_app(app)
    , m_logName(logName)
    , m_endpoint(endpoint)
    , m_events(std::move(events))
{ }

QCommandLink::~QCommandLink()
{
    close();
}

void QCommandLink::open(IfNetworkSocketFactory *sockets, qint32 socketId)
{
    // Does nothing after close() or while a socket exists. After fail() the socket is gone but
    // m_closed is not set, so open() can be called again.
    if (m_closed || m_socket || !sockets)
        return;
    IfCmdSocket *socket = nullptr;
    if (!sockets->createCmdSocket(socketId, this, &socket, false) || !socket) {
        // The failed event fires inside open() here, before it returns.
        fail(QStringLiteral("no socket"), false);
        return;
    }
    m_socket = QIfHolder<IfCmdSocket>::adopt(socket);
    // m_socket must be set before connecting, since onStateChanged() ignores calls while it is
    // null.
    m_socket->connectTo(proxyAddressHost(m_endpoint.address).toLocal8Bit(), m_endpoint.port);
}

void QCommandLink::close()
{
    // Set first: callbacks that arrive while the socket closes are then ignored, and forward()
    // refuses new messages.
    m_closed = true;
    m_linked = false;
    // Closing ends the commands still out with 8.
    if (m_socket)
        std::exchange(m_socket, {})->close();
    for (auto &entry : std::exchange(m_waiting, {}))
        entry.second->finish(QCmdResult::SocketError);
}

void QCommandLink::forward(const QString &path, IfMsgBase *message)
{
    if (m_closed) {
        message->finish(QCmdResult::SocketError);
        return;
    }
    if (!m_linked) {
        // When the queue is full the new message fails; those already waiting keep their places.
        if (int(m_waiting.size()) >= kMaxWaiting) {
            message->finish(QCmdResult::SocketError);
            return;
        }
        m_waiting.emplace_back(path, QIfHolder<IfMsgBase>(message));
        return;
    }
    send(path, message);
}

void QCommandLink::send(const QString &path, IfMsgBase *message)
{
    // Counts calls to send(), so a queued message counts only once the login has let it out.
    ++m_sent;
    if (QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message))) {
        // Only the request is copied. The caller's command stays off the socket and is finished by
        // SnapshotCheck.
        if (command->interfaceId() == IfSnapshotGet::kId) {
            QIfHolder<QSnapshotGet> copy = qIoCreate<QSnapshotGet>(m_app->ioManager());
            const QSnapshotGetRequest *request = qCmdRequest<QSnapshotGet>(command.get());
            if (!copy || !request) {
                command->finish(QCmdResult::Failed);
                return;
            }
            copy->requestRecord() = *request;
            // The log function captures the name and the app pointer, not the link, so it does not
            // depend on the link still existing. The app must outlive it.
            const QString name = m_logName;
            IfApp *app = m_app;
            QIfHolder<IfCallback> check(
                new SnapshotCheck(command.get(), copy.get(), [app, name](const QString &text) {
                    if (app && app->log())
                        app->log()->log(
                            name + QStringLiteral(": ") + text, kSource, QStringLiteral("Core"));
                }));
            copy->notify()->add(check.get(), nullptr);
            m_socket->sendCommand(path, copy.get());
            // Finished before the subscription saw it: checked now.
            check->invoke(nullptr, nullptr, 0);
            return;
        }
        m_socket->sendCommand(path, command.get());
    } else if (QIfHolder<IfMsg> plain = QIfHolder<IfMsg>::adopt(qIfCast<IfMsg>(message)))
        m_socket->sendMessage(path, plain.get());
}

// Messages still waiting are left in the queue, for a later login to send or close() to finish.
void QCommandLink::fail(const QString &why, bool refused)
{
    m_linked = false;
    // m_socket is null before close() runs, so a state change raised by it is ignored and the
    // failure is reported once.
    if (m_socket)
        std::exchange(m_socket, {})->close();
    if (m_events.failed)
        m_events.failed(why.isEmpty() ? QStringLiteral("closed") : why, refused);
}

void QCommandLink::onStateChanged(qint32, qint32 state)
{
    if (m_closed || !m_socket)
        return;
    if (state == IfMsgSocket::Connected) {
        // Connected is not yet linked: on both ways m_linked stays false until the login status
        // arrives.
        if (isProxyAddress(m_endpoint.address)) {
            const QString address = makeProxyAddress(proxyAddressHost(m_endpoint.address),
                proxyAddressName(m_endpoint.address), kCommandLinkNumber);
            const QByteArray record
                = makeProxyConnectRecord(address, m_endpoint.login, m_endpoint.password);
            m_socket->writeFrame(
                QCmdDispatchFrames::ProxyConnectFrame, record.constData(), record.size());
        } else {
            QIfHolder<QNetLoginMsg> login = qIoCreate<QNetLoginMsg>(m_app->ioManager());
            if (!login) {
                fail(QStringLiteral("the login message is not registered"), false);
                return;
            }
            login->dataRecord().login = m_endpoint.login;
            login->dataRecord().password = m_endpoint.password;
            // Sent directly on the socket; forward() would queue the login behind itself.
            m_socket->sendMessage(QString(), login.get());
        }
    } else if (state == IfMsgSocket::Closed || state == IfMsgSocket::Failed) {
        fail(m_socket->errorString(), false);
    }
}

void QCommandLink::onCommand(qint32, const QString &, IfCmd *command)
{
    // The recorder's own commands are not served here.
    command->finish(QCmdResult::NotSupported);
}

void QCommandLink::onFrame(qint32, qint32 type, const char *data, qint32 length)
{
    if (m_closed || type != QVideoServerFrames::StatusFrame)
        return;
    QString text;
    qint32 code = 0;
    // Other status codes are ignored. Refused is reported only before the login succeeded; the
    // same ProxyError on a working link counts as an ordinary failure.
    if (readProxyStatus(data, length, &text, &code)
        && (code == QVideoServerFrames::ProxyClosed || code == QVideoServerFrames::ProxyError))
        fail(text, !m_linked && isProxyRefusal(text, code));
}

void QCommandLink::onMessage(qint32, const QString &path, IfMsg *message)
{
    if (m_closed || !message)
        return;
    const auto login = QIfHolder<IfNetLoginStatusMsg>::adopt(qIfCast<IfNetLoginStatusMsg>(message));
    // Everything but a login status goes to the owner, even before the link is on.
    if (!login) {
        if (m_events.message)
            m_events.message(path, message);
        return;
    }
    const QNetLoginStatus *status = qMsgData<QNetLoginStatusMsg>(message);
    // A further status on a working link is ignored, so the linked event and the flush happen once
    // per login.
    if (!status || m_linked)
        return;
    if (!status->status) {
        fail(QStringLiteral("login refused"), true);
        return;
    }
    // Set before the event, so a message forwarded from inside linked() goes out at once, ahead of
    // those waiting.
    m_linked = true;
    if (m_events.linked)
        m_events.linked();
    // Sent in the order they came; the member is already empty while they go out.
    for (auto &entry : std::exchange(m_waiting, {}))
        send(entry.first, entry.second.get());
}
