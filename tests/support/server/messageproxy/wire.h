#pragma once

// Plain blocking POSIX sockets for the proxy tests: a client or a recorder
// that speaks raw frames (int32 type, int32 length, body; little-endian),
// independent of the framework's sockets. Every read waits at most a few
// seconds, so that a missing frame fails the test instead of hanging it.

#include <QByteArray>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace wire {

struct Frame
{
    qint32 type = 0;
    QByteArray body;
};

class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    { }
    ~Socket() { close(); }
    Socket(Socket &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Socket &operator=(Socket &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    static Socket connectTo(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return Socket();
        }
        return Socket(fd);
    }

    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // A small receive buffer, so that a reader that does not read is slow at once.
    void setReceiveBuffer(int bytes)
    {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    bool sendAll(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    // One write per frame, so that no header waits for its body.
    bool send(qint32 type, const QByteArray &body)
    {
        QByteArray frame(8 + body.size(), Qt::Uninitialized);
        qToLittleEndian<qint32>(type, frame.data());
        qToLittleEndian<qint32>(body.size(), frame.data() + 4);
        std::memcpy(frame.data() + 8, body.constData(), size_t(body.size()));
        return sendAll(frame.constData(), frame.size());
    }

    // Exactly n bytes; false on end, error or when nothing came for timeoutMs.
    bool readExact(char *data, qint64 n, int timeoutMs)
    {
        while (n > 0) {
            pollfd p {m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t got = ::recv(m_fd, data, size_t(n), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            data += got;
            n -= got;
        }
        return true;
    }
    std::optional<Frame> read(int timeoutMs = 10000)
    {
        char header[8];
        if (!readExact(header, 8, timeoutMs))
            return std::nullopt;
        Frame frame;
        frame.type = qFromLittleEndian<qint32>(header);
        const qint32 length = qFromLittleEndian<qint32>(header + 4);
        if (length < 0)
            return std::nullopt;
        frame.body.resize(length);
        if (!readExact(frame.body.data(), length, timeoutMs))
            return std::nullopt;
        return frame;
    }
    // True when the peer ended the connection (within timeoutMs), skipping
    // whatever frames still came.
    bool waitForEnd(int timeoutMs = 10000)
    {
        char buffer[65536];
        for (;;) {
            pollfd p {m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return true;
        }
    }

    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int m_fd = -1;
};

// A listening socket on 127.0.0.1 and a free port.
class Listener
{
public:
    explicit Listener(int backlog = 8)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Socket::loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, backlog);
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    quint16 port() const { return m_port; }
    // The next connection, or a closed socket when none came in time.
    Socket accept(int timeoutMs = 10000, int receiveBuffer = 0)
    {
        pollfd p {m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return Socket();
        Socket socket(::accept(m_fd, nullptr, nullptr));
        if (receiveBuffer > 0)
            socket.setReceiveBuffer(receiveBuffer);
        return socket;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace wire
