/*
 * Pairs each accepted loopback connection with an outgoing one and copies bytes between the two in
 * signal handlers. The handlers use m_context as receiver, an object that lives in the relay's
 * thread, so sockets and buffers need no lock. The constructor, setHolding and the destructor
 * queue their work there and block until it is done, so they must be called from another thread.
 * Atomics carry the target port and the holding state across.
 */
#include "tests/support/client/window/answerrelay.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace tolmarc::test {

// The listener and the connections, touched only in the relay's thread.
struct AnswerRelay::Links
{
    struct Pair
    {
        // Turns null when its socket is deleted, while the pair stays listed until the relay goes,
        // so the handlers and flush test it first.
        QPointer<QTcpSocket> console;
        QPointer<QTcpSocket> server;
        QByteArray held;
    };
    std::unique_ptr<QTcpServer> listener;
    // The handlers keep raw pointers to a pair; unique_ptr leaves its address unchanged when the
    // vector grows.
    std::vector<std::unique_ptr<Pair>> pairs;

    void flush(bool holding)
    {
        for (const auto &pair : pairs)
            if (!holding && pair->console && !pair->held.isEmpty()) {
                pair->console->write(pair->held);
                pair->held.clear();
            }
    }
};

AnswerRelay::AnswerRelay()
    : m_links(std::make_unique<Links>())
{
    m_thread.setObjectName(QStringLiteral("AnswerRelay"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    Links *links = m_links.get();
    QMetaObject::invokeMethod(
        m_context,
        [this, links] {
            links->listener = std::make_unique<QTcpServer>();
            if (!links->listener->listen(QHostAddress::LocalHost, 0))
                return;
            // The system chose this port, as listen was given 0. The constructor is blocked until
            // this has run, so port() is settled once it returns.
            m_port = links->listener->serverPort();
            QObject::connect(
                links->listener.get(), &QTcpServer::newConnection, m_context, [this, links] {
                    while (QTcpSocket *console = links->listener->nextPendingConnection()) {
                        auto pair = std::make_unique<Links::Pair>();
                        Links::Pair *at = pair.get();
                        at->console = console;
                        at->server = new QTcpSocket(console);
                        QObject::connect(console, &QTcpSocket::readyRead, m_context, [at] {
                            if (at->console && at->server)
                                at->server->write(at->console->readAll());
                        });
                        QObject::connect(at->server, &QTcpSocket::readyRead, m_context, [this, at] {
                            if (!at->server || !at->console)
                                return;
                            // Appending first keeps the order: with "ab" still kept and "cd"
                            // arriving just after m_holding turned false, one write sends "abcd".
                            at->held += at->server->readAll();
                            if (!m_holding) {
                                at->console->write(at->held);
                                at->held.clear();
                            }
                        });
                        // The server gone: what it sent before is passed on
                        // unless it is held, then the console is cut off.
                        QObject::connect(
                            at->server, &QTcpSocket::disconnected, m_context, [this, at] {
                                if (!at->console)
                                    return;
                                if (!m_holding && !at->held.isEmpty())
                                    at->console->write(at->held);
                                at->held.clear();
                                at->console->disconnectFromHost();
                            });
                        // A refused connection reports an error but never a disconnect, so the
                        // console is cut off here as well.
                        QObject::connect(at->server, &QTcpSocket::errorOccurred, m_context, [at] {
                            if (at->console)
                                at->console->disconnectFromHost();
                        });
                        QObject::connect(console, &QTcpSocket::disconnected, m_context, [at] {
                            if (at->server)
                                at->server->disconnectFromHost();
                            if (at->console)
                                at->console->deleteLater();
                        });
                        at->server->connectToHost(QHostAddress::LocalHost, m_target);
                        links->pairs.push_back(std::move(pair));
                    }
                });
        },
        Qt::BlockingQueuedConnection);
}

AnswerRelay::~AnswerRelay()
{
    Links *links = m_links.get();
    QMetaObject::invokeMethod(
        m_context,
        [links] {
            // The sockets go before the pairs, since their handlers point into them, and in the
            // thread that they belong to. Deleting a console deletes its child, the server socket.
            for (const auto &pair : links->pairs)
                delete pair->console.data();
            links->pairs.clear();
            links->listener.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing runs in it any more.
    delete m_context;
}

void AnswerRelay::setHolding(bool holding)
{
    // Set before flush is queued, so bytes that arrive in between follow the new state. When
    // holding starts, flush writes nothing, but the blocking call still waits out a handler that
    // had read the old value.
    m_holding = holding;
    Links *links = m_links.get();
    QMetaObject::invokeMethod(
        m_context, [links, holding] { links->flush(holding); }, Qt::BlockingQueuedConnection);
}

} // namespace tolmarc::test
