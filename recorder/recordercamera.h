#pragma once

// One camera of the recorder stand-in: reads its sources with libavformat on
// threads of its own and hands every packet to the sinks of its stream.
//
// Stream 0 is the camera's url: a video file (played in real time and looped
// with time stamps that run on across the loop) or an RTSP camera. Stream 1 is
// url2 when given; otherwise it is made from stream 0 (decoded, scaled to the
// camera's width2 x height2 and encoded as MPEG-4) while a sink wants it.
// Sound of stream 0 goes out as 16-bit mono PCM.
//
// A source that cannot be opened or read gives one log line per outage, "signal lost" to
// the status callback, and is opened again after a back-off that doubles from
// 1 s up to 30 s; reads and opens time out after the source timeout
// (sourceTimeoutSeconds, 10 s by default).
//
// Thread: start, stop and the destructor on the owner's thread; subscribe,
// unsubscribe and lastKey from any thread. The callbacks run on the
// camera's threads.

#include "recorder/mediapacket.h"
#include "recorder/recorderconfig.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QRecorderCamera
{
public:
    // signalLost: true when the source was lost, false when it is back.
    using StatusCallback = std::function<void(int camera, bool signalLost)>;
    using LogCallback = std::function<void(const QString &line)>;

    QRecorderCamera(const QRecorderCameraConfig &config, LogCallback log, StatusCallback status);
    ~QRecorderCamera();
    QRecorderCamera(const QRecorderCamera &) = delete;
    QRecorderCamera &operator=(const QRecorderCamera &) = delete;

    const QRecorderCameraConfig &config() const { return m_config; }
    void start();
    void stop();

    void subscribe(int stream, IfRecorderPacketSink *sink);
    // Once it returns, the sink gets no further call.
    void unsubscribe(int stream, IfRecorderPacketSink *sink);

    // The last key picture of stream 0 (null before the first one).
    QRecorderPacketPtr lastKey() const;
    // The size of stream 0 as last seen (0 x 0 before the first picture).
    void size(int stream, int *width, int *height) const;
    int codec(int stream) const;
    bool hasAudio() const { return m_hasAudio.load(); }
    bool signalLost() const { return m_lost.load(); }

private:
    struct Source;
    void run(int stream);
    bool readSource(int stream, const QString &url, QString *reason);
    void publish(int stream, const QRecorderPacketPtr &packet);
    bool wantsStream(int stream) const;
    bool waitFor(int ms);
    void setLost(bool lost);

    QRecorderCameraConfig m_config;
    LogCallback m_log;
    StatusCallback m_status;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_lost {false};
    std::atomic<bool> m_hasAudio {false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    mutable std::mutex m_mutex; // sinks, last key, sizes
    std::vector<IfRecorderPacketSink *> m_sinks[2];
    QRecorderPacketPtr m_lastKey;
    int m_width[2] = {0, 0};
    int m_height[2] = {0, 0};
    int m_codec[2] = {0, 0};
    std::vector<std::thread> m_threads;
};
