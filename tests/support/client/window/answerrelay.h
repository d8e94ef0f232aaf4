#pragma once

// A peer between a console and the server on loopback: it passes every byte
// both ways, and while it holds, keeps what the server sends until it is
// let go, so that the console waits for its answers as for a slow server.
// A side that closes closes the other; what was held then goes with it.
// The relay runs in a thread of its own, so that a console that blocks its
// own thread on an answer still gets it.

#include <QThread>

#include <atomic>
#include <memory>

class QObject;

namespace tolmarc::test {

class AnswerRelay
{
public:
    AnswerRelay();
    ~AnswerRelay();
    AnswerRelay(const AnswerRelay &) = delete;
    AnswerRelay &operator=(const AnswerRelay &) = delete;

    // The port that consoles connect to, 0 when it does not listen.
    quint16 port() const { return m_port; }
    // The server's port that the next connection is passed to.
    void setTarget(quint16 port) { m_target = port; }
    // Holding keeps the server's bytes; letting go sends what was kept.
    void setHolding(bool holding);
    bool isHolding() const { return m_holding; }

private:
    struct Links;
    QThread m_thread;
    QObject *m_context = nullptr;
    std::unique_ptr<Links> m_links;
    quint16 m_port = 0;
    std::atomic<quint16> m_target {0};
    std::atomic<bool> m_holding {false};
};

} // namespace tolmarc::test
