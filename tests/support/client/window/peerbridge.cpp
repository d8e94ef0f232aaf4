/*
 * Relays what arrives on a console object to a peer over one command socket, and publishes the
 * peer's messages on that object. An item travels from the served object's handler to
 * Link::forward on the calling thread, then as a task to the network thread, where the socket is
 * used; messages come back through onMessage. The scheduler pointer is shared under a mutex, the
 * state and the counter as atomics. The object has to be set before the plug-in is added, and
 * detached before the plug-in is removed.
 */
#include "tests/support/client/window/peerbridge.h"

#include "tests/support/media/servedobject.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/iftask.h"
#include "framework/ifcmdsocket.h"
#include "framework/ifmsgsocket.h"
#include "framework/ifnetwork.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace tolmarc::test {

// The network side: a network plug-in with one command socket to the peer.
class PeerBridge::Link final : public IfNetworkPlugin, public IfCmdSocketObserver
{
public:
    Link(quint16 port, const QString &peerPath)
        : m_port(port)
        , m_peerPath(peerPath)
    { }

    // IfNetworkPlugin, on the network thread.
    const char *name() override { return "PeerBridge"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *) override
    {
        IfCmdSocket *socket = nullptr;
        // Without a socket the state becomes Failed, so waitConnected ends early instead of
        // running to its deadline.
        if (!sockets || !sockets->createCmdSocket(1, this, &socket, false) || !socket) {
            m_state = IfMsgSocket::Failed;
            return;
        }
        m_socket = QIfHolder<IfCmdSocket>::adopt(socket);
        m_socket->connectTo(QByteArrayLiteral("127.0.0.1"), m_port);
        // The scheduler is published after the socket exists; until then, and after a failed init,
        // forward finds null and finishes items at once.
        QMutexLocker lock(&m_mutex);
        m_scheduler = scheduler;
    }
    void connect() override { }
    void disconnect() override { }
    void exit() override
    {
        {
            // Cleared before the socket closes: later items are refused in forward itself, and
            // tasks already queued find m_socket null and finish their items there.
            QMutexLocker lock(&m_mutex);
            m_scheduler = nullptr;
        }
        if (m_socket)
            m_socket->close();
        m_socket = nullptr;
    }

    // IfCmdSocketObserver, on the network thread.
    void onCommand(qint32, const QString &, IfCmd *command) override
    {
        if (command)
            command->finish(QCmdResult::Unrecognized);
    }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &, IfMsg *message) override
    {
        if (m_object && message)
            m_object->publish(message);
    }
    void onStateChanged(qint32, qint32 state) override { m_state = state; }

    // From any thread: hands the command or message to the peer on the
    // network thread; a command fails with 10 when the link is gone.
    void forward(IfMsgBase *item)
    {
        // The task copies this holder, so the item stays referenced until the task has run.
        QIfHolder<IfMsgBase> held(item);
        IfTaskScheduler *scheduler = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            scheduler = m_scheduler;
        }
        // Counted before the checks, so an item that then ends with NoDestination is included.
        ++m_forwarded;
        if (!scheduler) {
            item->finish(QCmdResult::NoDestination);
            return;
        }
        scheduler->execute(functionTask([this, held] {
            // Checked on the network thread again, because the connection can go between posting
            // the task and running it.
            if (!m_socket || m_state != IfMsgSocket::Connected) {
                held->finish(QCmdResult::NoDestination);
                return;
            }
            if (held->isCommand()) {
                if (QIfHolder<IfCmd> command = held.query<IfCmd>())
                    m_socket->sendCommand(m_peerPath, command.get());
            } else if (QIfHolder<IfMsg> message = held.query<IfMsg>()) {
                m_socket->sendMessage(m_peerPath, message.get());
            }
        }).get());
    }

    const quint16 m_port;
    const QString m_peerPath;
    ServedObject *m_object = nullptr; // set before the plug-in is added
    // Written on the network thread by init and onStateChanged and polled by waitConnected on the
    // caller's thread, hence atomic.
    std::atomic<qint32> m_state {IfMsgSocket::Idle};
    std::atomic<int> m_forwarded {0};

private:
    QMutex m_mutex;
    IfTaskScheduler *m_scheduler = nullptr;
    QIfHolder<IfCmdSocket> m_socket; // network thread only
};

PeerBridge::PeerBridge(IfApp *app, const QString &path, quint16 port, const QString &peerPath)
    : m_app(app)
    , m_link(std::make_unique<Link>(port, peerPath.isEmpty() ? path : peerPath))
{
    // The handler keeps a raw pointer, so the link must outlive the object. The member order in
    // the class gives that: m_object is declared after m_link and is destroyed first.
    Link *link = m_link.get();
    m_object = std::make_unique<ServedObject>(
        app, path, [link](IfMsgBase *item) { link->forward(item); });
    m_link->m_object = m_object.get();
    if (IfNetworkManager *network = app ? app->networkManager() : nullptr)
        network->addPlugin(m_link.get());
}

PeerBridge::~PeerBridge()
{
    // The object first, so that nothing more is forwarded; then the link
    // leaves the network thread, which waits until its exit has run.
    m_object->detach();
    if (IfNetworkManager *network = m_app ? m_app->networkManager() : nullptr)
        network->removePlugin(m_link.get());
    m_link->m_object = nullptr;
}

bool PeerBridge::waitConnected(int timeoutMs)
{
    // Either final state ends the wait; the second check then turns Failed, or a connection lost
    // meanwhile, into false.
    return waitFor(
               [this] {
                   return m_link->m_state == IfMsgSocket::Connected
                       || m_link->m_state == IfMsgSocket::Failed;
               },
               timeoutMs)
        && isConnected();
}

bool PeerBridge::isConnected() const
{
    return m_link->m_state == IfMsgSocket::Connected;
}

int PeerBridge::forwarded() const
{
    return m_link->m_forwarded;
}

ServedObject &PeerBridge::object()
{
    return *m_object;
}

} // namespace tolmarc::test
