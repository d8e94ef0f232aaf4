/*
 * Turns the key pictures of the recorder's cameras into motion events and answers the commands
 * that list and query them. Each camera's Sink passes packets to offer, which leaves the newest in
 * the camera's pending slot and wakes run; run hands it through decode to analyse, where the
 * camera's rules start and end events. m_mutex guards what crosses threads: settings, pending
 * packets, the stop flag and the set of open events. Beside that path, request and the scheduler
 * callback serve the catalogue, and fire with fireAgain run the tasks whose stored settings match
 * an event.
 */
#include "recorder/vcaobject.h"

#include "messages/videolink_messages/videolinkcodecs.h"
#include "recorder/recordercamera.h"
#include "recorder/recorderscheduler.h"
#include "recorder/vcaevents.h"

#include "messages/vca_messages/vcamessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QDateTime>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <map>

namespace {

constexpr qint32 kVcaDone = 1;
constexpr qint32 kVcaBadRequest = 2;

const QString kMotionType = QStringLiteral("motion");
const QString kMotionClass = QStringLiteral("Motion");

// The offset is that of the instant itself, not of today, so a time before a daylight-saving
// change keeps the offset it had then. With an offset of 7200 s, 1000 becomes 7201000.
qint64 localOf(qint64 utcMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(utcMs);
    return utcMs + qint64(t.offsetFromUtc()) * 1000;
}

} // namespace

// Binds a subscription to its index in m_cameras. It holds a plain pointer to the engine, so it
// has to be unsubscribed before the engine goes, which stop does.
class QVcaEngine::Sink final : public IfRecorderPacketSink
{
public:
    Sink(QVcaEngine *engine, int camera)
        : m_engine(engine)
        , m_camera(camera)
    { }
    void offer(int, const QRecorderPacketPtr &packet) override
    {
        // Audio and dependent pictures are dropped before the mutex is taken. A key picture
        // decodes without its predecessors, which is what lets the engine skip whatever came
        // between.
        if (packet && packet->key && !packet->isAudio())
            m_engine->offer(m_camera, packet);
    }

private:
    QVcaEngine *m_engine;
    int m_camera;
};

// State of one camera, at the index that number holds in m_cameras. The decoder, the grid and the
// running events need no lock as long as only run's thread touches them.
struct QVcaEngine::Camera
{
    int number = 0;
    int stream = 0;
    std::unique_ptr<Sink> sink;
    QRecorderPacketPtr pending; // under the engine's mutex
    qint64 lastOfferMs = 0; // under the engine's mutex
    // The engine's thread only:
    AVCodecContext *dec = nullptr;
    // 0 while no decoder is open. It is set only after avcodec_open2 succeeded, so a failed
    // attempt is repeated with the next key picture.
    int codec = 0;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    QVcaMotionGrid grid;
    struct Running
    {
        QVcaEvent event;
        // The quiet time counts from here, not from the start of the event.
        qint64 lastMotionMs = 0;
    };
    // At most one open event for each name, so rules of this camera that share a name share the
    // event.
    std::map<QString, Running> running; // by rule name

    ~Camera() { closeDecoder(); }
    // Works from a half-opened state too, because the FFmpeg free functions accept a null pointer
    // and leave null behind. Frame and packet go as well, so decode must allocate all three again.
    void closeDecoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&dec);
        codec = 0;
    }
};

QVcaEngine::QVcaEngine(
    const QString &dvrId, const QString &name, QVcaEventStore *store, LogCallback log)
    : m_dvrId(dvrId)
    , m_name(name)
    , m_store(store)
    , m_log(std::move(log))
{ }

QVcaEngine::~QVcaEngine()
{
    stop();
}

// Nothing is evaluated here: analyse copies the settings for each picture, so a change takes
// effect with a camera's next one.
void QVcaEngine::setSettings(const QVcaSettings &settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

QVcaSettings QVcaEngine::settings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// m_cameras is complete before the thread starts and before the first subscription, because run
// walks it and offer indexes it from other threads. m_notify is set first for the same reason: the
// engine's thread calls it without a lock.
void QVcaEngine::start(const std::vector<QRecorderCamera *> &cameras, EventCallback notify)
{
    m_notify = std::move(notify);
    for (size_t i = 0; i < cameras.size(); ++i) {
        auto camera = std::make_unique<Camera>();
        camera->number = int(i);
        // The second stream when the camera sends one itself: a smaller
        // picture to decode. A made one would cost an encoder.
        camera->stream = cameras[i]->config().url2.isEmpty() ? 0 : 1;
        camera->sink = std::make_unique<Sink>(this, int(i));
        m_cameras.push_back(std::move(camera));
    }
    if (m_cameras.empty())
        return;
    m_thread = std::thread([this] { run(); });
    // m_sources and m_cameras share their indexes; stop relies on that to unsubscribe exactly what
    // is subscribed here.
    m_sources = cameras;
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i]->subscribe(m_cameras[i]->stream, m_cameras[i]->sink.get());
}

// Unsubscribes first, then ends the thread. A second call, such as the destructor's after an
// explicit stop, finds m_sources empty and the thread already joined. It must not be called from
// the notify callback, which runs on the very thread that is joined here.
void QVcaEngine::stop()
{
    for (size_t i = 0; i < m_sources.size(); ++i)
        m_sources[i]->unsubscribe(m_cameras[i]->stream, m_cameras[i]->sink.get());
    m_sources.clear();
    {
        // Set under the mutex, so that run cannot miss the wake-up between testing m_stop and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Only stores the packet, replacing one that still waits, so a camera's thread is not held up by
// decoding. With kMaxPerSecond at 5 the spacing is 200 ms: after a picture at 10000, one at 10150
// is dropped and one at 10200 is taken. A time before the last one, as after a clock set back, is
// taken at once and becomes the new reference; otherwise the camera would be ignored until its
// time caught up.
void QVcaEngine::offer(int camera, const QRecorderPacketPtr &packet)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (camera < 0 || size_t(camera) >= m_cameras.size() || m_stop)
            return;
        Camera &c = *m_cameras[size_t(camera)];
        // A camera of only key pictures (Motion JPEG) is measured a few
        // times a second, not at every picture.
        if (packet->timeMs >= c.lastOfferMs
            && packet->timeMs - c.lastOfferMs < 1000 / kMaxPerSecond)
            return;
        c.lastOfferMs = packet->timeMs;
        c.pending = packet;
    }
    m_wake.notify_one();
}

// Takes the waiting packets of all cameras in one go and decodes them after unlocking. Work
// already taken is finished before m_stop is looked at again, so stop may wait for one round.
void QVcaEngine::run()
{
    while (true) {
        std::vector<std::pair<Camera *, QRecorderPacketPtr>> work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] {
                if (m_stop)
                    return true;
                for (const auto &c : m_cameras)
                    if (c->pending)
                        return true;
                return false;
            });
            if (m_stop)
                return;
            // The move has to leave pending empty, or the wait above would return at once. A
            // packet offered during decoding fills it again for the next round.
            for (auto &c : m_cameras)
                if (c->pending)
                    work.emplace_back(c.get(), std::move(c->pending));
        }
        for (auto &w : work)
            decode(*w.first, w.second);
    }
}

// Opens a new decoder when the codec differs from the last one and gives each decoded picture to
// analyse under the packet's time. A failure drops the picture and leaves the events as they are.
void QVcaEngine::decode(Camera &camera, const QRecorderPacketPtr &packet)
{
    if (camera.codec != packet->codec) {
        camera.closeDecoder();
        const AVCodec *decoder = avcodec_find_decoder(avCodecOfWire(packet->codec));
        if (!decoder)
            return;
        camera.dec = avcodec_alloc_context3(decoder);
        camera.frame = av_frame_alloc();
        camera.packet = av_packet_alloc();
        if (!camera.dec || !camera.frame || !camera.packet)
            return camera.closeDecoder();
        // With frame threads FFmpeg holds pictures back until later packets arrive; here each key
        // picture should come out with its own packet.
        camera.dec->thread_count = 1;
        camera.dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Leaving out the loop filter saves decoding time at the price of a coarser picture.
        camera.dec->skip_loop_filter = AVDISCARD_ALL;
        if (avcodec_open2(camera.dec, decoder, nullptr) < 0)
            return camera.closeDecoder();
        camera.codec = packet->codec;
    }
    // av_new_packet adds the zeroed padding that FFmpeg's decoders may read past the data, hence
    // the copy instead of a pointer to the packet's own bytes.
    if (packet->data.isEmpty() || av_new_packet(camera.packet, packet->data.size()) < 0)
        return;
    memcpy(camera.packet->data, packet->data.constData(), size_t(packet->data.size()));
    camera.packet->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(camera.dec, camera.packet);
    // The decoder keeps its own reference to what it accepted, so the packet is released on
    // success and failure alike.
    av_packet_unref(camera.packet);
    if (sent < 0)
        return;
    while (avcodec_receive_frame(camera.dec, camera.frame) == 0) {
        const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(camera.frame->format));
        // The first plane of the planar and semi-planar YUV forms is the
        // brightness.
        if (format && !(format->flags & AV_PIX_FMT_FLAG_RGB) && format->nb_components >= 1)
            analyse(camera.number, packet->timeMs, camera.frame->data[0], camera.frame->width,
                camera.frame->height, camera.frame->linesize[0]);
        av_frame_unref(camera.frame);
    }
}

// Works on copies of the settings, collects the events that start and end, and reports them last.
// The store and the callback are called without m_mutex, so the callback may use settings or info,
// which lock it themselves.
void QVcaEngine::analyse(
    int number, qint64 timeMs, const uint8_t *plane, int width, int height, int stride)
{
    if (number < 0 || size_t(number) >= m_cameras.size())
        return;
    Camera &camera = *m_cameras[size_t(number)];
    std::vector<QVcaRule> rules;
    std::vector<QVcaZone> zones;
    int pixelThreshold = 24, quietMs = 2000;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pixelThreshold = m_settings.pixelThreshold;
        quietMs = m_settings.quietMs;
        // Both lists grow in step, so zones[i] belongs to rules[i].
        for (const QVcaRule &r : m_settings.rules)
            if (r.camera == number) {
                rules.push_back(r);
                zones.push_back(*m_settings.zone(number, r.zone));
            }
    }
    // The grid is fed even when the camera has no rules. When take returns false no rule sees
    // motion, but running events can still end by their quiet time.
    const bool compared = camera.grid.take(plane, width, height, stride, pixelThreshold);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<QVcaEvent> started, ended;
    std::map<QString, bool> seen;
    for (size_t i = 0; i < rules.size(); ++i) {
        const QVcaRule &rule = rules[i];
        seen[rule.name] = true;
        const bool motion = compared && camera.grid.changedPercent(zones[i]) >= rule.threshold;
        auto it = camera.running.find(rule.name);
        if (motion && it == camera.running.end()) {
            Camera::Running r;
            r.event.id = m_store ? m_store->nextId() : 1;
            r.event.source = number;
            r.event.time1 = timeMs;
            r.event.localTime1 = localOf(timeMs);
            r.event.type = kMotionType;
            r.event.ruleName = rule.name;
            r.event.zoneName = rule.zone;
            r.event.className = kMotionClass;
            // Zone corners are percentages of the picture: an x1 of 25 in a picture 640 wide gives
            // 160.
            r.event.rect.x1 = int(zones[i].x1 * width / 100);
            r.event.rect.y1 = int(zones[i].y1 * height / 100);
            r.event.rect.x2 = int(zones[i].x2 * width / 100);
            r.event.rect.y2 = int(zones[i].y2 * height / 100);
            r.lastMotionMs = timeMs;
            camera.running.emplace(rule.name, r);
            started.push_back(r.event);
        } else if (motion) {
            it->second.lastMotionMs = timeMs;
        } else if (it != camera.running.end() && timeMs - it->second.lastMotionMs >= quietMs) {
            // The end is the time of the picture that completes the quiet time, not of the last
            // motion. With quietMs 2000 and motion last seen at 10000, a picture at 11800 keeps
            // the event open and one at 12000 ends it with time2 12000.
            it->second.event.time2 = timeMs;
            it->second.event.localTime2 = localOf(timeMs);
            ended.push_back(it->second.event);
            camera.running.erase(it);
        }
    }
    // A rule that is gone ends its event.
    for (auto it = camera.running.begin(); it != camera.running.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        // Reached when the rule was removed, renamed or given to another camera. The event then
        // ends without waiting for the quiet time.
        it->second.event.time2 = timeMs;
        it->second.event.localTime2 = localOf(timeMs);
        ended.push_back(it->second.event);
        it = camera.running.erase(it);
    }
    if (!started.empty() || !ended.empty()) {
        // m_open changes before the callbacks run, so a repeat that follows from a start finds its
        // event open, and one that comes due after the end finds it closed.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QVcaEvent &e : started)
            m_open.insert(e.id);
        for (const QVcaEvent &e : ended)
            m_open.erase(e.id);
    }
    for (const QVcaEvent &e : started) {
        if (m_store)
            m_store->add(e, now);
        if (m_notify)
            m_notify(e);
    }
    for (const QVcaEvent &e : ended) {
        if (m_store)
            m_store->end(e.id, e.time2, e.localTime2, now);
        if (m_notify)
            m_notify(e);
    }
}

// Merges rules and zones by name over the cameras. With 4 cameras, a rule on cameras 0 and 2
// becomes one item with sources 1, 0, 1, 0 and the id of its first entry. It locks m_mutex, so a
// caller must not hold it.
QVcaGetInfoRes QVcaEngine::info() const
{
    QVcaGetInfoRes res;
    QVcaNamedItem motion;
    motion.id = kMotionType;
    motion.name = QStringLiteral("Motion in a zone");
    res.types << motion;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int cameras = int(m_cameras.size());
    auto add = [cameras](QList<QVcaConfigItem> &list, int id, const QString &name, int camera) {
        for (QVcaConfigItem &item : list)
            if (item.name == name) {
                item.sources[camera] = 1;
                return;
            }
        QVcaConfigItem item;
        item.id = id;
        item.name = name;
        // Reaches the item's own camera even when the settings name one that was not started: with
        // 2 cameras and camera 4 it gets 5 bytes.
        item.sources = QByteArray(qMax(cameras, camera + 1), '\0');
        item.sources[camera] = 1;
        list << item;
    };
    for (const QVcaRule &r : m_settings.rules)
        add(res.rules, r.id, r.name, r.camera);
    for (const QVcaZone &z : m_settings.zones)
        add(res.zones, z.id, z.name, z.camera);
    QVcaConfigItem all;
    all.id = 1;
    all.name = kMotionClass;
    all.sources = QByteArray(cameras, '\1');
    res.classes << all;
    return res;
}

// Returns true when the answer is filled, refusals included, and false when the command is left to
// others.
bool QVcaEngine::request(const QRecorderRequest &command, QRecorderAnswer *answer)
{
    if (command.object == QLatin1String(kObject)) {
        if (command.type == IfVcaGetInfo::kId) {
            answer->code = kVcaDone;
            answer->body = encodeVideoLink(info());
            return true;
        }
        if (command.type == IfVcaQuery::kId) {
            QVcaQueryReq q;
            if (!decodeVideoLink(command.data, command.size, q) || q.limit < 0) {
                answer->code = kVcaBadRequest;
                return true;
            }
            answer->code = kVcaDone;
            answer->body
                = m_store ? encodeVideoLink(m_store->query(q)) : encodeVideoLink(QVcaQueryRes());
            return true;
        }
        return false;
    }
    // The analytics event of the scheduler: what the scheduler would keep
    // as it comes is checked here first.
    if (command.type == IfVcaSetSchedulerEvent::kId
        && QRecorderScheduler::isSchedulerObject(command.object)) {
        // A valid command still ends in false, because the scheduler is the one that stores it.
        // Source -1 stands for any camera and an empty deviceId is accepted as this recorder.
        QVcaSetSchedulerEventReq q;
        if (!decodeVideoLink(command.data, command.size, q) || q.taskId.isEmpty() || q.source < -1
            || q.source >= qint64(m_cameras.size()) || q.maxDuration < 0
            || (!q.deviceId.isEmpty() && q.deviceId != m_dvrId)) {
            answer->code = kVcaBadRequest;
            return true;
        }
    }
    return false;
}

QString QVcaEngine::configItems() const
{
    return QStringLiteral("  <item object=\"%1\" view=\"\" name=\"VCA\" icon=\"vca\"/>\n")
        .arg(QLatin1String(kObject));
}

void QVcaEngine::offerSchedulerItems(QRecorderScheduler *scheduler)
{
    scheduler->addKind({QLatin1String(kSchedulerEvent), QRecorderScheduler::Event,
        QStringLiteral("VcaSchedulerEventConfig"), QStringLiteral("VCA event"),
        QStringLiteral("vca"), QStringLiteral("vca"), QStringLiteral("VCA")});
    // The callback captures this, so the engine has to outlive the scheduler's use of it. It calls
    // info, which means m_mutex must be free when it runs.
    scheduler->addItemCommands(IfVcaGetSchedulerEvent::kId, IfVcaSetSchedulerEvent::kId,
        [this](const QString &, const QString &, const QByteArray &stored) {
            QVcaSetSchedulerEventReq s;
            const bool set = decodeVideoLink(stored.constData(), stored.size(), s);
            QVcaGetSchedulerEventRes res;
            QVcaNamedItem self;
            self.id = m_dvrId;
            self.name = m_name;
            res.devices << self;
            const QVcaGetInfoRes catalogue = info();
            res.types = catalogue.types;
            res.rules = catalogue.rules;
            res.zones = catalogue.zones;
            res.classes = catalogue.classes;
            // Settings that do not decode are shown as any camera of this recorder.
            res.source = set ? s.source : -1;
            res.deviceId = set && !s.deviceId.isEmpty() ? s.deviceId : m_dvrId;
            res.type = s.type;
            res.rule = s.rule;
            res.zone = s.zone;
            res.classId = s.classId;
            res.maxDuration = s.maxDuration;
            QRecorderAnswer answer;
            answer.code = kVcaDone;
            answer.body = encodeVideoLink(res);
            return answer;
        });
}

// An empty text or a negative source matches everything. maxDuration is written as soon as the
// settings decode, even if the event then does not match, so callers must look at the result
// first. A stored 400 becomes 1000, 5000 stays, and 0 or less gives 0, meaning no repeats.
bool QVcaEngine::matches(
    const QByteArray &stored, const QVcaEvent &event, qint64 *maxDuration) const
{
    QVcaSetSchedulerEventReq s;
    if (!decodeVideoLink(stored.constData(), stored.size(), s))
        return false;
    *maxDuration = s.maxDuration > 0 ? std::max(s.maxDuration, kMinActivationMs) : 0;
    return (s.source < 0 || s.source == event.source) && (s.type.isEmpty() || s.type == event.type)
        && (s.rule.isEmpty() || s.rule == event.ruleName)
        && (s.zone.isEmpty() || s.zone == event.zoneName)
        && (s.classId.isEmpty() || s.classId == event.className);
}

// To be called once for each event that starts, since every call begins its own chain of repeats.
// The matcher captures locals by reference and limits is read right afterwards, so scheduler->fire
// has to finish calling it before it returns.
void QVcaEngine::fire(QRecorderScheduler *scheduler, const QVcaEvent &event)
{
    std::set<qint64> limits;
    scheduler->fire(QLatin1String(kSchedulerEvent), [&](const QByteArray &stored) {
        qint64 limit = 0;
        if (!matches(stored, event, &limit))
            return false;
        if (limit > 0)
            limits.insert(limit);
        return true;
    });
    // One timer for each distinct limit: tasks with 0, 5000, 5000 and 10000 give two. With
    // m_repeats as context, timers still waiting are dropped when the engine is destroyed; the
    // scheduler pointer has to stay valid until then.
    for (qint64 limit : limits)
        QTimer::singleShot(std::chrono::milliseconds(limit), &m_repeats,
            [this, scheduler, event, limit] { fireAgain(scheduler, event, limit); });
}

// Ends the chain once the event has left m_open. For a limit of 5000 and an event of 12 s, the
// task runs at about 0, 5 and 10 s, and the timer at 15 s finds the event closed.
void QVcaEngine::fireAgain(QRecorderScheduler *scheduler, const QVcaEvent &event, qint64 limit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open.count(event.id))
            return;
    }
    // Only tasks with exactly this limit run, as the others have their own chain. The settings are
    // matched anew, so a task changed meanwhile counts with its present values.
    scheduler->fire(QLatin1String(kSchedulerEvent), [&](const QByteArray &stored) {
        qint64 own = 0;
        return matches(stored, event, &own) && own == limit;
    });
    QTimer::singleShot(std::chrono::milliseconds(limit), &m_repeats,
        [this, scheduler, event, limit] { fireAgain(scheduler, event, limit); });
}
