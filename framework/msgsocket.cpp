#include "framework/msgsocket.h"

#include "framework/networkscheduler.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <QtEndian>

#include <cstddef>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

using boost::asio::ip::tcp;

QMsgSocket::QMsgSocket(qint32 id, boost::asio::io_context &io, IfMsgSocketObserver *observer)
    : m_id(id)
    , m_observer(observer)
    , m_io(io)
    , m_registry(QNetworkSocketRegistry::of(io))
    , m_tasks(QNetworkSchedulerLink::of(io))
    , m_socket(io)
    , m_resolver(io)
{
    m_registry.add(this);
}

QMsgSocket::~QMsgSocket()
{
    // First: the network stop may be closing this socket on its thread.
    m_registry.remove(this);
}

QString QMsgSocket::stopDescription()
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_socket.remote_endpoint(ec);
    if (ec)
        return QStringLiteral("socket %1").arg(m_id);
    return QStringLiteral("socket %1 to %2:%3")
        .arg(m_id)
        .arg(QString::fromStdString(endpoint.address().to_string()))
        .arg(endpoint.port());
}

bool QMsgSocket::closeForStop()
{
    // No observer is called here: the operations under way end as aborted
    // and report the failure through their completions.
    m_resolver.cancel();
    if (!m_socket.is_open())
        return m_state == Connecting;
    boost::system::error_code ignored;
    m_socket.close(ignored);
    return true;
}

bool QMsgSocket::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfMsgSocket, IfUnknownObject>(this, id, out);
}

QString QMsgSocket::peerAddress()
{
    // The command socket asks for every request it receives; the peer of a
    // connection never changes, so it is looked up once per connection.
    if (m_peerGeneration == m_generation && m_socket.is_open())
        return m_peerAddress;
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_socket.remote_endpoint(ec);
    if (ec)
        return QString();
    m_peerAddress = QString::fromStdString(endpoint.address().to_string());
    m_peerGeneration = m_generation;
    return m_peerAddress;
}

quint16 QMsgSocket::peerPort()
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = m_socket.remote_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void QMsgSocket::setObserver(IfMsgSocketObserver *observer, qint32 id)
{
    m_observer = observer;
    m_id = id;
}

void QMsgSocket::setSendBufferSize(qint32 bytes)
{
    if (!m_socket.is_open()) {
        handleError(boost::asio::error::bad_descriptor);
        return;
    }
    boost::system::error_code ec;
    m_socket.set_option(tcp::socket::send_buffer_size(bytes), ec);
    if (ec)
        handleError(ec);
}

void QMsgSocket::setReceiveBufferSize(qint32 bytes)
{
    if (!m_socket.is_open()) {
        handleError(boost::asio::error::bad_descriptor);
        return;
    }
    boost::system::error_code ec;
    m_socket.set_option(tcp::socket::receive_buffer_size(bytes), ec);
    if (ec)
        handleError(ec);
}

namespace {

// Copies a small frame body with a few fixed-size moves instead of a call
// into the C library: most frames of a command connection are under 256
// bytes. Blocks of 16 from the front, then the last 16 bytes (overlapping);
// shorter bodies in pieces of 8, 4, 2 and 1. Never reads past data + length.
inline void copySmall(char *target, const char *data, qint32 length)
{
    if (length >= 16) {
        qint32 at = 0;
        for (; at + 16 <= length; at += 16)
            std::memcpy(target + at, data + at, 16);
        if (at < length)
            std::memcpy(target + length - 16, data + length - 16, 16);
        return;
    }
    qint32 at = 0;
    if (length & 8) {
        std::memcpy(target, data, 8);
        at = 8;
    }
    if (length & 4) {
        std::memcpy(target + at, data + at, 4);
        at += 4;
    }
    if (length & 2) {
        std::memcpy(target + at, data + at, 2);
        at += 2;
    }
    if (length & 1)
        target[at] = data[at];
}

// The 8-byte frame header: type and body length, little-endian.
inline void putHeader(char *target, qint32 type, qint32 length)
{
    qToLittleEndian<qint32>(type, target);
    qToLittleEndian<qint32>(length, target + 4);
}

} // namespace

bool QMsgSocket::write(qint32 type, const char *data, qint32 length)
{
    // The common case: a small frame on a connected socket that stays below
    // the write-buffer observer's high mark, room right after the previous
    // frame.
    if (Q_LIKELY(m_state == Connected && length > 0 && length <= kSmallFrame && data
            && (!m_writeObserver
                || m_send.pending() < kWriteBufferHighMark - kSmallFrame - kHeaderSize))) {
        if (char *target = m_send.reserveInRing(length + kHeaderSize)) {
            putHeader(target, type, length);
            copySmall(target + kHeaderSize, data, length);
            m_send.appendInRing(length + kHeaderSize);
            // A write under way sends this frame with the rest when it completes.
            if (m_writeIdle)
                startWriting();
            return true;
        }
    }
    return writeFrame(type, data, length);
}

bool QMsgSocket::writeFrame(qint32 type, const char *data, qint32 length)
{
    // A closed or failed connection never sends again: keeping the frame would
    // report success for bytes that cannot arrive.
    if (m_state == Closed || m_state == Failed)
        return false;
    const qint64 total = qint64(length) + kHeaderSize;
    // A large frame with nothing queued before it: what the kernel takes at
    // once is not copied; the rest is queued as usual.
    char header[kHeaderSize];
    qint32 sent = 0;
    if (length >= kDirectFrame && data && total <= kMaxSendFrame && m_state == Connected
        && m_writeIdle && m_send.pending() == 0 && m_socket.is_open()) {
        putHeader(header, type, length);
        sent = sendNow(header, data, length);
        if (sent == total)
            return true;
    }
    char *target = nullptr;
    if (length >= 0 && (length == 0 || data) && total <= kMaxSendFrame)
        target = m_send.reserve(qint32(total - sent));
    if (!target) {
        // The owner learns from the error text why the connection went.
        if (length < 0 || (length > 0 && !data)) {
            m_errorText = QStringLiteral("A frame without data was to be sent");
        } else if (total > kMaxSendFrame) {
            m_errorText = QStringLiteral("Frame of %1 bytes is over the send limit of %2 bytes")
                              .arg(total)
                              .arg(kMaxSendFrame);
        } else {
            m_errorText = QStringLiteral("The send buffer is full (%1 bytes unsent, a frame of "
                                         "%2 bytes refused): the peer does not read")
                              .arg(m_send.pending())
                              .arg(total);
            // The peer stopped reading: what the system still holds for it
            // would stay there until the system gives up on the peer. The
            // connection is reset instead.
            boost::system::error_code ignored;
            m_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
        }
        close();
        return false;
    }
    if (sent == 0) {
        putHeader(target, type, length);
        if (length > 0)
            std::memcpy(target + kHeaderSize, data, size_t(length));
    } else if (sent < kHeaderSize) {
        std::memcpy(target, header + sent, size_t(kHeaderSize - sent));
        std::memcpy(target + kHeaderSize - sent, data, size_t(length));
    } else {
        std::memcpy(target, data + (sent - kHeaderSize), size_t(total - sent));
    }
    m_send.append(qint32(total - sent));

    if (m_writeObserver && !m_bufferFull && m_send.pending() >= kWriteBufferHighMark) {
        m_bufferFull = true;
        const auto self = qIfKeepAlive(this);
        m_writeObserver->onWriteBufferFull(m_id);
    }
    // A write under way sends this frame with the rest when it completes.
    if (m_writeIdle)
        startWriting();
    return true;
}

qint32 QMsgSocket::sendNow(const char *header, const char *data, qint32 length)
{
    iovec parts[2];
    parts[0].iov_base = const_cast<char *>(header);
    parts[0].iov_len = size_t(kHeaderSize);
    parts[1].iov_base = const_cast<char *>(data);
    parts[1].iov_len = size_t(length);
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // Never blocks; an error here shows again in the queued write that
    // follows, which reports it.
    const ssize_t sent = ::sendmsg(m_socket.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent > 0 ? qint32(sent) : 0;
}

void QMsgSocket::connectTo(const QByteArray &host, qint32 port)
{
    if (m_state != Connecting)
        setState(Connecting);
    // A new attempt supersedes a resolution or connect still under way.
    const quint64 generation = ++m_generation;
    boost::system::error_code ignored;
    if (m_socket.is_open())
        m_socket.close(ignored);
    m_resolver.cancel();
    m_readPending = false;
    m_writeIdle = true;
    m_reader.reset();

    const std::string hostText = host.trimmed().toStdString();
    const std::string portText = std::to_string(quint16(port));
    QIfHolder<QMsgSocket> self(this);
    m_resolver.async_resolve(hostText, portText,
        [self, generation](const boost::system::error_code &ec, Endpoints endpoints) {
            QMsgSocket *s = self.get();
            if (generation != s->m_generation || s->m_state != Connecting)
                return;
            if (ec) {
                s->handleError(ec);
                return;
            }
            if (endpoints.empty()) {
                s->handleError(boost::asio::error::host_not_found);
                return;
            }
            s->connectNext(endpoints, endpoints.begin(), generation);
        });
}

void QMsgSocket::connectNext(Endpoints endpoints, Endpoints::iterator it, quint64 generation)
{
    QIfHolder<QMsgSocket> self(this);
    const tcp::endpoint endpoint = *it;
    m_socket.async_connect(
        endpoint, [self, generation, endpoints, it](const boost::system::error_code &ec) {
            QMsgSocket *s = self.get();
            if (generation != s->m_generation || s->m_state != Connecting)
                return;
            if (!ec) {
                s->setReceiveBufferSize(kClientReceiveBuffer);
                if (s->m_state == Failed)
                    return;
                s->setNoDelay();
                s->setState(Connected);
                // Frames written while connecting go out now.
                s->startWriting();
                s->startReading();
                return;
            }
            auto next = std::next(it);
            if (next != endpoints.end()) {
                boost::system::error_code ignored;
                s->m_socket.close(ignored);
                s->connectNext(endpoints, next, generation);
                return;
            }
            s->handleError(ec);
        });
}

void QMsgSocket::setNoDelay()
{
    // Frames are batched in the send buffer already; Nagle's algorithm would
    // only hold small answers back until the peer's delayed acknowledgement.
    boost::system::error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
}

void QMsgSocket::startAccepted()
{
    setNoDelay();
    if (m_state != Connected)
        setState(Connected);
    startWriting();
    startReading();
}

void QMsgSocket::setReadEnabled(bool enabled)
{
    if (m_readEnabled == enabled)
        return;
    m_readEnabled = enabled;
    if (!enabled) {
        // The read under way still completes and delivers its frame.
        m_drainOne = m_readPending && !m_delivering;
        return;
    }
    m_drainOne = false;
    if (m_readPending || m_delivering || m_resumePosted)
        return;
    // Resume from the I/O service rather than inside the caller, so that
    // frames already received do not reach the observer re-entrantly.
    m_resumePosted = true;
    QIfHolder<QMsgSocket> self(this);
    const quint64 generation = m_generation;
    boost::asio::post(m_io, [self, generation] {
        QMsgSocket *s = self.get();
        s->m_resumePosted = false;
        if (generation == s->m_generation)
            s->startReading();
    });
}

namespace {

// The system's connection statistics as far as the count of acknowledged
// bytes (Linux 4.1 on): the C library's record stops before it, and the
// system's record only ever grows at its end.
struct TcpInfoToBytesAcked
{
    tcp_info base;
    quint64 pacingRate;
    quint64 maxPacingRate;
    quint64 bytesAcked;
};
static_assert(offsetof(TcpInfoToBytesAcked, bytesAcked) == 120, "the system's layout");

} // namespace

qint64 QMsgSocket::deliveredBytes()
{
    if (!m_socket.is_open())
        return 0;
    TcpInfoToBytesAcked info = {};
    socklen_t length = sizeof info;
    if (::getsockopt(m_socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < socklen_t(sizeof info))
        return -1;
    return qint64(info.bytesAcked);
}

void QMsgSocket::abort(const QString &reason)
{
    if (m_state == Closed || m_state == Failed)
        return;
    m_errorText = reason;
    boost::system::error_code ignored;
    m_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    close();
}

void QMsgSocket::setWriteBufferObserver(IfWriteBufferObserver *observer)
{
    m_writeObserver = observer;
}

void QMsgSocket::shutdown()
{
    if (!m_socket.is_open()) {
        m_observer = nullptr;
        return;
    }
    boost::system::error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_both, ec);
    if (ec)
        handleError(ec);
    close();
}

void QMsgSocket::close()
{
    m_writeObserver = nullptr;
    m_resolver.cancel();
    boost::system::error_code ec;
    m_socket.close(ec);
    // Pending operations end as aborted; their completions see the new
    // generation and change nothing.
    ++m_generation;
    m_readPending = false;
    m_drainOne = false;
    m_writeIdle = true;
    m_reader.reset();
    if (m_state != Failed) {
        if (ec)
            handleError(ec);
        else if (m_state != Closed)
            setState(Closed);
    }
    m_observer = nullptr;
}

QString QMsgSocket::closeReason() const
{
    if (!m_peerClose.isEmpty())
        return m_peerClose;
    if (!m_errorText.isEmpty())
        return m_errorText;
    return m_state == Closed || m_state == Failed ? QStringLiteral("closed by this side")
                                                  : QString();
}

void QMsgSocket::setReceiveLimit(quint32 bytes)
{
    m_reader.setMaxLength(bytes);
}

void QMsgSocket::setState(qint32 state)
{
    m_state = state;
    if (m_observer) {
        const auto self = qIfKeepAlive(this);
        m_observer->onStateChanged(m_id, state);
    }
}

void QMsgSocket::handleError(const boost::system::error_code &error)
{
    if (m_state == Closed)
        return;
    m_errorCode = error.value();
    m_errorText = QString::fromLocal8Bit(error.message().c_str());
    if (error == boost::asio::error::eof)
        m_peerClose = QStringLiteral("the peer closed the connection");
    else if (error == boost::asio::error::connection_reset)
        m_peerClose = QStringLiteral("the peer reset the connection");
    if (m_state != Failed)
        setState(Failed);
}

void QMsgSocket::startReading()
{
    if (m_readPending || m_delivering || !canRead())
        return;
    if (!deliverBuffered() || !canRead())
        return;
    readSome();
}

void QMsgSocket::refuseOversize()
{
    // The owner learns from the error text why the connection went.
    quint32 type = 0;
    quint32 length = 0;
    m_reader.peekHeader(type, length);
    if (type > IfMsgSocket::kMaxFrameType)
        m_errorText = QStringLiteral("Frame type %1 is over the limit of %2")
                          .arg(type)
                          .arg(IfMsgSocket::kMaxFrameType);
    else
        m_errorText = QStringLiteral("Frame of %1 bytes is over the limit of %2 bytes")
                          .arg(length)
                          .arg(m_reader.maxLength());
    close();
}

// Inline: the delivery loop below calls it for every frame of a read.
Q_ALWAYS_INLINE QMsgFrameReader::Result QMsgSocket::deliverOne()
{
    QMsgFrameReader::Frame frame;
    const QMsgFrameReader::Result result = m_reader.next(frame);
    if (Q_UNLIKELY(result == QMsgFrameReader::Result::Oversize))
        refuseOversize();
    else if (result == QMsgFrameReader::Result::Frame && m_observer)
        m_observer->onData(m_id, frame.type, frame.data, frame.length);
    return result;
}

bool QMsgSocket::deliverBuffered(bool *any)
{
    const auto self = qIfKeepAlive(this);
    m_delivering = true;
    bool ok = true;
    while (canRead()) {
        const QMsgFrameReader::Result result = deliverOne();
        if (result != QMsgFrameReader::Result::Frame) {
            ok = result != QMsgFrameReader::Result::Oversize;
            break;
        }
        if (any)
            *any = true;
        // What this frame queued on the network scheduler (a finished
        // command's answer) runs before the next frame is handled, while
        // what it touched is still in the cache; a burst of frames would
        // otherwise be walked twice. A task that switches reading off or
        // closes the socket ends the delivery at the check above.
        if (m_tasks.mayHaveQueued())
            m_tasks.runQueued();
    }
    m_delivering = false;
    return ok;
}

void QMsgSocket::continueReading()
{
    if (m_readPending || m_delivering || !canRead())
        return;
    bool delivered = false;
    if (!deliverBuffered(&delivered) || !canRead())
        return;
    if (!delivered) {
        readSome();
        return;
    }
    // The frames just delivered have usually queued their answers on the
    // network scheduler (a finished command's response): those run now and
    // go out without another turn of the I/O service, and the next read
    // follows them. While they run the read counts as under way, as it would
    // if started here, so that a task that switches reading off lets one
    // more frame through, as it does while a read is pending.
    m_readPending = true;
    QIfHolder<QMsgSocket> self(this);
    const quint64 generation = m_generation;
    m_tasks.runQueued();
    // A task may have closed the connection or started a new one.
    if (generation != m_generation)
        return;
    if (m_socket.is_open() && m_state == Connected && (m_readEnabled || m_drainOne))
        readSome();
    else
        m_readPending = false;
}

void QMsgSocket::readSome()
{
    const QMsgFrameReader::Space space = m_reader.prepare();
    m_readPending = true;
    QIfHolder<QMsgSocket> self(this);
    const quint64 generation = m_generation;
    m_socket.async_read_some(boost::asio::buffer(space.data, space.size),
        [self, generation](const boost::system::error_code &ec, size_t n) {
            QMsgSocket *s = self.get();
            if (generation != s->m_generation)
                return;
            s->m_readPending = false;
            if (ec) {
                s->handleError(ec);
                return;
            }
            s->m_reader.commit(n);
            if (s->m_drainOne && !s->m_readEnabled) {
                // Reading was switched off while this read was under way:
                // its frame is still delivered, nothing after it.
                s->m_delivering = true;
                const QMsgFrameReader::Result result = s->deliverOne();
                s->m_delivering = false;
                if (result == QMsgFrameReader::Result::Oversize || generation != s->m_generation)
                    return;
                if (result == QMsgFrameReader::Result::Frame)
                    s->m_drainOne = false;
                else if (s->m_socket.is_open() && s->m_state == Connected)
                    s->readSome();
                return;
            }
            s->continueReading();
        });
}

void QMsgSocket::startWriting()
{
    if (m_send.chunkSize() <= 0 || !m_socket.is_open() || !m_writeIdle || m_state != Connected)
        return;
    m_writeIdle = false;
    QIfHolder<QMsgSocket> self(this);
    const quint64 generation = m_generation;
    boost::asio::async_write(m_socket,
        boost::asio::buffer(m_send.chunkData(), size_t(m_send.chunkSize())),
        [self, generation](const boost::system::error_code &ec, size_t n) {
            QMsgSocket *s = self.get();
            if (generation != s->m_generation)
                return;
            if (ec) {
                // The write stays "in flight", so nothing more is sent.
                s->handleError(ec);
                return;
            }
            s->m_send.consume(qint32(n));
            if (s->m_writeObserver && s->m_bufferFull && s->m_send.pending() == 0) {
                s->m_bufferFull = false;
                const auto ref = qIfKeepAlive(s);
                s->m_writeObserver->onWriteBufferEmpty(s->m_id);
            }
            s->m_writeIdle = true;
            s->startWriting();
        });
}
