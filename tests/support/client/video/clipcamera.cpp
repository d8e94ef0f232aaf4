/*
 * Produces H.264 test clips by running the ffmpeg program, reads them back as compressed packets
 * and replays those packets in a loop through a served camera proxy. A stream-use notification
 * creates or destroys one feeder per stream, and the feeder's thread pushes each packet, decodes
 * it, scales the picture and publishes it. Commands arrive by a second path, through the served
 * object's callback, and fisheye settings are answered from separate threads. The test steers
 * running feeders through atomic fields, while the text attachment and the command answers each
 * have their own mutex. The packet vector is borrowed, so it must outlive the camera.
 */
#include "tests/support/client/video/clipcamera.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "framework/cmd.h"
#include "media/decoder.h"
#include "media/ifchannels.h"
#include "media/ifmediacodec.h"
#include "media/pictureops.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/media/servedobject.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace tolmarc::test {

bool makeClip(const QString &path, const QSize &size, int frames)
{
    // Without B-frames (-bf 0) the packets are stored in display order, which lets the feeder
    // stamp packet i with i x 40 ms. The group length of 15 must agree with the i % 15 key test in
    // Feeder::run.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(size.width()).arg(size.height()),
            "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "veryfast", "-bf",
            "0", "-g", "15", "-pix_fmt", "yuv420p", path});
    // A program that cannot be started, runs longer than two minutes or exits with an error gives
    // false.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

bool makeFisheyeClip(const QString &path, int side, int frames)
{
    // An equirectangular picture spans 360 by 180 degrees, hence a source twice as wide as high:
    // side 640 reads a 1280x640 pattern and writes a 640x640 picture. The single arg(side) fills
    // both %1 places of the filter.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(2 * side).arg(side), "-vf",
            QStringLiteral("v360=input=e:output=fisheye:h_fov=180:v_fov=180:w=%1:h=%1,"
                           "format=yuv420p")
                .arg(side),
            "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "veryfast", "-bf",
            "0", "-g", "15", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

std::vector<QByteArray> readPackets(const QString &path)
{
    std::vector<QByteArray> packets;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return packets;
    // Packets read while probing are buffered by libavformat, so the loop below still starts with
    // the first one.
    avformat_find_stream_info(format, nullptr);
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // The QByteArray copies the bytes, which must happen before the packet is unreferenced.
        packets.emplace_back(reinterpret_cast<const char *>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

bool linkCorePlugins(const QString &applicationPath, bool videoServer)
{
    // Each plug-in of the build on its own: the video-server plug-in only
    // where asked for, since it serves the recorders' cameras itself. Hard
    // links or copies: the plug-in manager loads no symbolic link.
    const QDir built(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR));
    QDir folder(applicationPath);
    if (!folder.mkpath(QStringLiteral("coreplugins")) || !folder.cd(QStringLiteral("coreplugins")))
        return false;
    bool linked = true;
    for (const QString &name : built.entryList({QStringLiteral("*plugin*")}, QDir::Files)) {
        if (!videoServer && name.startsWith(QLatin1String("libvideoserverplugin")))
            continue;
        const QByteArray from = QFile::encodeName(built.filePath(name));
        const QByteArray to = QFile::encodeName(folder.filePath(name));
        // The link comes first and the copy is the fallback, for example when the folder is on
        // another file system. Testing `linked` last keeps the loop trying the remaining plug-ins
        // after a failure. Neither call overwrites, so a name already in the folder counts as a
        // failure.
        linked = (::link(from.constData(), to.constData()) == 0
                     || QFile::copy(built.filePath(name), folder.filePath(name)))
            && linked;
    }
    return linked;
}

// Feeds one stream on a thread of its own until destroyed.
class ClipCamera::Feeder
{
public:
    Feeder(ClipCamera &camera, int stream)
        : m_camera(camera)
        , m_stream(stream)
        , m_thread([this] { run(); })
    { }
    ~Feeder()
    {
        {
            // Setting the flag under the lock closes the gap between the feeder's check of it and
            // its sleep, so the wake-up cannot be lost. The join may still last for one packet's
            // decoding and scaling, since the flag is looked at only once per lap.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        IfApp *app = m_camera.m_app;
        IfFrameAllocator *allocator = app->frameAllocator();
        // Each feeder has its own decoder, because H.264 decoding depends on the packets that went
        // before in the same stream. With no decoder the packets are still pushed, but no pictures
        // are set.
        std::unique_ptr<QDecoder> decoder(
            static_cast<QDecoder *>(app->codecFactory()->createDecoder(allocator)));
        QByteArray buffer;
        const std::vector<QByteArray> &packets = *m_camera.m_packets;
        const QSize clip = m_camera.m_clipSize;
        auto next = std::chrono::steady_clock::now();
        qint64 pushed = 0;
        qint64 base = -1;
        // The packet list must not be empty, or the modulo divides by zero; onStreamUse checks
        // this before it creates a feeder.
        for (size_t i = 0;; i = (i + 1) % packets.size()) {
            {
                // Paces the clip, 25 packets a second unless set otherwise.
                std::unique_lock<std::mutex> lock(m_lock);
                if (m_wake.wait_until(lock, next, [this] { return m_stop; }))
                    return;
            }
            // The deadline advances from the previous deadline, not from the current time, so work
            // does not stretch the pace: 15 ms of decoding leaves a wait of 25 ms out of 40. A
            // late feeder runs on without waiting until it has caught up.
            next += std::chrono::milliseconds(m_camera.m_intervalMs.load());
            // A paused lap still advances i, so the clip resumes further along and not where it
            // stopped.
            if (m_camera.m_paused)
                continue;
            QIfHolder<IfFrame> frame;
            if (!allocator->allocate(packets[i].size(), frame.slot()))
                continue;
            std::memcpy(frame->data(), packets[i].constData(), size_t(packets[i].size()));
            frame->setSize(packets[i].size());
            IfFrameMeta *meta = frame->meta();
            meta->setFormat(QMediaFormat::H264);
            meta->setWidth(clip.width());
            meta->setHeight(clip.height());
            meta->setKey(i % 15 == 0);
            // A new base restarts the count but not the clip. With base 1000000 and a 40 ms
            // interval the next frames carry 1000000, 1000040 and 1000080. A negative base returns
            // to clip time, where packet 3 carries 120 whatever the interval is.
            if (m_camera.m_timeBase != base) {
                base = m_camera.m_timeBase;
                pushed = 0;
            }
            meta->setTime(
                base < 0 ? qint64(i) * 40 : base + pushed++ * m_camera.m_intervalMs.load());
            IfVideoChannelService *service = m_camera.service();
            // The compressed frame goes out before decoding, so consumers of packets get it even
            // when the decoder yields no picture.
            service->pushFrame(m_stream, frame.get());
            QIfHolder<IfFrame> picture;
            if (!decoder || !decoder->process(frame.get(), picture.slot()) || !picture)
                continue;
            // The clip's picture fitted into the wanted size, never larger
            // than the clip itself, both sides even.
            const QSize wanted = service->streamSize(m_stream);
            // A 640x480 clip wanted at 1920x240 is first bounded to 640x240 and then fitted as
            // 320x240.
            QSize fitted = clip;
            if (wanted.isValid() && !wanted.isEmpty()
                && (wanted.width() < clip.width() || wanted.height() < clip.height()))
                fitted = clip.scaled(wanted.boundedTo(clip), Qt::KeepAspectRatio);
            // Clearing the lowest bit rounds down to even, as 180x101 becomes 180x100; the minimum
            // of 2 keeps a very flat picture from reaching zero.
            const int w = qMax(2, fitted.width() & ~1);
            const int h = qMax(2, fitted.height() & ~1);
            QIfHolder<IfFrame> scaled;
            if (!scaleFrameRegion(buffer, picture.get(), allocator, scaled.slot(), w, h,
                    QRect(QPoint(0, 0), QPoint(9999, 9999)))
                || !scaled)
                continue;
            scaled->meta()->setFlags(0x10);
            // A scaled copy keeps the time stamp of the packet it shows.
            scaled->meta()->setTime(meta->time());
            {
                // The lock keeps setFrameText from replacing the object while it is being
                // attached.
                std::lock_guard<std::mutex> lock(m_camera.m_textLock);
                scaled->meta()->setAttachment(0, m_camera.m_text.get());
            }
            service->setStatusFrame(m_stream, scaled.get());
            // Counted only after the picture is set, so a test that sees the count rise can rely
            // on the picture having been handed over.
            m_camera.m_pictures[m_stream].fetch_add(1);
            // Compared by area in 64 bits: 320x240 (76800) replaces 400x100 (40000).
            if (qint64(w) * h > qint64(m_camera.m_largestWidth) * m_camera.m_largestHeight) {
                m_camera.m_largestWidth = w;
                m_camera.m_largestHeight = h;
            }
        }
    }

    ClipCamera &m_camera;
    int m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Must stay the last member: the thread starts during construction and uses the mutex,
    // condition and flag declared above it.
    std::thread m_thread;
};

ClipCamera::ClipCamera(IfApp *app, const QString &path, const std::vector<QByteArray> *packets,
    const QSize &clipSize, int streams)
    : m_app(app)
    , m_packets(packets)
    , m_clipSize(clipSize)
    , m_served(std::make_unique<ServedObject>(
          app, path, [this](IfMsgBase *command) { onCommand(command); }, false))
{
    void *out = nullptr;
    if (m_served->proxy() && m_served->proxy()->queryInterface(IfVideoChannelService::kId, &out))
        m_service
            = QIfHolder<IfVideoChannelService>::adopt(static_cast<IfVideoChannelService *>(out));
    // Name, stream count and subscription are in place before attach(), so whatever attaching sets
    // off finds a complete camera.
    m_service->setName(path);
    m_service->setStreamCount(streams);
    m_callbacks = std::make_unique<QCoreCallback>();
    m_callbacks->connect(m_service->streamUseNotify(), this, &ClipCamera::onStreamUse);
    m_served->attach();
}

ClipCamera::~ClipCamera()
{
    {
        std::lock_guard<std::mutex> lock(m_answersLock);
        for (std::thread &answer : m_answers)
            answer.join();
        m_answers.clear();
    }
    m_callbacks.reset();
    for (auto &feeder : m_feeders)
        feeder.reset();
    m_served.reset();
}

IfVideoChannelService *ClipCamera::service() const
{
    return m_service.get();
}

bool ClipCamera::hasConsumers(int stream) const
{
    return m_service->hasConsumers(stream);
}

void ClipCamera::onStreamUse(IfUnknownObject *, int stream)
{
    if (stream < 0 || stream > 3 || !m_packets || m_packets->empty())
        return;
    // The current state is asked for instead of being inferred from the notification, so a
    // repeated one neither restarts a running feeder nor stops it early. Dropping a feeder blocks
    // until its thread ends, and the next one begins again at the first packet.
    if (m_service->hasConsumers(stream)) {
        if (!m_feeders[stream])
            m_feeders[stream] = std::make_unique<Feeder>(*this, stream);
    } else {
        m_feeders[stream].reset();
    }
}

void ClipCamera::setFisheye(int mode, const QPointF &centre, double marginX, double marginY)
{
    // The mode is set once for the camera, while the lens circle is written to all four streams,
    // whatever stream count was given.
    m_service->setKeptValue(mode);
    for (int stream = 0; stream < 4; ++stream) {
        m_service->setFisheyeCenter(stream, centre);
        m_service->setFisheyeMargins(stream, marginX, marginY);
    }
}

void ClipCamera::onCommand(IfMsgBase *message)
{
    {
        // The hook runs under m_answersLock, so it must not call setCommandHook, which takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_answersLock);
        if (m_hook)
            m_hook(message);
    }
    QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
    if (!command
        || command->typeName() != QLatin1String(QPelkSetFisheyeConfigurationCmd::kTypeName))
        return;
    auto *request = qCmdRequest<QPelkSetFisheyeConfigurationCmd>(command.get());
    if (!request)
        return;
    // Counted before the failure switch is read, so refused commands are included.
    ++m_fisheyeCommands;
    if (m_failCommands) {
        command->finish(QCmdResult::Failed);
        return;
    }
    const QPelkSetFisheyeConfigurationCmdReq values = *request;
    std::lock_guard<std::mutex> lock(m_answersLock);
    // The thread holds its own reference to the command and a copy of the values, so neither
    // depends on this call's locals. The command carries thousandths: a centerX of 500 is stored
    // as 0.5. The thread object is kept for the destructor to join.
    m_answers.emplace_back([this, command, values] {
        m_service->setFisheyeCenter(
            values.stream, QPointF(values.centerX / 1000.0, values.centerY / 1000.0));
        m_service->setFisheyeMargins(
            values.stream, values.marginX / 1000.0, values.marginY / 1000.0);
        command->setResult(true);
    });
}

bool ClipCamera::isFeeding() const
{
    for (const auto &feeder : m_feeders)
        if (feeder)
            return true;
    return false;
}

int ClipCamera::pictures(int stream) const
{
    // The counters belong to the camera, so they continue when a feeder is stopped and started
    // again; an index outside 0 to 3 gives 0.
    return stream >= 0 && stream < 4 ? m_pictures[stream].load() : 0;
}

QSize ClipCamera::largestPicture() const
{
    return QSize(m_largestWidth, m_largestHeight);
}

void ClipCamera::setFrameText(IfUnknownObject *text)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_text = text;
}

} // namespace tolmarc::test
