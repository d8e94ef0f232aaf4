/*
 * Exports a stretch of recorded video to an AVI file, each export on a thread of its own. start
 * checks the request and launches run, which reads packets from the archive from the first key
 * picture on and passes them to a Writer; that copies them as they are, or decodes, scales, stamps
 * and encodes them when a size or a time stamp is asked for. The thread reports through its Job:
 * percent while it works, then ok and error, and done last. progress and cancel find the job by
 * its object name, join the thread and drop the entry.
 */
#include "recorder/recorderexports.h"

#include "messages/videolink_messages/videolinkcodecs.h"
#include "recorder/recorderarchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// A 5 x 7 font of the characters of a time stamp, a row a byte (bit 4 left).
const quint8 *glyph(QChar c)
{
    static const quint8 digits[10][7]
        = {{0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
            {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
            {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
            {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
            {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const quint8 dash[7] = {0, 0, 0, 0x1F, 0, 0, 0};
    static const quint8 colon[7] = {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
    static const quint8 blank[7] = {0, 0, 0, 0, 0, 0, 0};
    // isDigit also accepts digits of other scripts, and digitValue maps those to 0 to 9 as well,
    // so the index stays inside the table.
    if (c.isDigit())
        return digits[c.digitValue()];
    if (c == QLatin1Char('-'))
        return dash;
    if (c == QLatin1Char(':'))
        return colon;
    return blank;
}

// Writes the text white on a black box into the top left corner of the
// picture's luma plane (and greys the box's chroma), at scale pixels a dot.
void drawText(AVFrame *picture, const QString &text)
{
    // The dots grow with the picture: up to 479 lines give 1 pixel a dot, 1080 lines give 4.
    const int scale = std::max(1, picture->height / 240);
    // A character takes 5 dots and a gap of 1. The 19 characters of a time stamp need 19 * 6 + 2 =
    // 116 dots, 464 pixels at scale 4. Height is 7 rows with a dot above and below.
    const int boxW = std::min(picture->width, (int(text.size()) * 6 + 2) * scale);
    const int boxH = std::min(picture->height, 9 * scale);
    // Rows are stepped by linesize, which can be larger than the width because of padding.
    for (int y = 0; y < boxH; ++y)
        memset(picture->data[0] + y * picture->linesize[0], 16, size_t(boxW));
    // The chroma planes of YUV 4:2:0 have half the width and height, so the box is halved here;
    // other pixel formats would not fit this loop.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < boxH / 2; ++y)
            memset(picture->data[plane] + y * picture->linesize[plane], 128, size_t(boxW / 2));
    for (int i = 0; i < text.size(); ++i) {
        const quint8 *rows = glyph(text[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(rows[row] & (0x10 >> col)))
                    continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int x = ((1 + i * 6 + col) * scale) + dx;
                        const int y = ((1 + row) * scale) + dy;
                        // Text wider than the picture is cut off here, which keeps the writes
                        // inside the plane.
                        if (x < boxW && y < boxH)
                            picture->data[0][y * picture->linesize[0] + x] = 235;
                    }
            }
    }
}

// The output of one export: the AVI file and, when it encodes again, the
// decoder, scaler and MPEG-4 encoder.
struct Writer
{
    // The pointers start as null so that the destructor can run after open failed at any step; the
    // FFmpeg free functions used there accept null.
    AVFormatContext *out = nullptr;
    AVStream *stream = nullptr;
    AVCodecContext *dec = nullptr;
    AVCodecContext *enc = nullptr;
    SwsContext *sws = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *scaled = nullptr;
    AVPacket *packet = nullptr;
    // Counts pictures and serves as the time stamp in units of 1/25 s: picture 50 plays at 2 s
    // whatever its recorded time, so gaps in the recording vanish from the file.
    qint64 index = 0;
    bool headerWritten = false;
    bool text = false; // draws each picture's time
    qint64 timeMs = 0; // of the picture being added

    ~Writer()
    {
        if (out) {
            // Must precede avformat_free_context, which doesn't close the file. After close() pb
            // is already null and this does nothing.
            avio_closep(&out->pb); // without its trailer: the file is removed
            avformat_free_context(out);
        }
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&scaled);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        avcodec_free_context(&dec);
    }

    // Returns an empty string on success and the reason otherwise. Whatever was allocated before a
    // failure stays in the members for the destructor.
    QString open(const QString &file, const QRecorderPacket &first, int cx, int cy, bool encode)
    {
        packet = av_packet_alloc();
        if (!packet
            || avformat_alloc_output_context2(
                   &out, nullptr, "avi", QFile::encodeName(file).constData())
                < 0)
            return QStringLiteral("no AVI writer");
        stream = avformat_new_stream(out, nullptr);
        if (!stream)
            return QStringLiteral("no stream");
        // Only a proposal: avformat_write_header may choose another time base, which is why
        // packets are rescaled to stream->time_base before writing.
        stream->time_base = AVRational {1, 25};
        if (encode) {
            const AVCodec *decoder = avcodec_find_decoder(avCodecOfWire(first.codec));
            const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            if (!decoder || !encoder)
                return QStringLiteral("no codec");
            dec = avcodec_alloc_context3(decoder);
            enc = avcodec_alloc_context3(encoder);
            frame = av_frame_alloc();
            scaled = av_frame_alloc();
            if (!dec || !enc || !frame || !scaled || avcodec_open2(dec, decoder, nullptr) < 0)
                return QStringLiteral("can't decode the recording");
            // A size counts only when both sides are given; otherwise the recorded size is kept.
            // Odd values go down to the next even one, 641 x 361 to 640 x 360, as 4:2:0 needs.
            enc->width = cx > 0 && cy > 0 ? cx & ~1 : first.width & ~1;
            enc->height = cx > 0 && cy > 0 ? cy & ~1 : first.height & ~1;
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
            enc->time_base = AVRational {1, 25};
            enc->gop_size = 25;
            // Without B-frames the encoder gives packets out in display order.
            enc->max_b_frames = 0;
            // Holds the quantizer at 4 instead of aiming at a bit rate, so the file's size depends
            // on the content.
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * 4;
            // Has to be set before avcodec_open2, which then puts the codec headers into the
            // extradata that the next call copies to the stream.
            if (out->oformat->flags & AVFMT_GLOBALHEADER)
                enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(enc, encoder, nullptr) < 0
                || avcodec_parameters_from_context(stream->codecpar, enc) < 0)
                return QStringLiteral("can't encode MPEG-4");
            // av_frame_get_buffer works out the planes from format, width and height, so these
            // come first.
            scaled->format = AV_PIX_FMT_YUV420P;
            scaled->width = enc->width;
            scaled->height = enc->height;
            if (av_frame_get_buffer(scaled, 0) < 0)
                return QStringLiteral("out of memory");
        } else {
            stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            stream->codecpar->codec_id = avCodecOfWire(first.codec);
            stream->codecpar->width = first.width;
            stream->codecpar->height = first.height;
        }
        // Opened only after the codecs are ready, so the earlier failures never create the file.
        if (avio_open(&out->pb, QFile::encodeName(file).constData(), AVIO_FLAG_WRITE) < 0)
            return QStringLiteral("can't write %1").arg(file);
        if (avformat_write_header(out, nullptr) < 0)
            return QStringLiteral("can't write the AVI header");
        headerWritten = true;
        return QString();
    }

    // av_interleaved_write_frame takes over the packet's data and leaves p blank, ready to be
    // filled again.
    bool writePacket(AVPacket *p)
    {
        p->stream_index = stream->index;
        // The buffered writes report a failure (a full disk) on the context.
        return av_interleaved_write_frame(out, p) >= 0 && !out->pb->error;
    }

    // Writes the index and closes the file; the reason when any of it failed.
    QString close()
    {
        // A trailer is valid only after a header. The first error is the one kept: the trailer's,
        // then the one stored on pb, then that of the closing, which flushes the last buffered
        // bytes.
        int rc = headerWritten ? av_write_trailer(out) : 0;
        headerWritten = false;
        if (rc >= 0 && out->pb && out->pb->error)
            rc = out->pb->error;
        const int closed = avio_closep(&out->pb);
        if (rc >= 0)
            rc = closed;
        if (rc >= 0)
            return QString();
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        return QStringLiteral("can't write the file: %1").arg(QString::fromLocal8Bit(text));
    }

    // False means that memory, scaling, encoding or writing failed and ends the export; a packet
    // the decoder refuses still returns true.
    bool add(const QRecorderPacket &p)
    {
        if (!enc) {
            av_packet_unref(packet);
            if (av_new_packet(packet, p.data.size()) < 0)
                return false;
            memcpy(packet->data, p.data.constData(), size_t(p.data.size()));
            // Without encoding the picture's number is both its decoding and its display time.
            packet->pts = packet->dts = index++;
            packet->duration = 1;
            if (p.key)
                packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet, AVRational {1, 25}, stream->time_base);
            return writePacket(packet);
        }
        timeMs = p.timeMs;
        av_packet_unref(packet);
        if (av_new_packet(packet, p.data.size()) < 0)
            return false;
        memcpy(packet->data, p.data.constData(), size_t(p.data.size()));
        if (avcodec_send_packet(dec, packet) < 0)
            return true; // a picture the decoder refuses is left out
        return encodeDecoded();
    }

    bool encodeDecoded()
    {
        // One packet may yield no picture or several, so the loop runs until the decoder has none
        // left to give.
        while (avcodec_receive_frame(dec, frame) >= 0) {
            // Reuses the scaler while the input stays the same and makes a new one when the
            // recording changes its size or format midway. The output size is fixed by the
            // encoder.
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                AVPixelFormat(frame->format), enc->width, enc->height, AV_PIX_FMT_YUV420P,
                SWS_BICUBIC, nullptr, nullptr, nullptr);
            // The encoder may still hold a reference to the previous picture's buffer; this gives
            // scaled a buffer of its own before it is overwritten.
            if (!sws || av_frame_make_writable(scaled) < 0)
                return false;
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, scaled->data,
                scaled->linesize);
            av_frame_unref(frame);
            // Drawn after scaling, so the dots fit the output's height. The time is shown in local
            // time.
            if (text)
                drawText(scaled,
                    QDateTime::fromMSecsSinceEpoch(timeMs).toString(
                        QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            scaled->pts = index++;
            // The encoder is emptied after each picture, since it refuses new ones while its
            // output is waiting to be fetched.
            if (avcodec_send_frame(enc, scaled) < 0 || !drainEncoder())
                return false;
        }
        return true;
    }

    bool drainEncoder()
    {
        AVPacket *o = av_packet_alloc();
        bool ok = o != nullptr;
        // A negative result, whether more input is needed or the end is reached, is the normal end
        // of the loop; ok turns false only when allocation or writing fails.
        while (ok && avcodec_receive_packet(enc, o) >= 0) {
            av_packet_rescale_ts(o, enc->time_base, stream->time_base);
            ok = writePacket(o);
            av_packet_unref(o);
        }
        av_packet_free(&o);
        return ok;
    }

    bool finish()
    {
        if (!enc)
            return true;
        // A null packet makes the decoder give out the pictures it still holds. These must reach
        // the encoder before the null frame below ends its input. The caller writes the trailer
        // after that.
        avcodec_send_packet(dec, nullptr);
        if (!encodeDecoded())
            return false;
        avcodec_send_frame(enc, nullptr);
        return drainEncoder();
    }
};

bool below(const QString &path, const QString &root)
{
    // The added slash keeps a neighbour with the same beginning out: with root /export, /export/a
    // matches and /export2 does not.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QRecorderExports::QRecorderExports(QRecorderArchive *archive, const QString &root, int cameras)
    : m_archive(archive)
    , m_root(root)
    , m_cameras(cameras)
{
    // start resolves the root with canonicalFilePath, which gives an empty string for a folder
    // that doesn't exist.
    QDir().mkpath(root);
}

QRecorderExports::~QRecorderExports()
{
    // The threads use this object and raw Job pointers, so each is joined before either goes away.
    // Destroying a std::thread that is still joinable would also end the program.
    for (const auto &job : qAsConst(m_jobs)) {
        job->cancel = true;
        if (job->thread.joinable())
            job->thread.join();
    }
}

// Returns an empty string once the thread runs, otherwise the reason. An ended export keeps its
// object name taken until progress or cancel removes it.
QString QRecorderExports::start(const QString &object, const QPelkExportAviStartRequest &r)
{
    if (m_jobs.contains(object))
        return QStringLiteral("an export runs already");
    int running = 0;
    for (const auto &job : qAsConst(m_jobs)) {
        // A job that ended waits for its poll without its thread.
        if (job->done && job->thread.joinable())
            job->thread.join();
        if (!job->done)
            ++running;
    }
    if (running >= m_maxRunning)
        return QStringLiteral("%1 exports run already").arg(running);
    if (r.camera < 0 || r.camera >= m_cameras)
        return QStringLiteral("no such camera");
    // The name is appended to the folder as it stands, so a slash in it could lead to another
    // folder than the one checked below.
    if (r.baseName.isEmpty() || r.baseName.contains(QLatin1Char('/'))
        || r.baseName == QLatin1String(".") || r.baseName == QLatin1String("..")
        || r.baseName.contains(QChar(0)))
        return QStringLiteral("the base name may not be empty or hold a \"/\"");
    const QString root = QFileInfo(m_root).canonicalFilePath();
    const QFileInfo folder(r.path);
    // Resolves links and ".." so that the comparison is made on real paths. It is empty when the
    // folder doesn't exist, which is refused too.
    const QString real = folder.canonicalFilePath();
    if (root.isEmpty() || real.isEmpty() || !folder.isDir() || !below(real, root))
        return QStringLiteral("the folder must lie below the export root");
    const QString file = real + QLatin1Char('/') + r.baseName + QStringLiteral(".avi");
    // Opening a link for writing would write to its target, which may lie outside the root.
    if (QFileInfo(file).isSymLink())
        return QStringLiteral("the file is a link");
    for (const auto &job : qAsConst(m_jobs))
        if (!job->done && job->file == file)
            return QStringLiteral("another export writes that file");
    // run divides by the length of the stretch, so it must be above zero here.
    if (r.endTime <= r.startTime)
        return QStringLiteral("an empty stretch of time");
    if (m_archive->spans(r.camera, r.startTime, r.endTime).empty())
        return QStringLiteral("nothing recorded in that stretch of time");
    if (r.cx > 0 && r.cy > 0) {
        // An early answer based on the picture at the end time. Without a key picture there the
        // test is skipped; run compares again with the first picture it exports.
        const QRecorderPacketPtr key = m_archive->keyAt(r.camera, r.endTime);
        if (key && (r.cx > key->width || r.cy > key->height))
            return QStringLiteral("larger than the camera's pictures");
    }
    auto job = std::make_shared<Job>();
    job->file = file;
    // The thread gets a bare pointer, so the job must not be released before its thread is joined;
    // the destructor, progress and cancel keep to that. The request is captured by value because r
    // belongs to the caller.
    Job *raw = job.get();
    job->thread = std::thread([this, raw, r] { run(raw, r); });
    m_jobs.insert(object, job);
    return QString();
}

int QRecorderExports::progress(const QString &object, bool *finished, QString *message)
{
    *finished = false;
    // An unknown object gives 0 with finished left false. The end is reported once: that call
    // removes the entry, and later polls land here.
    auto it = m_jobs.find(object);
    if (it == m_jobs.end())
        return 0;
    // A copy of the pointer, since the job is still read after its entry is erased.
    std::shared_ptr<Job> job = *it;
    if (!job->done)
        return job->percent;
    if (job->thread.joinable())
        job->thread.join();
    m_jobs.erase(it);
    *finished = true;
    *message = job->ok ? QStringLiteral("Export finished: %1").arg(job->file)
                       : QStringLiteral("Export failed: %1").arg(job->error);
    return job->ok ? 100 : job->percent.load();
}

// False when the object has no job. An export that has ended but wasn't polled counts as a job
// too, and its file is deleted as well.
bool QRecorderExports::cancel(const QString &object)
{
    auto it = m_jobs.find(object);
    if (it == m_jobs.end())
        return false;
    std::shared_ptr<Job> job = *it;
    m_jobs.erase(it);
    job->cancel = true;
    // Waits until run has noticed the flag, which it tests once per packet, so that the file is no
    // longer being written when it is removed.
    if (job->thread.joinable())
        job->thread.join();
    QFile::remove(job->file);
    return true;
}

void QRecorderExports::run(Job *job, QPelkExportAviStartRequest r)
{
    QString error;
    {
        QRecorderArchiveReader reader(m_archive, r.camera);
        QRecorderPacketPtr p;
        if (reader.seek(r.startTime)) {
            p = reader.next();
            // Skips sound and dependent pictures, because decoding can only begin at a key
            // picture.
            while (p && (p->isAudio() || !p->key))
                p = reader.next();
        }
        if (!p) {
            error = QStringLiteral("nothing recorded");
        } else {
            // Drawing the time needs decoded pictures, so it forces encoding even when no new size
            // is given.
            const bool encode = (r.cx > 0 && r.cy > 0) || r.drawText;
            Writer writer;
            writer.text = r.drawText;
            if (encode && (r.cx > p->width || r.cy > p->height))
                error = QStringLiteral("larger than the camera's pictures");
            else
                error = writer.open(job->file, *p, r.cx, r.cy, encode);
            const double span = double(r.endTime - r.startTime);
            while (error.isEmpty() && p && p->timeMs <= r.endTime) {
                if (job->cancel) {
                    error = QStringLiteral("cancelled");
                    break;
                }
                // Only pictures go into the file; sound packets still move the progress on.
                if (!p->isAudio() && !writer.add(*p))
                    error = QStringLiteral("can't write %1").arg(job->file);
                // A packet 2.5 s into a 10 s stretch gives 25. The lower limit covers packets from
                // before the start, and 100 is left to progress, which returns it only for a
                // finished export that succeeded.
                job->percent = int(std::clamp((p->timeMs - r.startTime) * 100.0 / span, 0.0, 99.0));
                p = reader.next();
            }
            // The pictures still held in the codecs have to be written before close adds the
            // trailer.
            if (error.isEmpty() && !writer.finish())
                error = QStringLiteral("can't write %1").arg(job->file);
            if (error.isEmpty())
                error = writer.close();
        }
    }
    // The writer's scope has ended, so its destructor has closed the file before it is removed.
    if (!error.isEmpty())
        QFile::remove(job->file);
    job->ok = error.isEmpty();
    job->error = error;
    // Set last, because progress reads ok and error as soon as it sees done.
    job->done = true;
}
