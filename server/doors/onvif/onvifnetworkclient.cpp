#include "server/doors/onvif/onvifnetworkclient.h"

#include "core/ifapplog.h"
#include "core/tsanannotations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const QString kSource = QStringLiteral("OnvifDoorController");
const QString kCategory = QStringLiteral("Core");
const char kTag[] = "accessController";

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
    QString controller;
    bool timed = false;
    QOnvifNetworkClient::Done done;
    bool shutdown = false; // the last request: drops the network manager, then done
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

private:
    // Replies still running go without their completion.
    void shutdown()
    {
        for (const Pending &pending : qAsConst(m_pending))
            delete pending.timer;
        m_pending.clear();
        delete m_network;
        m_network = nullptr;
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
                shutdown();
                request.done(QOnvifReply());
            } else {
                start(std::move(request));
            }
        }
        return true;
    }

private:
    // What a running reply still needs. No connection is made on a reply
    // itself: Qt's network thread may clean up a reply's connections, and
    // what a connection held would then go on that thread.
    struct Pending
    {
        Done done;
        bool timed = false;
        QTimer *timer = nullptr; // a child of the worker
    };

    void start(QOnvifRequest request)
    {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            connect(m_network, &QNetworkAccessManager::finished, this, &Worker::finished);
        }
        QNetworkRequest http(request.url);
        http.setHeader(
            QNetworkRequest::ContentLengthHeader, QByteArray::number(request.body.size()));
        http.setHeader(QNetworkRequest::ContentTypeHeader,
            QByteArrayLiteral("application/soap+xml; charset=utf-8"));
        QNetworkReply *reply = m_network->post(http, request.body);
        if (!request.controller.isEmpty())
            reply->setProperty(kTag, request.controller);
        Pending pending;
        pending.done = std::move(request.done);
        pending.timed = request.timed;
        if (request.timed) {
            pending.timer = new QTimer(this);
            pending.timer->setSingleShot(true);
            connect(pending.timer, &QTimer::timeout, this, [this, reply] {
                if (m_pending.contains(reply) && reply->isRunning()) {
                    log(QStringLiteral("Network timeout!"));
                    reply->abort(); // finishes the reply at once
                }
            });
            pending.timer->start(m_timeoutMs);
        }
        m_pending.insert(reply, std::move(pending));
    }

    void finished(QNetworkReply *reply)
    {
        reply->deleteLater();
        const auto found = m_pending.find(reply);
        if (found == m_pending.end())
            return;
        Pending pending = std::move(found.value());
        m_pending.erase(found);
        if (pending.timer)
            pending.timer->deleteLater(); // its timeout may be what finished the reply
        QOnvifReply result;
        result.failed = reply->error() != QNetworkReply::NoError;
        result.errorString = reply->errorString();
        if (result.failed && pending.timed)
            log(result.errorString);
        result.body = reply->readAll();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.controller = reply->property(kTag).toString();
        pending.done(std::move(result));
    }

    void log(const QString &text)
    {
        if (m_log)
            m_log->log(text, kSource, kCategory);
    }

    IfAppLog *m_log;
    const int m_timeoutMs;
    QNetworkAccessManager *m_network = nullptr; // a child, made on the worker's thread
    QHash<QNetworkReply *, Pending> m_pending;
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
    // The network manager and its replies go on their thread, then the
    // thread ends; the worker itself goes once it has.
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
    m_worker->enqueue({url, body, QString(), true,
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
    const QUrl &url, const QByteArray &body, const QString &controller, Done done)
{
    m_worker->enqueue({url, body, controller, false, std::move(done), false});
}
