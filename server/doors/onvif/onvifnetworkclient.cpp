#include "server/doors/onvif/onvifnetworkclient.h"

#include "server/doors/onvif/onvifhttpreply.h"

#include "core/ifapplog.h"
#include "core/tsanannotations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QTcpSocket>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const QString kClientSource = QStringLiteral("OnvifDoorController");
const QString kClientCategory = QStringLiteral("Core");
const QString kCanceled = QStringLiteral("Operation canceled");

// One synchronous request: the caller waits on it, the worker fills it.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QOnvifReply reply;
};
} // namespace

// One request handed from the door thread to the worker.
struct QOnvifRequest
{
    QUrl url;
    QByteArray body;
    QString channel; // asynchronous posts: the connection they go on
    QString tag;
    bool timed = false;
    QOnvifNetworkClient::Done done;
    bool shutdown = false; // the last request: drops the connections, then done
};

namespace {

// The request head and body as one block, written at once.
QByteArray requestBytes(const QUrl &url, const QByteArray &body)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    if (port != 80)
        host += ':' + QByteArray::number(port);
    QByteArray bytes;
    bytes.reserve(160 + path.size() + host.size() + body.size());
    bytes += "POST " + path + " HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    bytes += body;
    return bytes;
}

} // namespace

// One HTTP connection carrying one request at a time; it reconnects when the
// peer closed it or the next request goes to another host or port. Lives on
// the worker's thread.
class QOnvifConnection : public QObject
{
public:
    QOnvifConnection(IfAppLog *appLog, int timeoutMs, QObject *parent)
        : QObject(parent)
        , m_log(appLog)
        , m_timeoutMs(timeoutMs)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_active)
                return;
            log(QStringLiteral("Network timeout!"));
            fail(kCanceled);
        });
    }
    ~QOnvifConnection() override { dropSocket(); }

    // A request still out ends first, failed.
    void send(QOnvifRequest request)
    {
        if (m_active)
            fail(kCanceled);
        m_request = std::move(request);
        m_active = true;
        m_retried = false;
        m_reader.reset();
        const QString host = m_request.url.host();
        const quint16 port = quint16(m_request.url.port(80));
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && host == m_host
            && port == m_port && m_socket->bytesAvailable() == 0) {
            m_reused = true;
            write();
        } else {
            m_host = host;
            m_port = port;
            reconnect();
        }
        if (m_request.timed)
            m_timer.start(m_timeoutMs);
    }

private:
    void reconnect()
    {
        dropSocket();
        m_reused = false;
        auto *socket = new QTcpSocket(this);
        m_socket = socket;
        connect(socket, &QTcpSocket::connected, this, [this, socket] {
            if (socket != m_socket)
                return;
            // Small requests and replies go out at once.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (m_active)
                write();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == m_socket)
                readReply();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_socket)
                closed();
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket == m_socket)
                closed();
        });
        socket->connectToHost(m_host, m_port);
    }

    void dropSocket()
    {
        if (!m_socket)
            return;
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    void write() { m_socket->write(requestBytes(m_request.url, m_request.body)); }

    void readReply()
    {
        const QByteArray bytes = m_socket->readAll();
        if (!m_active) {
            dropSocket(); // bytes nobody asked for: the connection is not reused
            return;
        }
        switch (m_reader.feed(bytes)) {
        case QOnvifHttpReplyReader::State::Reading:
            return;
        case QOnvifHttpReplyReader::State::Done:
            succeed();
            return;
        case QOnvifHttpReplyReader::State::Failed:
            fail(m_reader.error());
            return;
        }
    }

    void closed()
    {
        if (!m_active) {
            dropSocket();
            return;
        }
        const QString socketError = m_socket->errorString();
        if (m_reused && !m_reader.started() && !m_retried) {
            // The peer closed the idle connection as the request went out:
            // once more on a fresh one.
            m_retried = true;
            reconnect();
            return;
        }
        if (m_reader.started() && m_reader.finish() == QOnvifHttpReplyReader::State::Done) {
            succeed();
            return;
        }
        fail(m_reader.started() ? m_reader.error() : socketError);
    }

    void succeed()
    {
        QOnvifReply reply;
        reply.status = m_reader.status();
        reply.body = m_reader.takeBody();
        if (reply.status >= 400) {
            reply.failed = true;
            reply.errorString
                = QStringLiteral("Error transferring %1 - server replied: %2")
                      .arg(m_request.url.toDisplayString(), QString::fromLatin1(m_reader.reason()));
        }
        // Bytes beyond the reply were asked for by nobody: the connection is
        // not reused.
        if (!m_reader.keepAlive() || m_reader.leftover() > 0
            || (m_socket && m_socket->bytesAvailable() > 0))
            dropSocket();
        complete(std::move(reply));
    }

    void fail(const QString &error)
    {
        dropSocket();
        QOnvifReply reply;
        reply.failed = true;
        reply.errorString = error;
        complete(std::move(reply));
    }

    void complete(QOnvifReply reply)
    {
        m_timer.stop();
        m_active = false;
        QOnvifRequest request = std::move(m_request);
        m_request = QOnvifRequest();
        reply.controller = request.tag;
        if (reply.failed && request.timed)
            log(reply.errorString);
        request.done(std::move(reply));
    }

    void log(const QString &text)
    {
        if (m_log)
            m_log->log(text, kClientSource, kClientCategory);
    }

    IfAppLog *m_log;
    const int m_timeoutMs;
    QTimer m_timer;
    QTcpSocket *m_socket = nullptr; // a child
    QString m_host;
    quint16 m_port = 0;
    QOnvifRequest m_request;
    bool m_active = false;
    bool m_reused = false; // the request went out on a connection kept from before
    bool m_retried = false;
    QOnvifHttpReplyReader m_reader;
};

// Lives on the client's thread. Requests reach it through a queue under a
// standard mutex (which ThreadSanitizer sees); a posted event only wakes it.
class QOnvifNetworkClient::Worker : public QObject
{
public:
    static constexpr QEvent::Type kWake = QEvent::User;

    Worker(IfAppLog *log, int timeoutMs)
        : m_log(log)
        , m_timeoutMs(timeoutMs)
    { }

    // Any thread.
    void enqueue(QOnvifRequest request)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(request));
        }
        auto *wake = new QEvent(kWake);
        qTsanRelease(wake);
        QCoreApplication::postEvent(this, wake);
    }

protected:
    bool event(QEvent *event) override
    {
        qTsanAcquire(event); // a wake-up is posted from the door thread
        if (event->type() != kWake)
            return QObject::event(event);
        std::vector<QOnvifRequest> requests;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            requests.swap(m_queue);
        }
        for (QOnvifRequest &request : requests) {
            if (request.shutdown) {
                // Requests still out go without their completion.
                qDeleteAll(m_connections);
                m_connections.clear();
                request.done(QOnvifReply());
            } else {
                start(std::move(request));
            }
        }
        return true;
    }

private:
    void start(QOnvifRequest request)
    {
        const QString key = request.timed
            ? QStringLiteral("command %1:%2").arg(request.url.host()).arg(request.url.port(80))
            : QStringLiteral("channel ") + request.channel;
        QOnvifConnection *&connection = m_connections[key];
        if (!connection)
            connection = new QOnvifConnection(m_log, m_timeoutMs, this);
        connection->send(std::move(request));
    }

    IfAppLog *m_log;
    const int m_timeoutMs;
    QHash<QString, QOnvifConnection *> m_connections; // children
    std::mutex m_mutex;
    std::vector<QOnvifRequest> m_queue;
};

QOnvifNetworkClient::QOnvifNetworkClient(IfAppLog *log, int timeoutMs)
    : m_worker(new Worker(log, timeoutMs))
{
    m_thread.setObjectName(QStringLiteral("OnvifNetwork"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

QOnvifNetworkClient::~QOnvifNetworkClient()
{
    // The connections go on their thread, then the thread ends; the worker
    // itself goes once it has.
    auto waiter = std::make_shared<Waiter>();
    QOnvifRequest last;
    last.shutdown = true;
    last.done = [waiter](QOnvifReply &&) {
        std::lock_guard<std::mutex> lock(waiter->mutex);
        waiter->finished = true;
        waiter->done.notify_all();
    };
    m_worker->enqueue(std::move(last));
    {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        waiter->done.wait(lock, [&] { return waiter->finished; });
    }
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QOnvifReply QOnvifNetworkClient::post(const QUrl &url, const QByteArray &body)
{
    auto waiter = std::make_shared<Waiter>();
    m_worker->enqueue({url, body, QString(), QString(), true,
        [waiter](QOnvifReply &&reply) {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->reply = std::move(reply);
            waiter->finished = true;
            waiter->done.notify_all();
        },
        false});
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    // Taken out, so that the worker's last reference to the waiter frees no
    // reply data that this thread has read.
    return std::move(waiter->reply);
}

void QOnvifNetworkClient::postAsync(
    const QUrl &url, const QByteArray &body, const QString &channel, const QString &tag, Done done)
{
    m_worker->enqueue({url, body, channel, tag, false, std::move(done), false});
}
