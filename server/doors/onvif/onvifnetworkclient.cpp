#include "server/doors/onvif/onvifnetworkclient.h"

#include "core/ifapplog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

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

class QOnvifNetworkClient::Worker : public QObject
{
public:
    Worker(IfAppLog *log, int timeoutMs)
        : m_log(log)
        , m_timeoutMs(timeoutMs)
    { }

    // On the worker's thread.
    void start(
        const QUrl &url, const QByteArray &body, const QString &controller, bool timed, Done done)
    {
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(body.size()));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
            QByteArrayLiteral("application/soap+xml; charset=utf-8"));
        QNetworkReply *reply = m_network->post(request, body);
        if (!controller.isEmpty())
            reply->setProperty(kTag, controller);
        if (timed) {
            auto *timer = new QTimer(reply);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, reply, [this, reply] {
                if (reply->isRunning()) {
                    log(QStringLiteral("Network timeout!"));
                    reply->abort();
                }
            });
            timer->start(m_timeoutMs);
        }
        connect(reply, &QNetworkReply::finished, this, [this, reply, timed, done] {
            QOnvifReply result;
            result.failed = reply->error() != QNetworkReply::NoError;
            result.errorString = reply->errorString();
            if (result.failed && timed)
                log(result.errorString);
            result.body = reply->readAll();
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.controller = reply->property(kTag).toString();
            reply->deleteLater();
            done(result);
        });
    }

private:
    void log(const QString &text)
    {
        if (m_log)
            m_log->log(text, kSource, kCategory);
    }

    IfAppLog *m_log;
    const int m_timeoutMs;
    QNetworkAccessManager *m_network = nullptr; // a child, made on the worker's thread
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
    // The worker, its network manager and every reply go on their own
    // thread; replies still running are dropped without their completion.
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QOnvifReply QOnvifNetworkClient::post(const QUrl &url, const QByteArray &body)
{
    auto waiter = std::make_shared<Waiter>();
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, url, body, waiter] {
            worker->start(url, body, QString(), true, [waiter](const QOnvifReply &reply) {
                std::lock_guard<std::mutex> lock(waiter->mutex);
                waiter->reply = reply;
                waiter->finished = true;
                waiter->done.notify_all();
            });
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    return waiter->reply;
}

void QOnvifNetworkClient::postAsync(
    const QUrl &url, const QByteArray &body, const QString &controller, Done done)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, url, body, controller, done] {
            worker->start(url, body, controller, false, done);
        },
        Qt::QueuedConnection);
}
