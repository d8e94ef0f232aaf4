#pragma once

// The recorder stand-in's events, sent as DvrEventNotify messages to the
// event server whose address TmConfigureDvr's binServer account names (at
// the configured eventPort unless the account gives a port), with that
// account's password: 11 when the recorder starts, 30 "Video signal lost"
// when a camera's source is lost (closed again when it is back), 15 when a
// camera's recording stops. Events wait in a bounded queue (the oldest go
// first when it is full) until the server acknowledges them; a lost
// connection is opened again after 5 s and the unacknowledged events sent
// again.
//
// Thread: made and used on the main thread; signalChanged and
// recordingChanged may be called from any thread.

#include "recorder/recorderconfig.h"

#include "core/dvrevent.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QRecorderCamera;
class QTcpSocket;
class QTimer;

class QRecorderEvents : public QObject
{
    Q_OBJECT
public:
    static constexpr int kQueueLimit = 1000;

    QRecorderEvents(const QRecorderConfig &config, std::function<void(const QString &)> log);
    ~QRecorderEvents() override;

    void setCameras(const std::vector<QRecorderCamera *> &cameras) { m_cameras = cameras; }
    void setServer(const QString &address, int port, const QString &password);
    void started();
    void signalChanged(int camera, bool lost);
    void recordingChanged(int camera, bool stopped);
    // From any thread: an event of the recorder's objects (reports, inputs,
    // outputs).
    void postEvent(const QDvrEvent &event) { postFromAnyThread(event); }
    void stop();

private:
    void post(const QDvrEvent &event);
    void postFromAnyThread(const QDvrEvent &event);
    Q_INVOKABLE void takeIncoming();
    void connectServer();
    void sendPending();
    void readAcks();

    QRecorderConfig m_config;
    std::function<void(const QString &)> m_log;
    std::vector<QRecorderCamera *> m_cameras;
    QString m_address;
    int m_port = 0;
    QString m_password;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    std::deque<QDvrEvent> m_queue; // unacknowledged, oldest first
    size_t m_sent = 0; // of m_queue, sent on this connection
    QByteArray m_buffer;
    std::mutex m_incomingMutex;
    std::vector<QDvrEvent> m_incoming; // from the cameras' threads, not yet queued
};
