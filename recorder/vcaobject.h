#pragma once

// The video-analytics object "object.vca" of the recorder stand-in and the
// analysis behind it.
//
// Every camera's key pictures (of url2 when the camera has one, else of
// url; at most kMaxPerSecond a second) are decoded on one thread of the
// engine and measured (vcaanalyzer.h). A rule whose zone shows motion starts
// an event (type "motion", class "Motion", the rule's zone); it ends once
// the zone was quiet for the quiet time. Start and end are stored
// (vcaevents.h) and told to the notify callback, which sends VcaEventNotify
// to the command links. A camera whose pictures wait while the engine is
// busy keeps only its newest one.
//
// Commands: VcaGetInfo and VcaQuery on "object.vca". The scheduler's
// analytics event ("VcaEvent", its page "VcaSchedulerEventConfig"):
// VcaGetSchedulerEvent and VcaSetSchedulerEvent on the scheduler's object,
// which keeps the settings with the task; a Set that names another recorder,
// a camera it has not or a negative duration is refused here first. fire
// runs the tasks whose analytics event matches an event that starts. The
// event's maxDuration limits how long one activation of the rule lasts: an
// analytics event that goes on for longer counts as a new activation after
// each maxDuration (at least kMinActivationMs), and runs its task again,
// until it ends; 0 makes the whole event one activation.
//
// Thread: the object's operations on the server's thread; offer from the
// cameras' threads; the callbacks on the engine's thread.

#include "recorder/mediapacket.h"
#include "recorder/recorderobjects.h"
#include "recorder/vcaanalyzer.h"

#include "messages/vca_messages/vcarecords.h"

#include <QHash>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QRecorderCamera;
class QRecorderScheduler;
class QVcaEventStore;

class QVcaEngine final : public IfRecorderObjectGroup
{
public:
    using LogCallback = std::function<void(const QString &)>;
    using EventCallback = std::function<void(const QVcaEvent &)>;
    static constexpr int kMaxPerSecond = 5;
    static constexpr const char *kObject = "object.vca";

    QVcaEngine(const QString &dvrId, const QString &name, QVcaEventStore *store, LogCallback log);
    ~QVcaEngine() override;
    QVcaEngine(const QVcaEngine &) = delete;
    QVcaEngine &operator=(const QVcaEngine &) = delete;

    // Takes new settings (keeps the events that run: their rules end them).
    void setSettings(const QVcaSettings &settings);
    QVcaSettings settings() const;
    // Starts the thread and subscribes to the cameras; stop() undoes both.
    void start(const std::vector<QRecorderCamera *> &cameras, EventCallback notify);
    void stop();
    // The catalogue: types, rules, zones and classes with their cameras.
    QVcaGetInfoRes info() const;
    // The scheduler's analytics event, and the tasks it runs (the server's
    // thread, which runs the repeats of long events too).
    void offerSchedulerItems(QRecorderScheduler *scheduler);
    void fire(QRecorderScheduler *scheduler, const QVcaEvent &event);
    static constexpr const char *kSchedulerEvent = "VcaEvent";
    static constexpr qint64 kMinActivationMs = 1000;

    // IfRecorderObjectGroup
    bool request(const QRecorderRequest &command, QRecorderAnswer *answer) override;
    QString configItems() const override;

private:
    struct Camera;
    class Sink;
    void offer(int camera, const QRecorderPacketPtr &packet);
    void run();
    void decode(Camera &camera, const QRecorderPacketPtr &packet);
    // One decoded brightness plane of a camera: its rules' events.
    void analyse(
        int camera, qint64 timeMs, const uint8_t *plane, int width, int height, int stride);
    // The tasks whose event has this maxDuration, while the event goes on.
    void fireAgain(QRecorderScheduler *scheduler, const QVcaEvent &event, qint64 maxDuration);
    bool matches(const QByteArray &stored, const QVcaEvent &event, qint64 *maxDuration) const;

    const QString m_dvrId;
    const QString m_name;
    QVcaEventStore *m_store;
    LogCallback m_log;
    EventCallback m_notify;
    mutable std::mutex m_mutex; // settings, pending pictures, stop
    std::condition_variable m_wake;
    QVcaSettings m_settings;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    std::vector<QRecorderCamera *> m_sources;
    bool m_stop = false;
    // The ids of the events that go on (under m_mutex).
    std::set<qint64> m_open;
    // The repeats of long events wait on it (the server's thread).
    QObject m_repeats;
    std::thread m_thread;
};
