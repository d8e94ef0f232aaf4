/*
 * Copies recorded video from a recorder over one TCP connection into one output file per channel.
 * run makes the folder, connects and logs in, asks for each channel's recorded spans to size the
 * progress, then hands the channels not yet done to copyChannel one after another. copyChannel
 * pulls batches of frames through Link and passes them to an Output, which writes them undecoded
 * to a .part path; the final name is given only after finish has succeeded. Link keeps the text of
 * its last failure, and run and copyChannel turn that into a Result and m_error.
 */
#include "backupmanager/backupcopy.h"

#include "messages/videolink_messages/videolinkcodecs.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/cmddispatchframes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr qint32 kProxyOpenFrame = 0;
constexpr qint32 kProxyStatusFrame = 1;
constexpr qint32 kProxyStatusSize = 276;
// The code is the four little-endian bytes 256 to 259 of the 276-byte status body; login reads it
// only when the body has exactly that size.
constexpr int kProxyStatusCodeOffset = 256;
constexpr qint32 kProxyClosed = 3;
constexpr qint32 kProxyError = 4;
constexpr qint32 kVideoLoginFrame = 3;
constexpr qint32 kLoginAnswerFrame = 21;
// Two fields of 30 bytes, the login at 0 and the password at 30, and one last byte at 60 that
// stays zero.
constexpr int kLoginSize = 61;
constexpr int kLoginField = 30;
constexpr int kLoginStatusOffset = 28;
constexpr qint32 kMaxFrame = 4 * 1024 * 1024;
constexpr qint32 kStreamId = 1;
constexpr int kReadFrames = 250;

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// One channel's file: MPEG-TS through libavformat, or Motion JPEG as it is.
class Output
{
public:
    // After finish there is nothing left for abort to do; on every other path it gives back the
    // file and the context.
    ~Output() { abort(); }

    // The wire codec decides the way of writing: Motion JPEG goes to the plain file m_raw, every
    // other known codec to an MPEG-TS context. When this returns false a half-made context may
    // remain, which abort or the destructor frees.
    bool open(const QString &path, int codec, int width, int height, QString *error)
    {
        m_path = path;
        const AVCodecID id = avCodecOfWire(codec);
        if (id == AV_CODEC_ID_NONE) {
            *error = QStringLiteral("the recorder sent an unknown codec %1").arg(codec);
            return false;
        }
        if (id == AV_CODEC_ID_MJPEG) {
            m_raw.setFileName(path);
            if (!m_raw.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = QStringLiteral("Can't write %1: %2").arg(path, m_raw.errorString());
                return false;
            }
            return true;
        }
        const QByteArray name = QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&m_context, nullptr, "mpegts", name.constData());
        if (rc < 0 || !m_context) {
            *error = QStringLiteral("Can't write %1: %2").arg(path, avError(rc));
            return false;
        }
        m_stream = avformat_new_stream(m_context, nullptr);
        m_stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        m_stream->codecpar->codec_id = id;
        m_stream->codecpar->width = width;
        m_stream->codecpar->height = height;
        // Only a proposal: avformat_write_header may replace it with the muxer's own time base, so
        // write rescales to m_stream->time_base instead of assuming milliseconds.
        m_stream->time_base = AVRational {1, 1000};
        rc = avio_open(&m_context->pb, name.constData(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            *error = QStringLiteral("Can't write %1: %2").arg(path, avError(rc));
            return false;
        }
        rc = avformat_write_header(m_context, nullptr);
        if (rc < 0) {
            *error = QStringLiteral("Can't write %1: %2").arg(path, avError(rc));
            return false;
        }
        // libavformat allows a trailer only after a header was written, so finish looks at this
        // flag first.
        m_headerWritten = true;
        return true;
    }

    // A frame that is not later than the last one is dropped and still reported as success: the
    // times 0, 40, 40, 80 leave three frames in the file.
    bool write(const QVideoLinkMediaFrame &frame, QString *error)
    {
        // Times only go forward in a file.
        if (m_first >= 0 && frame.timeMs <= m_last)
            return true;
        if (m_first < 0)
            m_first = frame.timeMs;
        m_last = frame.timeMs;
        m_bytes += frame.payloadSize;
        if (m_raw.isOpen()) {
            if (m_raw.write(frame.payload, frame.payloadSize) != frame.payloadSize) {
                *error = QStringLiteral("Can't write %1: %2").arg(m_path, m_raw.errorString());
                return false;
            }
            return true;
        }
        // The packet borrows the caller's payload instead of copying it, so the frame must stay
        // alive until av_write_frame has returned.
        AVPacket *packet = av_packet_alloc();
        packet->data = reinterpret_cast<uint8_t *>(const_cast<char *>(frame.payload));
        packet->size = frame.payloadSize;
        packet->stream_index = 0;
        // Times in the file start at zero with the first frame. MPEG-TS counts in 1/90000 s, so a
        // frame 40 ms after the first gets 40 * 90 = 3600.
        packet->pts = packet->dts
            = av_rescale_q(frame.timeMs - m_first, AVRational {1, 1000}, m_stream->time_base);
        if (frame.key())
            packet->flags |= AV_PKT_FLAG_KEY;
        const int rc = av_write_frame(m_context, packet);
        // The payload belongs to the caller, so it is taken out of the packet before the packet is
        // freed.
        packet->data = nullptr;
        packet->size = 0;
        av_packet_free(&packet);
        // Output goes through a buffer, so a failed disk write may show only in pb->error while
        // the call itself returned success.
        const int ioError = m_context->pb ? m_context->pb->error : 0;
        if (rc < 0 || ioError < 0) {
            *error
                = QStringLiteral("Can't write %1: %2").arg(m_path, avError(rc < 0 ? rc : ioError));
            return false;
        }
        return true;
    }

    // Buffered data and the trailer reach the disk here, so a full disk may first show now; the
    // caller must not rename the file unless this returns true. The context is freed on failure
    // too.
    bool finish(QString *error)
    {
        if (m_raw.isOpen()) {
            const bool ok = m_raw.flush();
            m_raw.close();
            if (!ok || m_raw.error() != QFileDevice::NoError) {
                *error = QStringLiteral("Can't write %1: %2").arg(m_path, m_raw.errorString());
                return false;
            }
            return true;
        }
        int rc = m_headerWritten ? av_write_trailer(m_context) : 0;
        if (m_context && m_context->pb) {
            avio_flush(m_context->pb);
            if (rc >= 0 && m_context->pb->error < 0)
                rc = m_context->pb->error;
            avio_closep(&m_context->pb);
        }
        avformat_free_context(m_context);
        m_context = nullptr;
        if (rc < 0) {
            *error = QStringLiteral("Can't write %1: %2").arg(m_path, avError(rc));
            return false;
        }
        return true;
    }

    // Closes without a trailer. It clears what it frees, so it may run twice, as it does when
    // copyChannel fails and the destructor follows.
    void abort()
    {
        if (m_raw.isOpen())
            m_raw.close();
        if (m_context) {
            if (m_context->pb)
                avio_closep(&m_context->pb);
            avformat_free_context(m_context);
            m_context = nullptr;
        }
    }

    qint64 bytes() const { return m_bytes; }

private:
    QString m_path;
    QFile m_raw;
    AVFormatContext *m_context = nullptr;
    AVStream *m_stream = nullptr;
    bool m_headerWritten = false;
    // -1 stands for "no frame yet", which works because frame times are taken to be zero or more.
    qint64 m_first = -1;
    qint64 m_last = -1;
    qint64 m_bytes = 0;
};

} // namespace

// The video link to the recorder: blocking reads and writes with a time-out.
class QBackupCopy::Link
{
public:
    explicit Link(int timeoutMs)
        : m_timeoutMs(timeoutMs)
    { }
    ~Link()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    QString error() const { return m_error; }

    // Tries the resolved addresses in order and keeps the first that connects. The time-out holds
    // for each address, so a host with two silent addresses can take 30 s at the default of 15000
    // ms.
    bool connectTo(const QString &address, int port)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QString host = proxyAddressHost(address);
        const QByteArray hostName = host.toUtf8();
        const QByteArray service = QByteArray::number(port);
        if (port <= 0 || port > 65535
            || getaddrinfo(hostName.constData(), service.constData(), &hints, &found) != 0
            || !found)
            return fail(QStringLiteral("Can't find the recorder %1:%2").arg(host).arg(port));
        for (addrinfo *a = found; a && m_socket < 0; a = a->ai_next) {
            const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (s < 0)
                continue;
            // Non-blocking, so that connect returns at once and poll can limit the wait. The
            // socket stays that way, which is why send and readExactly poll first and go round
            // again on EAGAIN.
            const int flags = fcntl(s, F_GETFL, 0);
            fcntl(s, F_SETFL, flags | O_NONBLOCK);
            int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
            if (rc < 0 && errno == EINPROGRESS) {
                // poll also wakes when the connection was refused; only SO_ERROR being 0 tells
                // that it stands.
                pollfd p {s, POLLOUT, 0};
                int soError = 0;
                socklen_t length = sizeof soError;
                rc = ::poll(&p, 1, m_timeoutMs) == 1
                        && getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) == 0
                        && soError == 0
                    ? 0
                    : -1;
            }
            if (rc == 0)
                m_socket = s;
            else
                ::close(s);
        }
        freeaddrinfo(found);
        if (m_socket < 0)
            return fail(
                QStringLiteral("Can't connect to the recorder %1:%2").arg(address).arg(port));
        const int one = 1;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    // A proxy address (a server's message proxy, framework/cmddispatchframes.h)
    // is opened with the proxy's record, and the proxy logs in to the
    // recorder; otherwise the video login goes to the recorder itself.
    bool login(const QString &address, const QString &login, const QString &password)
    {
        if (isProxyAddress(address)) {
            if (!send(kProxyOpenFrame, makeProxyConnectRecord(address, login, password)))
                return false;
        } else {
            QByteArray body(kLoginSize, '\0');
            // Cut to 29 bytes, so that each 30-byte field keeps at least one closing zero.
            const QByteArray l = login.toLatin1().left(kLoginField - 1);
            const QByteArray p = password.toLatin1().left(kLoginField - 1);
            std::memcpy(body.data(), l.constData(), size_t(l.size()));
            std::memcpy(body.data() + kLoginField, p.constData(), size_t(p.size()));
            if (!send(kVideoLoginFrame, body))
                return false;
        }
        qint32 type = 0;
        QByteArray answer;
        // Status frames may come before the login answer and are passed over unless they say
        // closed or error. That failure leaves m_refused false, so run returns ConnectionLost and
        // the manager tries again later.
        while (true) {
            if (!receive(&type, &answer))
                return false;
            if (type != kProxyStatusFrame)
                break;
            // The proxy tells how its connection to the recorder goes.
            if (answer.size() == kProxyStatusSize) {
                const qint32 code
                    = qFromLittleEndian<qint32>(answer.constData() + kProxyStatusCodeOffset);
                if (code == kProxyClosed || code == kProxyError)
                    return fail(
                        QStringLiteral("The server's message proxy can't reach the recorder"));
            }
        }
        // Success needs a body of at least 32 bytes with zero in bytes 28 to 31. Anything else
        // sets m_refused, which makes run return Failed instead of ConnectionLost, so the same
        // login is not tried over and over.
        if (type != kLoginAnswerFrame || answer.size() < kLoginStatusOffset + 4
            || qFromLittleEndian<qint32>(answer.constData() + kLoginStatusOffset) != 0) {
            m_refused = true;
            return fail(QStringLiteral("The recorder refused the login"));
        }
        return true;
    }

    bool refused() const { return m_refused; }

    // Eight bytes go before the body, the type and the body's length, both little-endian: a
    // 61-byte login body makes 69 bytes on the wire. After a partial send the loop goes on from
    // sent with a new time-out.
    bool send(qint32 type, const QByteArray &body)
    {
        QByteArray frame(8, Qt::Uninitialized);
        qToLittleEndian<qint32>(type, frame.data());
        qToLittleEndian<qint32>(body.size(), frame.data() + 4);
        frame += body;
        qint64 sent = 0;
        while (sent < frame.size()) {
            pollfd p {m_socket, POLLOUT, 0};
            if (::poll(&p, 1, m_timeoutMs) != 1)
                return fail(QStringLiteral("The recorder does not answer"));
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE and by default end the process.
            const ssize_t n = ::send(
                m_socket, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return fail(QStringLiteral("The connection to the recorder was lost"));
            sent += n;
        }
        return true;
    }

    bool receive(qint32 *type, QByteArray *body)
    {
        char head[8];
        if (!readExactly(head, 8))
            return false;
        *type = qFromLittleEndian<qint32>(head);
        // The length comes from the peer, so it is checked before the buffer is sized by it. Zero
        // is allowed: readExactly then returns at once.
        const qint32 length = qFromLittleEndian<qint32>(head + 4);
        if (length < 0 || length > kMaxFrame)
            return fail(QStringLiteral("The recorder sent a frame of %1 bytes").arg(length));
        body->resize(length);
        return readExactly(body->data(), length);
    }

    template <class T> bool request(qint32 type, const T &record)
    {
        return send(type, encodeVideoLink(record));
    }

private:
    // The time-out holds for each wait, not for the whole read, so a slow peer may take longer as
    // long as some bytes keep coming.
    bool readExactly(char *data, qint64 size)
    {
        qint64 got = 0;
        while (got < size) {
            pollfd p {m_socket, POLLIN, 0};
            const int ready = ::poll(&p, 1, m_timeoutMs);
            if (ready == 0)
                return fail(QStringLiteral("The recorder does not answer"));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return fail(QStringLiteral("The connection to the recorder was lost"));
            }
            const ssize_t n = ::recv(m_socket, data + got, size_t(size - got), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Zero means that the peer closed the connection, which here is a loss like any error.
            if (n <= 0)
                return fail(QStringLiteral("The connection to the recorder was lost"));
            got += n;
        }
        return true;
    }

    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }

    int m_timeoutMs;
    int m_socket = -1;
    bool m_refused = false;
    QString m_error;
};

// ---------------------------------------------------------------------------

QBackupCopy::QBackupCopy(QBackupCopyTask task, int timeoutMs)
    : m_task(std::move(task))
    , m_timeoutMs(timeoutMs)
{ }

namespace {

// Sums the parts of the spans that lie within from and to. Spans 0-50 and 100-200 with the range
// 30-150 give 20 + 50 = 70; a span outside the range adds 0, and a start without an end is not
// counted.
qint64 overlap(const QList<qint64> &starts, const QList<qint64> &ends, qint64 from, qint64 to)
{
    qint64 total = 0;
    for (int i = 0; i < starts.size() && i < ends.size(); ++i)
        total += std::max<qint64>(0, std::min(ends[i], to) - std::max(starts[i], from));
    return total;
}

} // namespace

QBackupCopy::Result QBackupCopy::run(const Report &report)
{
    if (!QDir().mkpath(m_task.folder)) {
        m_error = QStringLiteral("Can't create the folder %1").arg(m_task.folder);
        return Result::Failed;
    }
    Link link(m_timeoutMs);
    if (!link.connectTo(m_task.address, m_task.port)
        || !link.login(m_task.address, m_task.login, m_task.password)) {
        m_error = link.error();
        return link.refused() ? Result::Failed : Result::ConnectionLost;
    }
    // What each channel recorded in the range, for the progress.
    std::vector<qint64> recorded;
    qint64 totalMs = 0;
    // List requests count from 1 on each connection, while the ids of copyChannel go on from 1001.
    qint32 requestId = 0;
    for (const qint32 channel : qAsConst(m_task.channels)) {
        QVideoLinkArchiveList list;
        list.requestId = ++requestId;
        list.camera = channel;
        list.fromMs = m_task.beginTime;
        list.toMs = m_task.endTime;
        QVideoLinkReply reply;
        bool answered = false;
        if (!link.request(QVideoLinkFrameType::ArchiveList, list)) {
            m_error = link.error();
            return Result::ConnectionLost;
        }
        // Other frames and replies with another id are read and dropped until the answer to this
        // list arrives; only a failed receive breaks the wait.
        while (!answered) {
            qint32 type = 0;
            QByteArray body;
            if (!link.receive(&type, &body)) {
                m_error = link.error();
                return Result::ConnectionLost;
            }
            answered = type == QVideoLinkFrameType::Reply
                && decodeVideoLink(body.constData(), body.size(), reply)
                && reply.requestId == list.requestId;
        }
        // A list that was not answered with Ok counts as zero. That affects the percentage only:
        // the channel is still copied below.
        const qint64 ms = reply.result == QVideoLinkResult::Ok
            ? overlap(reply.starts, reply.ends, m_task.beginTime, m_task.endTime)
            : 0;
        recorded.push_back(ms);
        if (!m_task.done.contains(channel))
            totalMs += ms;
    }
    qint64 doneMs = 0;
    for (const qint32 channel : qAsConst(m_task.channels)) {
        if (m_task.done.contains(channel))
            continue;
        // The first channel that does not finish ends the run. The channels before it are already
        // in m_task.done, so the caller can pass that list to the next attempt and skip them.
        const Result result = copyChannel(link, channel, totalMs, &doneMs, report);
        if (result != Result::Finished)
            return result;
        m_task.done.append(channel);
    }
    m_progress.percent = 100;
    if (report)
        report(m_progress);
    return Result::Finished;
}

QBackupCopy::Result QBackupCopy::copyChannel(
    Link &link, int channel, qint64 totalMs, qint64 *doneMs, const Report &report)
{
    // Shared by all copies, hence atomic. Ids keep growing from channel to channel, so a late
    // reply to an earlier request does not match the one being waited for.
    static std::atomic<qint32> requests {1000};
    QVideoLinkArchiveOpen open;
    open.requestId = ++requests;
    open.streamId = kStreamId;
    open.camera = channel;
    open.timeMs = m_task.beginTime;
    if (!link.request(QVideoLinkFrameType::ArchiveOpen, open)) {
        m_error = link.error();
        return Result::ConnectionLost;
    }
    Output output;
    QString partPath;
    QString finalPath;
    bool opened = false;
    // Every failure after this point leaves through here. The file is closed before it is removed,
    // and with no part file named yet there is nothing to remove.
    const auto failed = [&](Result result, const QString &error) {
        m_error = error;
        output.abort();
        if (!partPath.isEmpty())
            QFile::remove(partPath);
        return result;
    };
    // The id of the one open or read request in flight. Replies with other ids are dropped, such
    // as the answer to the previous channel's ArchiveClose, which nobody waits for.
    qint32 waiting = open.requestId;
    qint64 lastTime = m_task.beginTime;
    bool ended = false;
    while (!ended) {
        // A cancel is seen between received frames, so it can take as long as one receive to have
        // effect.
        if (m_cancel)
            return failed(Result::Cancelled, QStringLiteral("Cancelled"));
        qint32 type = 0;
        QByteArray body;
        if (!link.receive(&type, &body))
            return failed(Result::ConnectionLost, link.error());
        if (type == QVideoLinkFrameType::Media) {
            QVideoLinkMediaFrame frame;
            if (!readVideoLinkMediaFrame(body.constData(), body.size(), frame)
                || frame.streamId != kStreamId || frame.isAudio())
                continue;
            if (frame.timeMs > m_task.endTime) {
                ended = true; // read on to the reply, then stop
                continue;
            }
            // The file starts with a key frame, since the frames before it can't be decoded alone.
            // Until one arrives there is no file at all.
            if (!opened) {
                if (!frame.key())
                    continue;
                // Channels count from 0 on the wire and from 1 in names, so channel 0 becomes
                // channel1.ts. The suffix follows wire codec 2 while Output goes by avCodecOfWire;
                // the two must agree on what is Motion JPEG.
                const QString base
                    = QStringLiteral("%1/channel%2.%3")
                          .arg(m_task.folder)
                          .arg(channel + 1)
                          .arg(frame.codec == 2 ? QStringLiteral("mjpeg") : QStringLiteral("ts"));
                finalPath = base;
                partPath = base + QStringLiteral(".part");
                QString error;
                if (!output.open(partPath, frame.codec, frame.width, frame.height, &error))
                    return failed(Result::Failed, error);
                opened = true;
            }
            QString error;
            if (!output.write(frame, &error))
                return failed(Result::Failed, error);
            m_progress.bytes += frame.payloadSize;
            // Progress is measured in recording time, from the start of the range to the newest
            // frame; a frame that goes back in time adds nothing.
            if (frame.timeMs > lastTime) {
                *doneMs += frame.timeMs - lastTime;
                lastTime = frame.timeMs;
            }
            continue;
        }
        if (type != QVideoLinkFrameType::Reply)
            continue;
        QVideoLinkReply reply;
        if (!decodeVideoLink(body.constData(), body.size(), reply) || reply.requestId != waiting)
            continue;
        if (reply.result == QVideoLinkResult::NotFound)
            break; // nothing recorded in the range
        if (reply.result != QVideoLinkResult::Ok)
            return failed(Result::Failed,
                QStringLiteral("The recorder could not read channel %1: %2")
                    .arg(channel + 1)
                    .arg(reply.error));
        // The reply to ArchiveOpen never ends the loop, even with zero frames; it leads to the
        // first read. A read's frames must come before its reply, because the loop is left on the
        // last reply.
        if (reply.requestId != open.requestId && (reply.endOfArchive || reply.frames == 0))
            ended = true;
        if (report) {
            // Gaps between recordings count in doneMs but not in totalMs, so the quotient can pass
            // 100. It is held at 99, and run alone sets 100 when all channels are complete.
            m_progress.percent
                = totalMs > 0 ? int(std::min<qint64>(99, *doneMs * 100 / totalMs)) : 0;
            report(m_progress);
        }
        if (ended)
            break;
        QVideoLinkArchiveRead read;
        read.requestId = ++requests;
        read.streamId = kStreamId;
        read.maxFrames = kReadFrames;
        // This is 65536 bytes below kMaxFrame, the longest frame that receive accepts.
        read.maxBytes = 4 * 1024 * 1024 - 65536;
        waiting = read.requestId;
        if (!link.request(QVideoLinkFrameType::ArchiveRead, read))
            return failed(Result::ConnectionLost, link.error());
    }
    QVideoLinkStop close;
    close.requestId = ++requests;
    close.streamId = kStreamId;
    // The result is not needed: the frames are already here, and a lost connection shows at the
    // next channel's request.
    link.request(QVideoLinkFrameType::ArchiveClose, close);
    // No key frame in the range means no file, yet the channel counts as complete and is not asked
    // for again.
    if (!opened)
        return Result::Finished;
    QString error;
    if (!output.finish(&error))
        return failed(Result::Failed, error);
    // QFile::rename does not replace an existing file, so one left by an earlier copy has to go
    // first.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath))
        return failed(Result::Failed, QStringLiteral("Can't write %1").arg(finalPath));
    ++m_progress.files;
    return Result::Finished;
}
