/*
 * Serves one client connection of the recorder, as a video link or a control link, fixed at
 * construction. readFrames() cuts the socket's bytes into frames for frame(), which handles logins
 * and afterwards passes frames to videoFrame() or controlFrame(). Live packets come in on the
 * cameras' threads, wait in a bounded queue per stream and are written by drain() on the link's
 * thread; archive frames are written while a read request is answered. All output goes through
 * writeFrame(), and the socket's unsent byte count decides when pictures and reading pause. Once
 * m_closing is set, no further frame is taken or written.
 */
#include "recorder/recorderlink.h"

#include "recorder/recorderarchive.h"
#include "recorder/recordercamera.h"
#include "recorder/recorderexports.h"
#include "recorder/recorderserver.h"
#include "recorder/snapshot.h"

#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/user_messages/usermessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <deque>
#include <mutex>

namespace {

// A message (1501) starts with a 16-byte type id and a path and is answered by an empty 1504. A
// request (1502) has a 16-byte request id ahead of these, and its answer (1503) starts with the
// same id.
constexpr qint32 kFrameMessage = 1501;
constexpr qint32 kFrameRequest = 1502;
constexpr qint32 kFrameResponse = 1503;
constexpr qint32 kFrameAck = 1504;
// The login differs by link: type 3 with 61 bytes on a video link, type 20 with 60 bytes on a
// control link. Both are answered with type 21.
constexpr qint32 kFrameVideoLogin = 3;
constexpr qint32 kFrameControlLogin = 20;
constexpr qint32 kFrameLoginAnswer = 21;

// Command results of the framing: 1 done, 2 bad request, 7 not supported,
// 9 not available.
constexpr qint32 kDone = 1;
constexpr qint32 kBadRequest = 2;
// Sent for a request that comes before the login; the connection stays open, so the peer can still
// log in.
constexpr qint32 kNotLoggedIn = 4;
constexpr qint32 kUnsupported = 7;
constexpr qint32 kNotAvailable = 9;

// A zero-terminated, zero-padded Latin-1 field; false when it is not one.
bool fixedLatin1(const char *data, int size, QString *text)
{
    // The zero is required, so a 30-byte field holds at most 29 characters.
    const void *zero = memchr(data, 0, size_t(size));
    if (!zero)
        return false;
    // Everything after the first zero must be zero too: "ab", 0, 0 is read as "ab", while "ab", 0,
    // "c" is refused.
    const int n = int(static_cast<const char *>(zero) - data);
    for (int i = n; i < size; ++i)
        if (data[i] != 0)
            return false;
    *text = QString::fromLatin1(data, n);
    return true;
}

// A path as the command framing writes it: int32 byte count, UTF-16LE.
bool readPath(const QByteArray &body, int offset, QString *path, int *end)
{
    // On false, path and end are left untouched, so callers must not use them then.
    if (body.size() < offset + 4)
        return false;
    // The count is in bytes, not characters: "ab" at offset 16 has n = 4, its text in bytes 20 to
    // 23, and end = 24, where the payload starts.
    const qint32 n = qFromLittleEndian<qint32>(body.constData() + offset);
    // The count comes from the peer. It is compared with what is left of the body instead of being
    // added to the offset, so a huge n cannot overflow the int. An odd n would cut a UTF-16 unit
    // in half.
    if (n < 0 || n % 2 != 0 || n > body.size() - offset - 4)
        return false;
    *path = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(body.constData() + offset + 4), n / 2);
    *end = offset + 4 + n;
    return true;
}

// The counterpart of readPath(). An empty path still gives four bytes, a count of zero, which the
// framing needs before the payload.
QByteArray pathBytes(const QString &path)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(path.size() * 2, out.data());
    out.append(reinterpret_cast<const char *>(path.utf16()), path.size() * 2);
    return out;
}

// A command or message for the recorder's object groups: the path, and the
// object's name without the owner after ".." (the recorder's id, or "pelk"
// where the server names the recorders' kind).
QRecorderRequest objectRequest(
    const QString &path, const QIfId &type, const char *data, qint64 size, const QString &peer)
{
    QRecorderRequest r;
    r.path = path;
    // Cut at the first "..": "object.a.1..7" becomes "object.a.1". A path without ".." is taken
    // whole.
    const int owner = path.indexOf(QLatin1String(".."));
    r.object = owner >= 0 ? path.left(owner) : path;
    r.type = type;
    r.data = data;
    r.size = size;
    r.peer = peer;
    return r;
}

// The camera number of "video..live..0..<dvrId>..<n>" (also "arch"), -1 else.
int cameraOfPath(const QString &path, const QString &dvrId)
{
    // "video..live..0..A..3" splits into five parts with the recorder's id at index 3 and the
    // number at index 4. Parts 1 and 2 are not looked at, which is why "arch" paths match as well.
    const QStringList parts = path.split(QStringLiteral(".."));
    if (parts.size() != 5 || parts[0] != QLatin1String("video") || parts[3] != dvrId)
        return -1;
    bool ok = false;
    // The range is not checked here; the callers look the number up with the server's camera() and
    // test the result for null.
    const int n = parts[4].toInt(&ok);
    return ok ? n : -1;
}

// "object.pelkAviExport.<n>..<dvrId>".
bool isExportObject(const QString &path, const QString &dvrId)
{
    static const QString prefix = QStringLiteral("object.pelkAviExport.");
    const QString suffix = QStringLiteral("..") + dvrId;
    if (!path.startsWith(prefix) || !path.endsWith(suffix))
        return false;
    bool ok = false;
    // The number is what lies between prefix and suffix: with the id "A",
    // "object.pelkAviExport.2..A" has 25 characters, less 21 and 3 leaves the single "2". An empty
    // or non-numeric middle fails in toInt().
    const int n = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size()).toInt(&ok);
    return ok && n >= 0;
}

} // namespace

// One live stream of the link: the camera's sink and the bounded queue
// between the camera's thread and the link's.
class QRecorderLink::LiveStream : public IfRecorderPacketSink
{
public:
    // stream -1: the camera's sound alone (it comes with stream 0's packets).
    LiveStream(
        QRecorderLink *link, qint32 streamId, int camera, int stream, bool audio, qint64 limit)
        : m_link(link)
        , m_limit(limit)
        , streamId(streamId)
        , camera(camera)
        , stream(stream < 0 ? 0 : stream)
        , audio(audio)
        , soundOnly(stream < 0)
        , m_waitKey(stream >= 0)
    { }

    // Called on the camera's thread, so it touches the queue under the mutex and leaves the socket
    // to drain().
    void offer(int, const QRecorderPacketPtr &p) override
    {
        // Sound is passed on only if the client asked for it, and pictures only if the stream is
        // not for the sound alone.
        if (p->isAudio() ? !audio : soundOnly)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool keyPicture = p->key && !p->isAudio();
        // Pictures that build on an earlier one cannot be decoded without it, so nothing is queued
        // before a key picture. Sound is held back as well until then.
        if (m_waitKey && !keyPicture)
            return;
        // The new packet counts too: with a limit of 1000 and 900 bytes queued, one of 200 clears
        // the queue. A key picture larger than the whole limit is still queued, alone, so such a
        // picture can get through.
        if (m_bytes + p->data.size() > m_limit) {
            // Too far behind: drop the backlog and go on at the next key picture.
            m_queue.clear();
            m_bytes = 0;
            // Kept until take() hands it to the link's thread, which tells the client.
            m_dropped = true;
            if (!m_reported) {
                // Once per stream: a slow link would fill the log otherwise.
                m_reported = true;
                m_link->m_server->log(QStringLiteral("(%1) stream %2: slow link, backlog dropped")
                                          .arg(m_link->m_peer)
                                          .arg(streamId));
            }
            m_waitKey = !soundOnly;
            // A key picture that caused the drop goes on to be the first of the new queue, and so
            // does a sound packet of a sound-only stream, which needs no key picture.
            if (!keyPicture && !soundOnly)
                return;
        }
        m_waitKey = false;
        m_queue.push_back(p);
        m_bytes += p->data.size();
        // One pending drain() serves any number of packets. The flag stays set until take() finds
        // the queue empty, so a busy stream does not post an event per packet.
        if (!m_posted) {
            m_posted = true;
            // Queued, because the socket may only be used on the link's thread and this runs on
            // the camera's.
            QMetaObject::invokeMethod(m_link, "drain", Qt::QueuedConnection);
        }
    }

    // The next packet for the socket; dropped tells of a drop before it.
    QRecorderPacketPtr take(bool *dropped)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *dropped = m_dropped;
        // Read and cleared under one lock, so each drop is reported once, even when there is no
        // packet to go with it yet.
        m_dropped = false;
        if (m_queue.empty()) {
            // Cleared under the same lock that saw the queue empty: a packet offered right after
            // this posts a new drain(). Clearing it outside the lock could leave that packet lying
            // without a wake-up.
            m_posted = false;
            return nullptr;
        }
        QRecorderPacketPtr p = m_queue.front();
        m_queue.pop_front();
        m_bytes -= p->data.size();
        return p;
    }

    // A plain pointer back to the owner. The link unsubscribes the stream from its camera before
    // letting go of it, in stopStream() and endStreams().
    QRecorderLink *m_link;
    const qint64 m_limit;
    const qint32 streamId;
    const int camera;
    const int stream; // the camera's stream it takes its packets from
    const bool audio;
    const bool soundOnly;
    // Used on the link's thread alone, by drain() and cameraSignal(), hence not under the mutex.
    bool first = true; // the next frame sent is marked as a discontinuity

private:
    // Guards the queue and all the fields below it, which both threads use.
    std::mutex m_mutex;
    std::deque<QRecorderPacketPtr> m_queue;
    // Sum of data.size() over the queued packets; every push, pop and clear must keep it in step,
    // as the limit is checked against it.
    qint64 m_bytes = 0;
    bool m_waitKey; // the first frame is a key picture (none for the sound alone)
    bool m_dropped = false;
    bool m_reported = false; // the drop was logged
    bool m_posted = false;
};

// The link is a child of the server and takes over the socket. The peer's address is kept as text
// because a disconnected socket no longer gives it, while log lines and preLoginEnded() still need
// it.
QRecorderLink::QRecorderLink(QRecorderServer *server, QTcpSocket *socket, bool video)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_video(video)
    , m_peer(socket->peerAddress().toString())
    , m_queueLimit(server->config().linkQueueBytes)
{
    // Bytes the kernel has taken no longer count in bytesToWrite(), which the link goes by to see
    // how far the peer is behind. Setting the buffer's size bounds that uncounted part.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBuffer);
    // What the peer sends waits in the kernel, not in Qt's buffer, while
    // its answers back up.
    socket->setReadBufferSize(kFrameLimit + 8);
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &QRecorderLink::readFrames);
    // This is what restarts sending and paused reading once the peer takes data again.
    connect(socket, &QTcpSocket::bytesWritten, this, &QRecorderLink::drain);
    // The end of the connection ends the link; its destructor then releases the streams.
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(server, &QRecorderServer::cameraSignal, this, &QRecorderLink::cameraSignal);
    // Published messages go to logged-in control links; a video link has no use for this framing
    // after its login.
    connect(server, &QRecorderServer::published, this, [this](const QByteArray &body) {
        if (!m_video && m_loggedIn && !m_closing)
            writeFrame(kFrameMessage, body);
    });
    // A connection that does not log in in time is closed.
    QTimer::singleShot(kLoginTimeoutMs, this, [this] {
        if (!m_loggedIn && !m_closing) {
            m_server->log(QStringLiteral("(%1) no login in time; closing").arg(m_peer));
            refuse();
        }
    });
    // Bytes that came in before the connect above give no readyRead of their own. The call is
    // queued so that it runs after construction is complete.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &QRecorderLink::readFrames, Qt::QueuedConnection);
}

QRecorderLink::~QRecorderLink()
{
    // Still set when the connection ends without an accepted login. readFrames() clears it after a
    // login, so the server is told once per link, here or there.
    if (m_preLogin)
        m_server->preLoginEnded(m_peer);
    endStreams();
}

void QRecorderLink::endStreams()
{
    // The cameras hold plain pointers to the streams, so each is unsubscribed before clear()
    // destroys it.
    for (const auto &s : qAsConst(m_live))
        if (QRecorderCamera *camera = m_server->camera(s->camera))
            camera->unsubscribe(s->stream, s.get());
    m_live.clear();
    m_readers.clear();
    m_readerSound.clear();
    m_readerCamera.clear();
}

void QRecorderLink::cameraSignal(int camera, bool lost)
{
    // The status is written straight to the socket and so overtakes pictures still in the stream's
    // queue.
    for (const auto &s : qAsConst(m_live)) {
        if (s->camera != camera)
            continue;
        QVideoLinkStreamStatus status;
        status.streamId = s->streamId;
        status.state = lost ? QVideoLinkStreamState::SignalLost : QVideoLinkStreamState::Running;
        status.text
            = lost ? QStringLiteral("Video signal lost") : QStringLiteral("Video signal back");
        writeFrame(QVideoLinkFrameType::StreamStatus, encodeVideoLink(status));
        // The next frame sent is marked as a discontinuity, since the pictures before and after a
        // signal change do not follow on each other.
        s->first = true;
    }
}

void QRecorderLink::readFrames()
{
    if (m_closing)
        return;
    // Answers count against the send queue: a peer that does not take them
    // is not read until it does (bytesWritten reads on), so what it asks
    // cannot pile up here.
    if (answersBackedUp()) {
        // Whatever is unread stays in the socket and in m_buffer; drain() calls this method again
        // when enough has gone out.
        m_readPaused = true;
        return;
    }
    m_buffer.append(m_socket->readAll());
    // Frames are taken from an offset and the buffer moved once per read:
    // a long backlog costs the same per frame as a short one.
    int offset = 0;
    // A frame is an 8-byte head, type and body length as little-endian 32-bit numbers, and then
    // the body. m_closing is tested each time because a frame can end the link, for example with a
    // refused login.
    while (!m_closing && m_buffer.size() - offset >= 8) {
        // Tested before each frame, as the frames handled so far in this loop may have filled the
        // send queue with their answers.
        if (answersBackedUp()) {
            m_readPaused = true;
            break;
        }
        const char *head = m_buffer.constData() + offset;
        const quint32 type = qFromLittleEndian<quint32>(head);
        const quint32 length = qFromLittleEndian<quint32>(head + 4);
        // Chosen anew for each frame, since the login and the frames after it can arrive in one
        // read.
        const int limit = m_loggedIn ? kFrameLimit : kLoginFrameLimit;
        // Both numbers are read unsigned, so a negative one from the peer shows up as huge and is
        // refused here. The later conversions to int rely on this check.
        if (type > 100000 || length > quint32(limit)) {
            close(QStringLiteral("frame beyond the limits"));
            return;
        }
        // The body is not complete yet: the head stays in the buffer and is read again with the
        // next data.
        if (quint32(m_buffer.size() - offset - 8) < length)
            break;
        if (!m_loggedIn) {
            // Head and body both count: a 60-byte login adds 68. Frames that are ignored count
            // too, so a peer cannot keep sending without logging in.
            m_preLoginBytes += 8 + qint64(length);
            if (++m_preLoginFrames > m_server->config().preLoginFrames
                || m_preLoginBytes > m_server->config().preLoginBytes) {
                close(QStringLiteral("too much sent before the login"));
                return;
            }
        }
        const QByteArray body = m_buffer.mid(offset + 8, int(length));
        // Moved on before the frame is handled, so a frame is consumed whether or not it was
        // understood.
        offset += 8 + int(length);
        frame(qint32(type), body);
        if (m_loggedIn && m_preLogin) {
            m_preLogin = false;
            m_server->preLoginEnded(m_peer);
        }
    }
    // Removes the handled frames and leaves a partial one, or those held back by a pause, at the
    // front.
    m_buffer.remove(0, offset);
}

bool QRecorderLink::answersBackedUp() const
{
    // Four times the mark at which drain() stops sending pictures. With a limit of 1000 bytes,
    // live frames pause at 1000 unsent bytes and reading only above 4000, so full live streams
    // alone do not normally block requests.
    return m_socket->bytesToWrite() > 4 * m_queueLimit;
}

// For a peer that breaks the framing's limits: abort() throws away unsent data. refuse() is the
// gentler way, which lets a queued answer go out first.
void QRecorderLink::close(const QString &why)
{
    m_server->logRepeated(m_peer, why, QStringLiteral("(%1) %2; closing").arg(m_peer, why));
    // Set before abort(), which can emit signals at once; the slots they reach then see a closing
    // link. The second deleteLater() by way of disconnected does no harm, as Qt deletes the object
    // once.
    m_closing = true;
    m_socket->abort();
    deleteLater();
}

void QRecorderLink::writeFrame(qint32 type, const QByteArray &body)
{
    // A frame above 4 MiB, head included, is dropped without a word to the caller. Where an answer
    // can grow that large the caller has to check first, as respond() does.
    if (m_closing || 8 + qint64(body.size()) > 4194304)
        return;
    char head[8];
    qToLittleEndian<qint32>(type, head);
    qToLittleEndian<qint32>(body.size(), head + 4);
    // Head and body are written back to back on the link's thread, so no other frame can get
    // between them.
    m_socket->write(head, 8);
    m_socket->write(body);
}

bool QRecorderLink::check(const QString &login, const QString &password)
{
    return m_server->checkLogin(m_peer, login, password);
}

void QRecorderLink::loginAnswer(bool accepted)
{
    // The answer is 80 bytes, zero except for the int32 at offset 28: 0 for accepted, 1 for
    // refused.
    QByteArray body(80, '\0');
    qToLittleEndian<qint32>(accepted ? 0 : 1, body.data() + 28);
    // Must come before refuse(), which sets m_closing and so makes writeFrame() drop everything
    // after it.
    writeFrame(kFrameLoginAnswer, body);
    m_loggedIn = accepted;
    if (!accepted)
        refuse();
    else
        sendPresets();
}

void QRecorderLink::sendPresets()
{
    // A control link hears the cameras' preset names at its login, and every
    // change after it.
    if (m_video)
        return;
    for (const QByteArray &message : m_server->presetMessages())
        writeFrame(kFrameMessage, message);
}

void QRecorderLink::refuse()
{
    // Stops reading and writing at once, while the bytes already handed to the socket still go
    // out.
    m_closing = true;
    m_socket->disconnectFromHost(); // after what is queued has gone out
    // A peer that does not read its answer does not keep the connection.
    QTimer::singleShot(kCloseTimeoutMs, m_socket, &QTcpSocket::abort);
}

void QRecorderLink::frame(qint32 type, const QByteArray &body)
{
    if (!m_loggedIn) {
        // Two 30-byte fields, name and password, and one more byte that is not looked at. A field
        // that is not well formed counts as a failed login, and check() is not asked.
        if (m_video && type == kFrameVideoLogin && body.size() == 61) {
            QString login, password;
            const bool ok = fixedLatin1(body.constData(), 30, &login)
                && fixedLatin1(body.constData() + 30, 30, &password);
            loginAnswer(ok && check(login, password));
            return;
        }
        if (!m_video && type == kFrameControlLogin && body.size() == 60) {
            QString login, password;
            const bool ok = fixedLatin1(body.constData(), 30, &login)
                && fixedLatin1(body.constData() + 30, 30, &password);
            loginAnswer(ok && check(login, password));
            return;
        }
        if (!m_video && type == kFrameControlLogin) {
            // A backup answer (600 bytes) or a broken login: no backup here.
            loginAnswer(false);
            return;
        }
        // The other way to log in, by message: 16 bytes of type id and at least a path count of 4
        // make 20. Messages with a path are not for the login and are ignored.
        if (type == kFrameMessage && body.size() >= 20) {
            const QIfId id = QIfId::fromBytes(body.constData(), 16);
            QString path;
            int offset = 0;
            if (!readPath(body, 16, &path, &offset) || !path.isEmpty())
                return;
            if (id == IfUserImpersonate::kId)
                return; // the message proxy's user: the account below decides
            if (!m_video && id == IfNetLoginMsg::kId) {
                QNetLoginData data;
                // A body that cannot be read gives a refused login rather than silence, so the
                // peer gets its status.
                const bool read
                    = decodeVideoLink(body.constData() + offset, body.size() - offset, data);
                const bool ok = read && check(data.login, data.password);
                QNetLoginStatus status;
                status.status = ok;
                status.reason = ok ? 0 : 1;
                status.userLogin = data.login;
                // Status and acknowledgement are both written before refuse() can close the link
                // for writing.
                writeFrame(kFrameMessage,
                    IfNetLoginStatusMsg::kId.toBytes() + pathBytes(QString())
                        + encodeVideoLink(status));
                writeFrame(kFrameAck, QByteArray());
                m_loggedIn = ok;
                if (!ok)
                    refuse();
                else
                    sendPresets();
            }
            return;
        }
        // Answered rather than dropped, so the peer does not wait for a response that never comes.
        if (type == kFrameRequest && body.size() >= 16)
            respond(body.left(16), kNotLoggedIn);
        // The same for the video link's requests. The request id is the first four bytes; the
        // stream id stays 0 here.
        if (m_video && type >= QVideoLinkFrameType::StreamStart
            && type <= QVideoLinkFrameType::CameraList && body.size() >= 4)
            reply(qFromLittleEndian<qint32>(body.constData()), QVideoLinkResult::NotLoggedIn);
        return;
    }
    if (m_video)
        videoFrame(type, body);
    else
        controlFrame(type, body);
}

// ---- video link

void QRecorderLink::reply(qint32 requestId, qint32 result, const QString &error)
{
    // For requests that concern no stream: the stream id in the reply is 0.
    reply(requestId, 0, result, error);
}

void QRecorderLink::reply(qint32 requestId, qint32 streamId, qint32 result, const QString &error)
{
    QVideoLinkReply r;
    r.requestId = requestId;
    r.streamId = streamId;
    r.result = result;
    r.error = error;
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(r));
}

void QRecorderLink::unreadable(const QByteArray &body, bool withStream)
{
    // Every request is answered, with the request id (every request's first
    // field) and the stream id (the second of a stream's requests) where
    // the body holds them.
    const qint32 requestId = body.size() >= 4 ? qFromLittleEndian<qint32>(body.constData()) : 0;
    const qint32 streamId
        = withStream && body.size() >= 8 ? qFromLittleEndian<qint32>(body.constData() + 4) : 0;
    reply(requestId, streamId, QVideoLinkResult::BadRequest, QStringLiteral("unreadable request"));
}

void QRecorderLink::videoFrame(qint32 type, const QByteArray &body)
{
    switch (type) {
    case QVideoLinkFrameType::StreamStart:
        return startStream(body);
    case QVideoLinkFrameType::StreamStop:
        return stopStream(body);
    case QVideoLinkFrameType::ArchiveList:
        return archiveList(body);
    case QVideoLinkFrameType::ArchiveOpen:
        return archiveOpen(body);
    case QVideoLinkFrameType::ArchiveSeek:
        return archiveSeek(body);
    case QVideoLinkFrameType::ArchiveRead:
        return archiveRead(body);
    case QVideoLinkFrameType::ArchiveClose:
        return archiveClose(body);
    case QVideoLinkFrameType::CameraList:
        return cameraList(body);
    default:
        return; // not ours (a held-back login, say): ignored
    }
}

void QRecorderLink::startStream(const QByteArray &body)
{
    QVideoLinkStreamStart r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    QRecorderCamera *camera = m_server->camera(r.camera);
    // Stream -1 stands for the sound alone and is allowed only when sound is asked for: audio with
    // -1 passes, -1 without audio is refused, and so is 2.
    if (!camera || r.stream < (r.audio ? -1 : 0) || r.stream > 1)
        return reply(r.requestId, r.streamId, QVideoLinkResult::UnknownCamera,
            QStringLiteral("no such stream"));
    // Live streams and archive readers share one range of ids, since media frames carry nothing
    // but the id to tell them apart, and they share the limit below.
    if (m_live.contains(r.streamId) || m_readers.contains(r.streamId))
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("stream id in use"));
    if (m_live.size() + m_readers.size() >= kMaxStreams)
        return reply(
            r.requestId, r.streamId, QVideoLinkResult::Busy, QStringLiteral("too many streams"));
    auto stream
        = std::make_shared<LiveStream>(this, r.streamId, r.camera, r.stream, r.audio, m_queueLimit);
    m_live.insert(r.streamId, stream);
    QVideoLinkReply answer;
    answer.requestId = r.requestId;
    answer.streamId = r.streamId;
    if (r.stream >= 0) {
        // Size and codec go into the reply so that the client can set up before the first picture.
        camera->size(r.stream, &answer.width, &answer.height);
        answer.codec = camera->codec(r.stream);
    } else {
        answer.codec = -60; // PCM
    }
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(answer));
    if (camera->signalLost()) {
        // A stream of a camera that is lost already hears it at once.
        QVideoLinkStreamStatus status;
        status.streamId = r.streamId;
        status.state = QVideoLinkStreamState::SignalLost;
        status.text = QStringLiteral("Video signal lost");
        writeFrame(QVideoLinkFrameType::StreamStatus, encodeVideoLink(status));
    }
    // Comes last, so that the reply and a lost-signal status are in the socket ahead of the first
    // media frame. For the sound alone, stream->stream is 0, not the -1 of the request.
    camera->subscribe(stream->stream, stream.get());
}

void QRecorderLink::stopStream(const QByteArray &body)
{
    QVideoLinkStop r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    auto it = m_live.find(r.streamId);
    if (it == m_live.end())
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("no such stream"));
    // The camera holds a plain pointer, so it must let go before erase() destroys the stream.
    // Packets still queued are lost with it; frames already written reach the client before the
    // reply.
    if (QRecorderCamera *camera = m_server->camera((*it)->camera))
        camera->unsubscribe((*it)->stream, it->get());
    m_live.erase(it);
    reply(r.requestId, r.streamId, QVideoLinkResult::Ok);
}

// Runs on the link's thread, called by offer() for new packets and by bytesWritten for new room in
// the socket.
void QRecorderLink::drain()
{
    // Reading is resumed before the loop below, as the frames read may add or remove streams and
    // must not do so while m_live is being walked.
    if (m_readPaused && !m_closing && !answersBackedUp()) {
        m_readPaused = false;
        readFrames();
    }
    // Round robin over the streams while the socket takes more.
    bool more = true;
    // The mark is checked once per round, and a round sends at most one packet per stream. The
    // unsent bytes can therefore pass the limit by one frame of each stream.
    while (more && !m_closing && m_socket->bytesToWrite() < m_queueLimit) {
        more = false;
        for (const auto &s : qAsConst(m_live)) {
            bool dropped = false;
            QRecorderPacketPtr p = s->take(&dropped);
            // Told ahead of the next frame, and also when the queue is empty after the drop.
            if (dropped) {
                QVideoLinkStreamStatus status;
                status.streamId = s->streamId;
                status.state = QVideoLinkStreamState::Dropped;
                status.text = QStringLiteral("frames dropped for a slow link");
                writeFrame(QVideoLinkFrameType::StreamStatus, encodeVideoLink(status));
            }
            if (dropped)
                s->first = true; // the frame after a drop is marked, whenever it comes
            // The empty queue also cleared the stream's posted flag, so its next packet posts a
            // new drain().
            if (!p)
                continue;
            more = true;
            quint32 flags = 0;
            if (s->first)
                flags |= QVideoLinkMediaFrame::kDiscontinuity;
            s->first = false;
            // Made when the picture is sent, not when it is queued, and left empty for sound.
            const QByteArray text
                = p->isAudio() ? QByteArray() : m_server->frameText(s->camera, p->timeMs, false);
            writeFrame(QVideoLinkFrameType::Media, p->frameBody(s->streamId, flags, text));
        }
    }
    if (!more)
        return;
    // The socket is full: bytesWritten calls again; streams keep their posted state.
}

void QRecorderLink::archiveList(const QByteArray &body)
{
    QVideoLinkArchiveList r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, false);
    if (!m_server->camera(r.camera))
        return reply(r.requestId, QVideoLinkResult::UnknownCamera);
    QVideoLinkReply answer;
    answer.requestId = r.requestId;
    // Starts and ends are parallel lists: entry i of both makes up one span.
    for (const QRecorderSpan &span : m_server->archive()->spans(r.camera, r.fromMs, r.toMs)) {
        answer.starts << span.startMs;
        answer.ends << span.endMs;
    }
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(answer));
}

void QRecorderLink::archiveOpen(const QByteArray &body)
{
    QVideoLinkArchiveOpen r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    QRecorderCamera *camera = m_server->camera(r.camera);
    if (!camera)
        return reply(r.requestId, r.streamId, QVideoLinkResult::UnknownCamera);
    if (m_live.contains(r.streamId) || m_readers.contains(r.streamId))
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("stream id in use"));
    if (m_live.size() + m_readers.size() >= kMaxStreams)
        return reply(r.requestId, r.streamId, QVideoLinkResult::Busy);
    auto reader = std::make_shared<QRecorderArchiveReader>(m_server->archive(), r.camera);
    // Tried before anything is stored, so a failed open leaves the id free for another attempt.
    if (!reader->seek(r.timeMs))
        return reply(r.requestId, r.streamId, QVideoLinkResult::NotFound,
            QStringLiteral("nothing recorded"));
    // The three tables are keyed by the same stream id and must be filled and emptied together;
    // archiveRead() and archiveSeek() look up sound and camera by it.
    m_readers.insert(r.streamId, reader);
    m_readerSound.insert(r.streamId, r.audio);
    m_readerCamera.insert(r.streamId, r.camera);
    QVideoLinkReply answer;
    answer.requestId = r.requestId;
    answer.streamId = r.streamId;
    answer.positionMs = reader->position();
    camera->size(0, &answer.width, &answer.height);
    answer.codec = camera->codec(0);
    for (const QRecorderSpan &span : m_server->archive()->spans(r.camera, 0, 0)) {
        answer.starts << span.startMs;
        answer.ends << span.endMs;
    }
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(answer));
}

void QRecorderLink::archiveSeek(const QByteArray &body)
{
    QVideoLinkArchiveSeek r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    auto it = m_readers.find(r.streamId);
    if (it == m_readers.end())
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("no such reader"));
    // A failed seek leaves the reader open, and the client may seek again with the same id.
    if (!(*it)->seek(r.timeMs))
        return reply(r.requestId, r.streamId, QVideoLinkResult::NotFound);
    QVideoLinkReply answer;
    answer.requestId = r.requestId;
    answer.streamId = r.streamId;
    answer.positionMs = (*it)->position();
    // The spans as they are now: the client's view of the recording grows.
    for (const QRecorderSpan &span :
        m_server->archive()->spans(m_readerCamera.value(r.streamId), 0, 0)) {
        answer.starts << span.startMs;
        answer.ends << span.endMs;
    }
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(answer));
}

// The client pulls the archive in batches: each request sends some media frames and then a reply
// with their number and the next position. Nothing is sent without a request.
void QRecorderLink::archiveRead(const QByteArray &body)
{
    QVideoLinkArchiveRead r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    auto it = m_readers.find(r.streamId);
    if (it == m_readers.end())
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("no such reader"));
    // Checked before the reader moves, so a refused request skips no frames and can simply be
    // repeated.
    if (m_socket->bytesToWrite() > 4 * m_queueLimit)
        return reply(r.requestId, r.streamId, QVideoLinkResult::Busy,
            QStringLiteral("read the sent frames first"));
    QVideoLinkReply answer;
    answer.requestId = r.requestId;
    answer.streamId = r.streamId;
    const bool sound = m_readerSound.value(r.streamId);
    // Out-of-range wishes are clamped, not refused: 0 or a negative number becomes 1, and 1000
    // becomes 250.
    const int maxFrames = qBound(1, r.maxFrames, 250);
    const qint64 maxBytes = qBound(1, r.maxBytes, 8 * 1048576);
    qint64 bytes = 0;
    // The bytes are compared before each packet, so the last one may go beyond maxBytes. Even with
    // maxBytes at 1 one frame is sent, and a read always makes headway.
    while (answer.frames < maxFrames && bytes < maxBytes) {
        QRecorderPacketPtr p = (*it)->next();
        if (!p) {
            answer.endOfArchive = true;
            break;
        }
        // Skipped sound counts neither as a frame nor in bytes, so it does not use up the client's
        // batch.
        if (p->isAudio() && !sound)
            continue;
        const QByteArray text = p->isAudio()
            ? QByteArray()
            : m_server->frameText(m_readerCamera.value(r.streamId), p->timeMs, true);
        writeFrame(QVideoLinkFrameType::Media,
            p->frameBody(r.streamId, QVideoLinkMediaFrame::kArchive, text));
        ++answer.frames;
        bytes += p->data.size();
    }
    // A position of 0 means there is nothing further. A batch that stops exactly at the last
    // packet is thus reported as the end at once, without another, empty read.
    answer.positionMs = answer.endOfArchive ? 0 : (*it)->position();
    answer.endOfArchive = answer.endOfArchive || answer.positionMs == 0;
    // Written after the media frames, so the client has the whole batch when the reply arrives.
    writeFrame(QVideoLinkFrameType::Reply, encodeVideoLink(answer));
}

void QRecorderLink::archiveClose(const QByteArray &body)
{
    QVideoLinkStop r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, true);
    // Removing an id that is not there does nothing, so these can go before the test of whether
    // the reader exists.
    m_readerSound.remove(r.streamId);
    m_readerCamera.remove(r.streamId);
    if (m_readers.remove(r.streamId) == 0)
        return reply(r.requestId, r.streamId, QVideoLinkResult::BadRequest,
            QStringLiteral("no such reader"));
    reply(r.requestId, r.streamId, QVideoLinkResult::Ok);
}

void QRecorderLink::cameraList(const QByteArray &body)
{
    QVideoLinkCameraList r;
    if (!decodeVideoLink(body.constData(), body.size(), r))
        return unreadable(body, false);
    QVideoLinkCameras answer;
    answer.requestId = r.requestId;
    for (int n = 0; n < m_server->cameraCount(); ++n) {
        QRecorderCamera *c = m_server->camera(n);
        QVideoLinkCamera camera;
        camera.number = n;
        camera.name = c->config().name;
        camera.ptzType = c->config().ptzType;
        camera.audio = c->hasAudio();
        // A camera that has not delivered a key picture yet is listed as without signal, even if
        // it was not reported lost.
        camera.signal = !c->signalLost() && c->lastKey() != nullptr;
        c->size(0, &camera.width, &camera.height);
        camera.codec = c->codec(0);
        c->size(1, &camera.width2, &camera.height2);
        camera.codec2 = c->codec(1);
        answer.cameras << camera;
    }
    writeFrame(QVideoLinkFrameType::Cameras, encodeVideoLink(answer));
}

// ---- control and command link

void QRecorderLink::respond(const QByteArray &requestId, qint32 code, const QByteArray &body)
{
    QByteArray out = requestId;
    // The request id takes bytes 0 to 15 and the result code bytes 16 to 19, which makes the
    // shortest answer 20 bytes.
    out.resize(20);
    qToLittleEndian<qint32>(code, out.data() + 16);
    // A failure carries its code alone; a body given with another code is left out.
    if (code == kDone)
        out.append(body);
    // writeFrame() would drop such a frame silently and the peer would wait in vain, so a short
    // refusal goes out in its place.
    if (out.size() + 8 > 4194304) {
        m_server->log(QStringLiteral("(%1) answer too long for one frame").arg(m_peer));
        out.resize(20);
        qToLittleEndian<qint32>(kBadRequest, out.data() + 16);
    }
    writeFrame(kFrameResponse, out);
}

void QRecorderLink::controlFrame(qint32 type, const QByteArray &body)
{
    if (type == kFrameRequest)
        request(body);
    else if (type == kFrameMessage)
        message(body);
}

void QRecorderLink::request(const QByteArray &body)
{
    // 16 bytes of request id, 16 of type id and 4 of path count make 36. Anything shorter is
    // dropped without an answer.
    if (body.size() < 36)
        return;
    const QByteArray requestId = body.left(16);
    const QIfId type = QIfId::fromBytes(body.constData() + 16, 16);
    QString path;
    int offset = 0;
    if (!readPath(body, 32, &path, &offset))
        return respond(requestId, kBadRequest);
    const char *data = body.constData() + offset;
    const qint64 size = body.size() - offset;
    const QString dvrId = m_server->config().dvrId;
    const int camera = cameraOfPath(path, dvrId);
    // False for paths that name no camera too, for which cameraOfPath() gives -1. The camera
    // commands below all depend on this test before they use the number.
    const bool knownCamera = m_server->camera(camera) != nullptr;

    // The object groups first: they serve objects of their own, and some
    // also keep what the link's own commands set (the camera pages, the
    // event server's account) before the link answers them.
    QRecorderAnswer answer;
    if (m_server->serveObject(objectRequest(path, type, data, size, m_peer), &answer))
        return respond(requestId, answer.code, answer.body);

    if (type == IfTmConfigureDvr::kId) {
        QTmConfigureDvrReq req;
        // A body that cannot be read, or one without an address, leaves the event server as it
        // was; the schema is still sent.
        if (decodeVideoLink(data, size, req) && !req.binServer.address.isEmpty())
            m_server->setEventServer(
                req.binServer.address, req.binServer.port, req.binServer.password);
        QTmConfigureDvrRes res;
        res.dvrId = dvrId;
        res.schema = m_server->schema();
        return respond(requestId, kDone, encodeVideoLink(res));
    }
    if (type == IfPelkGetCameraInfo::kId && knownCamera) {
        QPelkGetCameraInfoResponse res;
        res.info = m_server->cameraInfo(camera);
        return respond(requestId, kDone, encodeVideoLink(res));
    }
    if (type == IfPelkSetCameraInfo::kId && knownCamera) {
        QPelkSetCameraInfoRequest req;
        if (!decodeVideoLink(data, size, req))
            return respond(requestId, kBadRequest);
        m_server->setCameraInfo(camera, req.info);
        return respond(requestId, kDone);
    }
    if (type == IfPelkGetVideoChannelInfo::kId && knownCamera) {
        QRecorderCamera *c = m_server->camera(camera);
        int w = 0, h = 0, w2 = 0, h2 = 0;
        c->size(0, &w, &h);
        c->size(1, &w2, &h2);
        QPelkGetVideoChannelInfoResponse res;
        res.info.deviceName = c->config().name;
        // Resolutions travel as text, so 704 by 576 becomes "704x576".
        res.info.primaryResolutions << QStringLiteral("%1x%2").arg(w).arg(h);
        res.info.secondaryResolutions << QStringLiteral("%1x%2").arg(w2).arg(h2);
        res.info.codecs << QStringLiteral("MPEG-4") << QStringLiteral("MJPEG")
                        << QStringLiteral("H.264");
        res.info.primaryMaxFps = 25;
        res.info.secondaryMaxFps = 25;
        return respond(requestId, kDone, encodeVideoLink(res));
    }
    if (type == IfPelkGetVideoChannelSettings::kId && knownCamera) {
        QPelkGetVideoChannelSettingsResponse res;
        res.settings = m_server->channelSettings(camera);
        return respond(requestId, kDone, encodeVideoLink(res));
    }
    if (type == IfPelkSetVideoChannelSettings::kId && knownCamera) {
        QPelkSetVideoChannelSettingsRequest req;
        if (!decodeVideoLink(data, size, req))
            return respond(requestId, kBadRequest);
        m_server->setChannelSettings(camera, req.settings);
        return respond(requestId, kDone, encodeVideoLink(QPelkSetVideoChannelSettingsResponse()));
    }
    if (type == IfPelkSetFisheyeConfigurationCmd::kId && knownCamera) {
        QPelkSetFisheyeConfigurationCmdReq req;
        if (!decodeVideoLink(data, size, req))
            return respond(requestId, kBadRequest);
        m_server->setFisheye(camera, req);
        return respond(requestId, kDone);
    }
    // Accepted without any action, so that a console's PTZ controls do not run into errors.
    if (type == IfPtzCmd::kId && knownCamera)
        return respond(requestId, kDone);
    if (type == IfPelkGetPtzPanoramaCmd::kId && knownCamera)
        return respond(requestId, kNotAvailable);
    if (type == IfSnapshotGet::kId && knownCamera) {
        QSnapshotGetRequest req;
        if (!decodeVideoLink(data, size, req))
            return respond(requestId, kBadRequest);
        // From the archive the key picture belongs to the time asked for; live it is the last one
        // the camera gave. Key pictures are used because they can be decoded on their own.
        QRecorderPacketPtr key = req.archive ? m_server->archive()->keyAt(camera, req.time)
                                             : m_server->camera(camera)->lastKey();
        QSnapshotGetResponse res;
        // The null test has to stay first, as the snapshot call dereferences the key.
        if (!key
            || !makeJpegSnapshot(*key, req.width, req.height, &res.data, &res.width, &res.height))
            return respond(requestId, kNotAvailable);
        // The time of the picture itself, which may differ from the time asked for.
        res.time = key->timeMs;
        res.codec = 2;
        res.options = req.options;
        return respond(requestId, kDone, encodeVideoLink(res));
    }
    if (isExportObject(path, dvrId) && type == IfPelkExportAviStart::kId) {
        QPelkExportAviStartRequest req;
        if (!decodeVideoLink(data, size, req))
            return respond(requestId, kBadRequest);
        // An empty text means that the export started; any other text is the reason for the
        // refusal.
        const QString refused = m_server->exports()->start(path, req);
        if (!refused.isEmpty()) {
            m_server->log(QStringLiteral("(%1) export refused: %2").arg(m_peer, refused));
            // The reason goes ahead of the refusal, whose answer has no room
            // for it, so the console can show it.
            QPelkExportAviFinishedData reason;
            reason.message = QStringLiteral("Export refused: %1").arg(refused);
            writeFrame(kFrameMessage,
                IfPelkExportAviFinished::kId.toBytes() + pathBytes(path) + encodeVideoLink(reason));
            return respond(requestId, kBadRequest);
        }
        return respond(requestId, kDone);
    }
    if (isExportObject(path, dvrId) && type == IfPelkExportAviProgress::kId) {
        bool finished = false;
        QString text;
        QPelkExportAviProgressResponse res;
        // Besides reading the percentage, this collects the end: once finished is set, the export
        // is forgotten, so the message below goes out a single time.
        res.progress = m_server->exports()->progress(path, &finished, &text);
        // The response is written before the finished message, so the console has its answer to
        // the poll before it hears of the end.
        respond(requestId, kDone, encodeVideoLink(res));
        if (finished) {
            QPelkExportAviFinishedData done;
            done.message = text;
            writeFrame(kFrameMessage,
                IfPelkExportAviFinished::kId.toBytes() + pathBytes(path) + encodeVideoLink(done));
        }
        return;
    }
    // Also reached by a known camera command whose path names no camera of this recorder: a
    // snapshot of such a camera is answered with 7, not 2.
    respond(requestId, kUnsupported);
}

void QRecorderLink::message(const QByteArray &body)
{
    // 16 bytes of type id and 4 of path count. A message too short or with a broken path gets no
    // acknowledgement.
    if (body.size() < 20)
        return;
    const QIfId type = QIfId::fromBytes(body.constData(), 16);
    QString path;
    int offset = 0;
    if (!readPath(body, 16, &path, &offset))
        return;
    const char *data = body.constData() + offset;
    const qint64 size = body.size() - offset;
    const int camera = cameraOfPath(path, m_server->config().dvrId);
    // The object groups come first, as with requests; what they take is not handled again below
    // but is still acknowledged.
    if (m_server->serveMessage(objectRequest(path, type, data, size, m_peer))) {
        // taken by an object group of the recorder
    } else if (type == IfPelkExportAviCancel::kId
        && isExportObject(path, m_server->config().dvrId)) {
        m_server->exports()->cancel(path);
    } else if (m_server->camera(camera)) {
        if (type == IfPtzSetPresetNameMsg::kId) {
            QPtzSetPresetName m;
            if (decodeVideoLink(data, size, m))
                m_server->setPresetName(camera, m.preset, m.name);
        } else if (type == IfPtzDelPresetNameMsg::kId) {
            QPtzDelPresetName m;
            if (decodeVideoLink(data, size, m))
                m_server->removePresetName(camera, m.preset);
        } else if (type == IfPtzPresetSaveMsg::kId) {
            QPtzPresetSave m;
            // Saving a position gives it an empty name if it has none yet. Saving over preset 3
            // named "Gate" keeps that name.
            if (decodeVideoLink(data, size, m) && !m_server->presets(camera).contains(m.position))
                m_server->setPresetName(camera, m.position, QString());
        }
    }
    // Every message is acknowledged; PTZ moves have nothing to move here.
    writeFrame(kFrameAck, QByteArray());
}
