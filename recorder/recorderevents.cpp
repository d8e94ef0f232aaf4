/*
 * Queues recorder events and sends them over one TCP connection to an event server until they are
 * acknowledged. Camera threads put events into m_incoming under a mutex; takeIncoming moves them
 * on the object's own thread into m_queue, which needs no lock because only that thread touches
 * it. m_sent splits m_queue into events written on this connection and events still to write. An
 * acknowledgement removes the front one, and a new connection sets m_sent to 0, so what is left
 * goes out again.
 */
#include "recorder/recorderevents.h"

#include "recorder/recordercamera.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr qint32 kEventStarted = 11;
constexpr qint32 kEventRecordingStopped = 15;
constexpr qint32 kEventSignalLost = 30;

qint64 eventsNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QRecorderEvents::QRecorderEvents(
    const QRecorderConfig &config, std::function<void(const QString &)> log)
    : m_config(config)
    , m_log(std::move(log))
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &QRecorderEvents::connectServer);
}

QRecorderEvents::~QRecorderEvents()
{
    stop();
}

void QRecorderEvents::stop()
{
    m_retry->stop();
    if (m_socket) {
        // The signals are cut before abort, which would otherwise run the lost handler and start
        // the retry timer again.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void QRecorderEvents::setServer(const QString &address, int port, const QString &password)
{
    m_address = address;
    // Without a port from the caller the configured one is used. If that is 0 too, no connection
    // is opened and events just gather in the queue up to its limit.
    m_port = port > 0 ? port : m_config.eventPort;
    m_password = password;
    // The old socket has to go first, since connectServer does nothing while one exists.
    stop();
    if (!m_address.isEmpty() && m_port > 0)
        connectServer();
}

void QRecorderEvents::started()
{
    QDvrEvent e;
    e.time1 = eventsNowMs();
    e.time2 = e.time1;
    e.dvrId = m_config.dvrId;
    e.type = kEventStarted;
    e.severity = 1;
    e.message = QStringLiteral("Recorder started");
    post(e);
}

void QRecorderEvents::signalChanged(int camera, bool lost)
{
    QDvrEvent e;
    e.dvrId = m_config.dvrId;
    e.sourceType = QStringLiteral("video");
    e.source = camera;
    // Runs on a camera's thread and reads m_config without a lock, which works because it is this
    // object's own copy and isn't changed after construction. A number out of range leaves the
    // source name empty.
    if (camera >= 0 && camera < int(m_config.cameras.size()))
        e.sourceName = m_config.cameras[size_t(camera)].name;
    e.type = kEventSignalLost;
    e.severity = 2;
    e.message = QStringLiteral("Video signal lost");
    if (lost)
        e.time1 = eventsNowMs();
    else
        e.time2 = eventsNowMs(); // ends the open event
    postFromAnyThread(e);
}

void QRecorderEvents::postFromAnyThread(const QDvrEvent &event)
{
    // Handed over under a lock of ours; Qt's queue only wakes this object.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_incomingMutex);
        // Only the event that finds the list empty queues a call; later ones are taken along by
        // that same call. When the list is full the new event is dropped, unlike in post, which
        // drops the oldest.
        wake = m_incoming.empty();
        if (m_incoming.size() < size_t(kQueueLimit))
            m_incoming.push_back(event);
    }
    if (wake)
        QMetaObject::invokeMethod(this, "takeIncoming", Qt::QueuedConnection);
}

void QRecorderEvents::takeIncoming()
{
    std::vector<QDvrEvent> incoming;
    {
        std::lock_guard<std::mutex> lock(m_incomingMutex);
        // Swapped out so that the lock isn't held while post writes to the socket.
        incoming.swap(m_incoming);
    }
    for (const QDvrEvent &e : incoming)
        post(e);
}

void QRecorderEvents::recordingChanged(int camera, bool stopped)
{
    if (!stopped)
        return;
    QDvrEvent e;
    e.time1 = eventsNowMs();
    e.time2 = e.time1;
    e.dvrId = m_config.dvrId;
    e.sourceType = QStringLiteral("video");
    e.source = camera;
    if (camera >= 0 && camera < int(m_config.cameras.size()))
        e.sourceName = m_config.cameras[size_t(camera)].name;
    e.type = kEventRecordingStopped;
    e.severity = 2;
    e.message = QStringLiteral("Recording stopped");
    postFromAnyThread(e);
}

void QRecorderEvents::post(const QDvrEvent &event)
{
    if (m_queue.size() >= size_t(kQueueLimit)) {
        // Removing the front shifts the rest down by one, so m_sent moves with it: with 3 sent,
        // index 3 becomes index 2 and the next unsent event is still the one pointed at.
        m_queue.pop_front();
        if (m_sent > 0)
            --m_sent;
    }
    m_queue.push_back(event);
    sendPending();
}

void QRecorderEvents::connectServer()
{
    if (m_socket || m_address.isEmpty())
        return;
    m_socket = new QTcpSocket(this);
    m_sent = 0;
    m_buffer.clear();
    connect(m_socket, &QTcpSocket::connected, this, &QRecorderEvents::sendPending);
    connect(m_socket, &QTcpSocket::readyRead, this, &QRecorderEvents::readAcks);
    auto lost = [this] {
        // A failed connection can raise both errorOccurred and disconnected; the second call finds
        // no socket and leaves the timer alone.
        if (!m_socket)
            return;
        m_socket->deleteLater();
        m_socket = nullptr;
        m_retry->start(5000);
    };
    connect(m_socket, &QTcpSocket::disconnected, this, lost);
    connect(m_socket, &QTcpSocket::errorOccurred, this, lost);
    m_socket->connectToHost(m_address, quint16(m_port));
}

void QRecorderEvents::sendPending()
{
    // Called for each new event and again on connecting, so events posted while offline wait here
    // without loss of order.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (m_sent < m_queue.size()) {
        QDvrEventNotifyData data;
        data.event = m_queue[m_sent];
        data.password = m_password;
        QByteArray body = IfDvrEventNotify::kId.toBytes();
        body.append("\0\0\0\0", 4); // the empty path
        body.append(encodeVideoLink(data));
        // Each message starts with 8 bytes, the type and the body's length, both little-endian;
        // the length doesn't count these 8.
        char head[8];
        qToLittleEndian<qint32>(1501, head);
        qToLittleEndian<qint32>(body.size(), head + 4);
        m_socket->write(head, 8);
        m_socket->write(body);
        ++m_sent;
    }
}

void QRecorderEvents::readAcks()
{
    m_buffer.append(m_socket->readAll());
    while (m_buffer.size() >= 8) {
        const qint32 type = qFromLittleEndian<qint32>(m_buffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
        if (length > 65536) {
            // abort emits disconnected, whose handler sets m_socket to null and plans a new
            // connection, so the loop must not go on.
            m_socket->abort();
            return;
        }
        // The rest of the message hasn't arrived; the bytes stay in m_buffer for the next
        // readyRead. A length of 12 needs 20 bytes in all.
        if (quint32(m_buffer.size() - 8) < length)
            return;
        m_buffer.remove(0, 8 + int(length));
        if (type == 1504 && m_sent > 0 && !m_queue.empty()) {
            m_queue.pop_front();
            --m_sent;
        }
    }
}
