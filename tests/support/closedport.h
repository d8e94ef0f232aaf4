#pragma once

// A loopback port that refuses every connection for as long as the object
// lives. A port taken from a listener that was closed again may meanwhile go
// to a listener of another test running in parallel; this one stays bound
// (never listening), so that no other socket of the machine is given it.

#include <list>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolmarc::test {

class ClosedPort
{
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be bound.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A closed port that stays so until the test program ends.
inline int heldClosedPort()
{
    static std::list<ClosedPort> held;
    return held.emplace_back().port();
}

} // namespace tolmarc::test
