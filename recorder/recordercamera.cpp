/*
 * Reads a camera's sources with libav, one thread per source, and hands timed packets to the sinks
 * subscribed to stream 0 or 1. Each thread loops in run: readSource opens the source, stamps and
 * converts its packets and publishes them until it fails, then run waits and tries again. Without
 * a second source, stream 1 is scaled down from stream 0 on the same thread. One mutex guards
 * sinks, sizes, codecs and the last key picture; another serves only the interruptible waits, so a
 * sleeping thread doesn't hold up the rest.
 */
#include "recorder/recordercamera.h"

#include "messages/videolink_messages/videolinkcodecs.h"

#include <QDateTime>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Ceiling of the doubling wait between tries: 1000, 2000, 4000, 8000, 16000, then 30000 ms each
// time.
constexpr int kMaxBackoffMs = 30000;
constexpr int kMaxSampleRate = 48000;

qint64 cameraNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Read by libav through a raw pointer, so it must outlive the format context. readSource moves the
// deadline on before probing and before each read, which makes it a limit on silence and not on
// the whole session.
struct Interrupt
{
    std::atomic<bool> *stop = nullptr;
    qint64 deadlineMs = 0;
};

int interruptCallback(void *opaque)
{
    auto *i = static_cast<Interrupt *>(opaque);
    // A nonzero answer makes libav give up a blocking call, so stop() needn't wait for the
    // source's timeout.
    return (i->stop->load() || cameraNowMs() > i->deadlineMs) ? 1 : 0;
}

bool isFile(const QString &url)
{
    return !url.contains(QLatin1String("://")) || url.startsWith(QLatin1String("file:"));
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The first NAL unit type of an Annex B buffer, -1 when none.
int firstNalType(const uint8_t *data, int size)
{
    for (int i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0
            && (data[i + 2] == 1 || (data[i + 2] == 0 && i + 4 < size && data[i + 3] == 1))) {
            // Start codes have three or four bytes. In 00 00 00 01 67 the code begins at 0 and the
            // type is read at 4: 0x67 & 0x1F is 7.
            const int at = data[i + 2] == 1 ? i + 3 : i + 4;
            return at < size ? (data[at] & 0x1F) : -1;
        }
    return -1;
}

// Decodes stream 0 and encodes it again, smaller, as MPEG-4: stream 1 of a
// camera without url2, made only while a sink wants it.
class ScaledStream
{
public:
    // Each failed step returns early with m_ok still false; the destructor copes with whatever was
    // made so far, as the libav free functions accept null.
    ScaledStream(const AVCodecParameters *par, int width, int height)
        : m_width(width)
        , m_height(height)
    {
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!decoder || !encoder)
            return;
        m_dec = avcodec_alloc_context3(decoder);
        if (!m_dec || avcodec_parameters_to_context(m_dec, par) < 0
            || avcodec_open2(m_dec, decoder, nullptr) < 0)
            return;
        m_enc = avcodec_alloc_context3(encoder);
        if (!m_enc)
            return;
        m_enc->width = width;
        m_enc->height = height;
        m_enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is a millisecond, so pts values are plain offsets from m_firstMs.
        m_enc->time_base = AVRational {1, 1000};
        m_enc->framerate = AVRational {25, 1};
        m_enc->gop_size = 25;
        // Without B pictures the encoder gives packets in the order of the frames, so their times
        // keep rising.
        m_enc->max_b_frames = 0;
        m_enc->bit_rate = 600000;
        if (avcodec_open2(m_enc, encoder, nullptr) < 0)
            return;
        m_frame = av_frame_alloc();
        m_scaled = av_frame_alloc();
        m_out = av_packet_alloc();
        if (!m_frame || !m_scaled || !m_out)
            return;
        m_scaled->format = AV_PIX_FMT_YUV420P;
        m_scaled->width = width;
        m_scaled->height = height;
        m_ok = av_frame_get_buffer(m_scaled, 0) >= 0;
    }
    ~ScaledStream()
    {
        sws_freeContext(m_sws);
        av_packet_free(&m_out);
        av_frame_free(&m_scaled);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_enc);
        avcodec_free_context(&m_dec);
    }
    bool ok() const { return m_ok; }

    // Packets of stream 1 for one packet of stream 0.
    std::vector<QRecorderPacketPtr> feed(const AVPacket *packet, qint64 timeMs)
    {
        std::vector<QRecorderPacketPtr> made;
        if (!m_ok || avcodec_send_packet(m_dec, packet) < 0)
            return made;
        // One packet may yield no frame yet or several; all that are ready are drained, and each
        // takes the time of the packet just fed.
        while (avcodec_receive_frame(m_dec, m_frame) >= 0) {
            // Reuses the scaler while the source's size and format stay the same and replaces it
            // when they change in mid-stream.
            m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height,
                AVPixelFormat(m_frame->format), m_width, m_height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                nullptr, nullptr, nullptr);
            // The encoder may still hold a reference to the last picture's buffer; this gives the
            // frame a buffer of its own before it is overwritten.
            if (!m_sws || av_frame_make_writable(m_scaled) < 0)
                break;
            sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, m_scaled->data,
                m_scaled->linesize);
            if (m_firstMs < 0)
                m_firstMs = timeMs;
            // The encoder needs strictly rising pts. Packets at 5000, 5040 and 5040 ms give 0, 40
            // and 41, and adding m_firstMs later turns them back into times of the camera.
            m_scaled->pts = std::max(m_lastPts + 1, timeMs - m_firstMs);
            m_lastPts = m_scaled->pts;
            av_frame_unref(m_frame);
            if (avcodec_send_frame(m_enc, m_scaled) < 0)
                break;
            while (avcodec_receive_packet(m_enc, m_out) >= 0) {
                auto p = std::make_shared<QRecorderPacket>();
                p->codec = 1;
                p->key = (m_out->flags & AV_PKT_FLAG_KEY) != 0;
                p->timeMs = m_firstMs + m_out->pts;
                p->width = m_width;
                p->height = m_height;
                p->data = QByteArray(reinterpret_cast<const char *>(m_out->data), m_out->size);
                av_packet_unref(m_out);
                made.push_back(std::move(p));
            }
        }
        return made;
    }

private:
    int m_width;
    int m_height;
    bool m_ok = false;
    AVCodecContext *m_dec = nullptr;
    AVCodecContext *m_enc = nullptr;
    SwsContext *m_sws = nullptr;
    AVFrame *m_frame = nullptr;
    AVFrame *m_scaled = nullptr;
    AVPacket *m_out = nullptr;
    qint64 m_firstMs = -1;
    qint64 m_lastPts = -1;
};

// Decodes the camera's sound and resamples it to 16-bit mono PCM.
class SoundStream
{
public:
    explicit SoundStream(const AVCodecParameters *par)
    {
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        if (!decoder)
            return;
        m_dec = avcodec_alloc_context3(decoder);
        if (!m_dec || avcodec_parameters_to_context(m_dec, par) < 0
            || avcodec_open2(m_dec, decoder, nullptr) < 0)
            return;
        m_frame = av_frame_alloc();
        // A decoder that doesn't know its rate yet counts as 8000; a 96000 Hz source is brought
        // down to 48000.
        m_rate = std::min(m_dec->sample_rate > 0 ? m_dec->sample_rate : 8000, kMaxSampleRate);
        m_ok = m_frame != nullptr;
    }
    ~SoundStream()
    {
        swr_free(&m_swr);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_dec);
    }
    bool ok() const { return m_ok; }

    std::vector<QRecorderPacketPtr> feed(const AVPacket *packet, qint64 timeMs)
    {
        std::vector<QRecorderPacketPtr> made;
        if (!m_ok || avcodec_send_packet(m_dec, packet) < 0)
            return made;
        while (avcodec_receive_frame(m_dec, m_frame) >= 0) {
            // Built from the first decoded frame, because its layout and format may not be known
            // before. If that fails, m_ok goes false and later packets give no sound.
            if (!m_swr) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                if (swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_S16, m_rate,
                        &m_frame->ch_layout, AVSampleFormat(m_frame->format), m_frame->sample_rate,
                        0, nullptr)
                        < 0
                    || swr_init(m_swr) < 0) {
                    m_ok = false;
                    break;
                }
            }
            // Upper bound of the samples that can come out: those still held in the resampler plus
            // the new ones, at the output rate, rounded up. With none held, 1024 samples at 96000
            // Hz need room for 512 at 48000.
            const int room = int(
                av_rescale_rnd(swr_get_delay(m_swr, m_frame->sample_rate) + m_frame->nb_samples,
                    m_rate, m_frame->sample_rate, AV_ROUND_UP));
            // Two bytes per sample, as the output is 16-bit mono; the surplus is cut off once the
            // real count is known.
            QByteArray samples(room * 2, Qt::Uninitialized);
            uint8_t *out[1] = {reinterpret_cast<uint8_t *>(samples.data())};
            const int n = swr_convert(m_swr, out, room,
                const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
            av_frame_unref(m_frame);
            if (n <= 0)
                continue;
            samples.truncate(n * 2);
            auto p = std::make_shared<QRecorderPacket>();
            p->codec = -60;
            p->key = true;
            p->timeMs = timeMs;
            p->sampleRate = m_rate;
            p->sampleCount = n;
            p->data = samples;
            made.push_back(std::move(p));
        }
        return made;
    }

private:
    bool m_ok = false;
    int m_rate = 8000;
    AVCodecContext *m_dec = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
};

} // namespace

QRecorderCamera::QRecorderCamera(
    const QRecorderCameraConfig &config, LogCallback log, StatusCallback status)
    : m_config(config)
    , m_log(std::move(log))
    , m_status(std::move(status))
{ }

QRecorderCamera::~QRecorderCamera()
{
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // ends the program.
    stop();
}

void QRecorderCamera::start()
{
    // A second call while threads exist does nothing. Only after stop() has joined them may m_stop
    // be cleared, or an old thread would run on.
    if (!m_threads.empty())
        return;
    m_stop = false;
    m_threads.emplace_back([this] { run(0); });
    if (!m_config.url2.isEmpty())
        m_threads.emplace_back([this] { run(1); });
}

// Must not be called from a sink or callback on a camera thread, which would join itself, nor with
// a lock held that such a sink or callback needs.
void QRecorderCamera::stop()
{
    {
        // The flag changes under the mutex waitFor uses; otherwise the wake-up could fall between
        // its check and its sleep and be missed.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

// The sink isn't owned and must stay alive until unsubscribed. One added twice gets each packet
// twice. A first sink on stream 1 without a second source starts the scaling at the next picture.
void QRecorderCamera::subscribe(int stream, IfRecorderPacketSink *sink)
{
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks[stream].push_back(sink);
}

// Removes every entry of the sink. As publish offers under the same mutex, no offer to it is
// running or can begin once this returns, so it may then be destroyed.
void QRecorderCamera::unsubscribe(int stream, IfRecorderPacketSink *sink)
{
    if (stream < 0 || stream > 1)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &sinks = m_sinks[stream];
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

QRecorderPacketPtr QRecorderCamera::lastKey() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastKey;
}

void QRecorderCamera::size(int stream, int *width, int *height) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int s = std::clamp(stream, 0, 1);
    *width = m_width[s];
    *height = m_height[s];
    // The scaled stream's size is fixed by the configuration, so it is known even while nobody
    // watches and no picture is being made.
    if (s == 1 && m_config.url2.isEmpty()) {
        *width = m_config.width2;
        *height = m_config.height2;
    }
}

int QRecorderCamera::codec(int stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stream == 1 && m_config.url2.isEmpty())
        return 1;
    return m_codec[std::clamp(stream, 0, 1)];
}

bool QRecorderCamera::wantsStream(int stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_sinks[stream].empty();
}

// Sinks are called with m_mutex held: an offer that calls subscribe, unsubscribe, lastKey, size or
// codec on this camera would deadlock, and a slow one holds up both streams.
void QRecorderCamera::publish(int stream, const QRecorderPacketPtr &packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sound has no picture size and would overwrite the video's values.
    if (!packet->isAudio()) {
        m_width[stream] = packet->width;
        m_height[stream] = packet->height;
        m_codec[stream] = packet->codec;
        if (stream == 0 && packet->key)
            m_lastKey = packet;
    }
    for (IfRecorderPacketSink *sink : m_sinks[stream])
        sink->offer(stream, packet);
}

// True when the full time has passed, false when stop() cut it short; callers leave their loops on
// false.
bool QRecorderCamera::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void QRecorderCamera::setLost(bool lost)
{
    // The exchange lets the status callback run only on a change, so run may report a loss after
    // each failed try.
    if (m_lost.exchange(lost) != lost && m_status)
        m_status(m_config.number, lost);
}

void QRecorderCamera::run(int stream)
{
    const QString url = stream == 0 ? m_config.url : m_config.url2;
    int backoffMs = 1000;
    bool reported = false;
    while (!m_stop) {
        QString reason;
        const bool healthy = readSource(stream, url, &reason);
        if (m_stop)
            break;
        // Healthy means that at least one picture came in this try, even if it ended in an error:
        // the next wait is short again and the new outage gets its own line.
        if (healthy) {
            backoffMs = 1000;
            reported = false;
        }
        // Only stream 0 decides whether the camera counts as lost; a failing second source is just
        // logged.
        if (stream == 0)
            setLost(true);
        // One line per outage, however often the source is tried again.
        if (!reported && m_log) {
            m_log(QStringLiteral("Camera %1 (%2) stream %3: %4; trying again")
                      .arg(QString::number(m_config.number), m_config.name, QString::number(stream),
                          reason));
            reported = true;
        }
        if (!waitFor(backoffMs))
            break;
        backoffMs = std::min(backoffMs * 2, kMaxBackoffMs);
    }
}

// Reads one source until it fails or stop; true when it delivered pictures.
bool QRecorderCamera::readSource(int stream, const QString &url, QString *reason)
{
    const bool file = isFile(url);
    Interrupt interrupt;
    interrupt.stop = &m_stop;
    // A configured timeout below one second is raised to one second.
    const int timeoutMs = std::max(1000, m_config.timeoutMs);
    interrupt.deadlineMs = cameraNowMs() + timeoutMs;
    AVFormatContext *fmt = avformat_alloc_context();
    if (!fmt)
        return false;
    fmt->interrupt_callback.callback = &interruptCallback;
    fmt->interrupt_callback.opaque = &interrupt;
    AVDictionary *options = nullptr;
    if (!file) {
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        // libav takes this value in microseconds: 5000 ms become 5000000.
        av_dict_set(
            &options, "timeout", QByteArray::number(qint64(timeoutMs) * 1000).constData(), 0);
    }
    const QByteArray path
        = url.startsWith(QLatin1String("file:")) ? url.mid(5).toLocal8Bit() : url.toLocal8Bit();
    int rc = avformat_open_input(&fmt, path.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        // A source that never answers: libav names only what the break left.
        const QString why = !m_stop && cameraNowMs() > interrupt.deadlineMs
            ? QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000)
            : avError(rc);
        *reason = QStringLiteral("can't open %1: %2").arg(redactedUrl(url), why);
        return false;
    }
    interrupt.deadlineMs = cameraNowMs() + timeoutMs;
    bool delivered = false;
    AVBSFContext *bsf = nullptr;
    std::unique_ptr<SoundStream> sound;
    std::unique_ptr<ScaledStream> scaled;
    AVPacket *packet = av_packet_alloc();
    // A failed probe ends in the same -1 as a source without video, so both leave through one
    // error path.
    const int video = avformat_find_stream_info(fmt, nullptr) >= 0
        ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    // Sound is looked for only on the thread of stream 0, which keeps a second source from
    // delivering it twice.
    const int audio = stream == 0 && video >= 0
        ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0)
        : -1;
    const AVCodecParameters *par = video >= 0 ? fmt->streams[video]->codecpar : nullptr;
    const int codec = par ? wireOfAvCodec(par->codec_id) : 0;
    if (!packet || video < 0 || codec == 0) {
        *reason
            = QStringLiteral("%1 has no picture in H.264, MPEG-4 or MJPEG").arg(redactedUrl(url));
        av_packet_free(&packet);
        avformat_close_input(&fmt);
        return false;
    }
    // H.264 from containers such as MP4 has length prefixes, and its extradata then begins with 1.
    // The filter rewrites it with start codes and puts the parameter sets in-band.
    if (codec == 5 && par->extradata_size > 0 && par->extradata[0] == 1) {
        const AVBitStreamFilter *filter = av_bsf_get_by_name("h264_mp4toannexb");
        if (!filter || av_bsf_alloc(filter, &bsf) < 0
            || avcodec_parameters_copy(bsf->par_in, par) < 0 || av_bsf_init(bsf) < 0)
            av_bsf_free(&bsf);
    }
    if (audio >= 0) {
        // Sound that can't be decoded isn't an error: the picture goes on without it.
        sound = std::make_unique<SoundStream>(fmt->streams[audio]->codecpar);
        if (!sound->ok())
            sound.reset();
    }
    // Once true it stays true over reconnects, even if a later try finds no sound.
    m_hasAudio = m_hasAudio || (stream == 0 && sound);
    const QByteArray extra = par->extradata_size > 0
        ? QByteArray(reinterpret_cast<const char *>(par->extradata), par->extradata_size)
        : QByteArray();

    // Time stamps: the first packet is "now"; a file's following packets keep
    // their distance and are sent when their time comes; a loop goes on one
    // frame after the last time.
    qint64 anchorMs = cameraNowMs();
    qint64 firstMs = AV_NOPTS_VALUE;
    qint64 lastMs = anchorMs;
    bool sawVideo = false;
    // With the anchor at 100000, stamps of 500 and 540 ms become 100000 and 100040. The first
    // stamp seen after firstMs was unset becomes the new zero point; a packet without any stamp
    // goes one millisecond after the last picture.
    auto stampOf = [&](const AVPacket *p) {
        // Decoding order: the time stamps of a stream with B pictures stay rising.
        const qint64 ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        if (ts == AV_NOPTS_VALUE)
            return lastMs + 1;
        const qint64 ms = av_rescale_q(ts, fmt->streams[p->stream_index]->time_base, {1, 1000});
        if (firstMs == AV_NOPTS_VALUE)
            firstMs = ms;
        return anchorMs + (ms - firstMs);
    };

    while (!m_stop) {
        interrupt.deadlineMs = cameraNowMs() + timeoutMs;
        rc = av_read_frame(fmt, packet);
        // Requires a picture seen before, or a file without a readable one would loop without
        // pause. If the last picture was at 160000, the next round starts at 160040.
        if (rc == AVERROR_EOF && file && sawVideo) {
            // Loop: start over, with time running on.
            anchorMs = lastMs + 40;
            firstMs = AV_NOPTS_VALUE;
            if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
                break;
            continue;
        }
        if (rc < 0)
            break;
        if (packet->stream_index != video && packet->stream_index != audio) {
            av_packet_unref(packet);
            continue;
        }
        // Live packets get their time of arrival, but at least one more than the last picture's:
        // if that was 5000 and the clock stepped back to 4990, the result is 5001.
        qint64 timeMs = file ? stampOf(packet) : std::max(lastMs + 1, cameraNowMs());
        if (file) {
            // Too far means over 5 s ahead of the clock or behind the last picture. With the last
            // at 200000, a stamp leading to 290000 is rebased to 200040 instead of stalling the
            // file for a long wait.
            if (timeMs > cameraNowMs() + 5000 || timeMs < lastMs - 5000) {
                // A jump in the file's time stamps: go on from the last one.
                anchorMs = lastMs + 40;
                firstMs = AV_NOPTS_VALUE;
                timeMs = stampOf(packet);
            }
            // Plays the file at its own speed. A late packet goes out at once, and stop() ends the
            // wait early.
            const qint64 wait = timeMs - cameraNowMs();
            if (wait > 0 && !waitFor(int(wait)))
                break;
        }
        if (packet->stream_index == audio) {
            if (sound)
                for (const auto &p : sound->feed(packet, timeMs))
                    publish(0, p);
            av_packet_unref(packet);
            continue;
        }
        // Sound doesn't move lastMs, and a slightly earlier picture can't pull it back, so later
        // anchors build on the latest picture time.
        lastMs = std::max(lastMs, timeMs);
        sawVideo = true;
        // The camera counts as found at its first picture, not when the source opens; one that
        // connects but sends none stays lost.
        if (!delivered) {
            delivered = true;
            if (stream == 0)
                setLost(false);
            if (m_log)
                m_log(QStringLiteral("Camera %1 (%2) stream %3: receiving %4")
                          .arg(QString::number(m_config.number), m_config.name,
                              QString::number(stream), redactedUrl(url)));
        }
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0 || codec == 2;
        if (stream == 0 && m_config.url2.isEmpty()) {
            if (wantsStream(1)) {
                if (!scaled)
                    scaled = std::make_unique<ScaledStream>(par, m_config.width2, m_config.height2);
                // Must come before the bitstream filter, which takes over the packet and rewrites
                // it in place, while this decoder was opened with the source's original
                // parameters.
                for (const auto &p : scaled->feed(packet, timeMs))
                    publish(1, p);
            } else {
                scaled.reset();
            }
        }
        auto out = std::make_shared<QRecorderPacket>();
        out->codec = codec;
        out->key = key;
        out->timeMs = timeMs;
        out->width = par->width;
        out->height = par->height;
        if (bsf) {
            // If the filter fails, the data stays empty and the check below drops the picture.
            if (av_bsf_send_packet(bsf, packet) >= 0 && av_bsf_receive_packet(bsf, packet) >= 0)
                out->data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
        } else {
            // A key picture starting 00 00 00 01 65 has type 5 and gets the parameter sets in
            // front; one starting with 67 has type 7 and brings its own. Extradata beginning with
            // 1 isn't in start code form and is never put in front.
            out->data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
            // Parameter sets given out of band go before every key picture.
            if (key && !extra.isEmpty() && extra[0] != 1
                && (codec == 1 || (codec == 5 && firstNalType(packet->data, packet->size) != 7)))
                out->data.prepend(extra);
        }
        av_packet_unref(packet);
        if (out->data.isEmpty() || out->data.size() > QVideoLinkMediaFrame::kMaxPayload)
            continue;
        publish(stream, out);
    }
    // A read broken off by the deadline returns only a general libav error, so the silence is
    // named here. After a stop the caller ignores the reason.
    const QString why = !m_stop && cameraNowMs() > interrupt.deadlineMs
        ? QStringLiteral("nothing within %1 s").arg(timeoutMs / 1000)
        : avError(rc);
    *reason = rc < 0 && rc != AVERROR_EOF
        ? QStringLiteral("reading %1 failed: %2").arg(redactedUrl(url), why)
        : QStringLiteral("%1 ended").arg(redactedUrl(url));
    // The codec parameters in par belong to fmt and are gone after the close.
    av_bsf_free(&bsf);
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    return delivered;
}
