// The libav codec plug-in, loaded by a real application object from its
// "coreplugins" folder, decodes clips made by the ffmpeg program to the same
// pictures that ffmpeg itself decodes.

#include "tests/support/waitfor.h"

#include "core/app.h"
#include "media/decoder.h"
#include "media/frameconverter.h"
#include "media/mediaappmodule.h"
#include "media/mediacodecfactory.h"
#include "media/mediaframeallocator.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Clip
{
    const char *name; // the file's suffix is its raw elementary stream format
    const char *suffix;
    int codec;
    int width;
    int height;
    QStringList encoderArguments;
};

const Clip kClips[] = {
    {"h264_320x240", "h264", 5, 320, 240,
        {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "6", "-pix_fmt", "yuv420p"}},
    {"h264_176x144", "h264", 5, 176, 144,
        {"-c:v", "libx264", "-bf", "0", "-g", "4", "-pix_fmt", "yuv420p"}},
    {"mpeg4_352x288", "m4v", 1, 352, 288,
        {"-c:v", "mpeg4", "-bf", "0", "-g", "6", "-pix_fmt", "yuv420p"}},
    {"mjpeg_160x120", "mjpeg", 2, 160, 120, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}},
    {"mjpeg422_160x120", "mjpeg", 2, 160, 120, {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}},
};
constexpr int kClipFrames = 12;

bool runFfmpeg(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(TOLMARC_FFMPEG_PROGRAM),
        QStringList {"-v", "error", "-nostdin", "-y"} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Packed planes of a 4:2:0 picture, as ffmpeg's rawvideo writes them.
QByteArray packed(IfFrame *picture)
{
    const int width = picture->meta()->width();
    const int height = picture->meta()->height();
    QByteArray bytes;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (width + 1) / 2 : width;
        const int h = plane ? (height + 1) / 2 : height;
        const quint8 *row = picture->data() + picture->raw()->offset(plane);
        for (int y = 0; y < h; ++y, row += picture->raw()->stride(plane))
            bytes.append(reinterpret_cast<const char *>(row), w);
    }
    return bytes;
}

double psnr(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i) {
        const double d = double(quint8(a[i])) - double(quint8(b[i]));
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// Compressed frames of a clip, read with libavformat.
std::vector<QIfHolder<IfFrame>> readClip(
    const QString &path, int codec, IfFrameAllocator *allocator)
{
    std::vector<QIfHolder<IfFrame>> frames;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(format, nullptr);
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        AVStream *stream = format->streams[packet->stream_index];
        // The raw MPEG-4 reader keeps the stream headers apart; a recorder
        // sends them in front of key frames.
        QByteArray bytes(reinterpret_cast<const char *>(packet->data), packet->size);
        if (codec == QMediaFormat::Mpeg4 && (packet->flags & AV_PKT_FLAG_KEY)
            && stream->codecpar->extradata_size > 0
            && !bytes.startsWith(
                QByteArray(reinterpret_cast<const char *>(stream->codecpar->extradata),
                    stream->codecpar->extradata_size)))
            bytes.prepend(reinterpret_cast<const char *>(stream->codecpar->extradata),
                stream->codecpar->extradata_size);
        QIfHolder<IfFrame> frame;
        if (allocator->allocate(bytes.size(), frame.slot())) {
            std::memcpy(frame->data(), bytes.constData(), size_t(bytes.size()));
            IfFrameMeta *meta = frame->meta();
            meta->setFormat(codec);
            meta->setWidth(stream->codecpar->width);
            meta->setHeight(stream->codecpar->height);
            meta->setKey(packet->flags & AV_PKT_FLAG_KEY);
            // Raw streams carry no time stamps: 25 frames a second.
            meta->setTime(qint64(frames.size()) * 40);
            frames.push_back(std::move(frame));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return frames;
}

} // namespace

class LibavPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        av_log_set_level(qEnvironmentVariableIsSet("TOLMARC_AV_LOG")
                ? AV_LOG_DEBUG
                : AV_LOG_QUIET); // the corrupted streams make the decoders talk
        s_modules = new QAppModules({qMediaAppModule()});
        const QString appFolder = QFileInfo(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR)).path();
        // The backend registers under "libav" and is asked whatever is selected.
        s_app = new QApp(appFolder,
            QStringList {"Tolmarc", "-log_path", s_dir->path() + "/logs", "-settings_path",
                s_dir->path(), "-media.backend", "ipp"},
            false);
        s_app->setPeriodicIntervalMs(20);
        s_app->initApplication();
        for (const Clip &clip : kClips) {
            const QString path = clipPath(clip);
            runFfmpeg(
                QStringList {"-f", "lavfi", "-i",
                    QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(clip.width).arg(clip.height),
                    "-frames:v", QString::number(kClipFrames)}
                + clip.encoderArguments + QStringList {path});
        }
    }
    static void TearDownTestSuite()
    {
        s_app->exitApplication();
        delete s_app;
        s_app = nullptr;
        delete s_modules;
        s_modules = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    static QString clipPath(const Clip &clip)
    {
        return s_dir->path() + "/" + clip.name + "." + clip.suffix;
    }
    static IfFrameAllocator *allocator() { return s_app->frameAllocator(); }
    static std::unique_ptr<QDecoder> decoder()
    {
        return std::unique_ptr<QDecoder>(
            static_cast<QDecoder *>(s_app->codecFactory()->createDecoder(nullptr)));
    }

    // What ffmpeg decodes: the MD5 of every picture in its own pixel format.
    static QStringList referenceHashes(const Clip &clip)
    {
        QByteArray text;
        if (!runFfmpeg({"-i", clipPath(clip), "-f", "framemd5", "-"}, &text))
            return {};
        QStringList hashes;
        for (const QByteArray &line : text.split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            hashes.append(QString::fromLatin1(line.split(',').last().trimmed()));
        }
        return hashes;
    }

    static QTemporaryDir *s_dir;
    static QAppModules *s_modules;
    static QApp *s_app;
};

QTemporaryDir *LibavPlugin::s_dir = nullptr;
QAppModules *LibavPlugin::s_modules = nullptr;
QApp *LibavPlugin::s_app = nullptr;

TEST_F(LibavPlugin, DecodesEveryClipToThePicturesFfmpegDecodes)
{
    ASSERT_NE(s_app->codecFactory(), nullptr);
    for (const Clip &clip : kClips) {
        SCOPED_TRACE(clip.name);
        std::vector<QIfHolder<IfFrame>> input = readClip(clipPath(clip), clip.codec, allocator());
        ASSERT_EQ(int(input.size()), kClipFrames);
        QStringList expected = referenceHashes(clip);
        // 4:2:2 JPEG comes out as 4:2:0: compare against ffmpeg's own conversion.
        const bool converted = QByteArray(clip.name).startsWith("mjpeg422");
        std::vector<QByteArray> references;
        if (converted) {
            QByteArray raw;
            ASSERT_TRUE(runFfmpeg(
                {"-i", clipPath(clip), "-f", "rawvideo", "-pix_fmt", "yuvj420p", "-"}, &raw));
            const int frameBytes = clip.width * clip.height * 3 / 2;
            for (int i = 0; i + frameBytes <= raw.size(); i += frameBytes)
                references.push_back(raw.mid(i, frameBytes));
        }
        ASSERT_EQ(expected.size(), kClipFrames);
        auto dec = decoder();
        int decoded = 0;
        for (const QIfHolder<IfFrame> &frame : input) {
            QIfHolder<IfFrame> picture;
            if (!dec->process(frame.get(), picture.slot()))
                continue;
            ASSERT_EQ(picture->meta()->format(), QMediaFormat::Picture);
            EXPECT_EQ(picture->meta()->width(), clip.width);
            EXPECT_EQ(picture->meta()->height(), clip.height);
            EXPECT_EQ(picture->meta()->time(), frame->meta()->time());
            const QByteArray bytes = packed(picture.get());
            if (converted)
                EXPECT_GT(psnr(bytes, references[size_t(decoded)]), 35.0) << decoded;
            else
                EXPECT_EQ(QString::fromLatin1(
                              QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()),
                    expected[decoded])
                    << decoded;
            ++decoded;
        }
        EXPECT_EQ(decoded, kClipFrames);
    }
}

TEST_F(LibavPlugin, ConvertedPicturesMatchFfmpegsRgb)
{
    const Clip &clip = kClips[0];
    QByteArray rgb;
    ASSERT_TRUE(runFfmpeg({"-i", clipPath(clip), "-f", "rawvideo", "-pix_fmt", "rgb24",
                              "-sws_flags", "fast_bilinear", "-"},
        &rgb));
    const int frameBytes = clip.width * clip.height * 3;
    ASSERT_EQ(rgb.size(), frameBytes * kClipFrames);
    auto dec = decoder();
    QFrameConverter converter;
    int index = 0;
    for (const QIfHolder<IfFrame> &frame : readClip(clipPath(clip), clip.codec, allocator())) {
        QIfHolder<IfFrame> picture;
        ASSERT_TRUE(dec->process(frame.get(), picture.slot()));
        QByteArray ours(frameBytes, 0);
        ASSERT_TRUE(converter.toRgb24(
            picture.get(), reinterpret_cast<quint8 *>(ours.data()), clip.width * 3));
        EXPECT_GT(psnr(ours, rgb.mid(index * frameBytes, frameBytes)), 35.0) << index;
        ++index;
    }
}

TEST_F(LibavPlugin, EncodesPicturesToJpegThatDecodeBack)
{
    const Clip &clip = kClips[2];
    auto dec = decoder();
    std::unique_ptr<QEncoder> encoder(
        static_cast<QEncoder *>(s_app->codecFactory()->createEncoder(nullptr)));
    encoder->setCodec(QMediaFormat::Mjpeg);
    auto jpegDecoder = decoder();
    int checked = 0;
    for (const QIfHolder<IfFrame> &frame : readClip(clipPath(clip), clip.codec, allocator())) {
        QIfHolder<IfFrame> picture;
        ASSERT_TRUE(dec->process(frame.get(), picture.slot()));
        QIfHolder<IfFrame> jpeg;
        ASSERT_TRUE(encoder->process(picture.get(), jpeg.slot()));
        EXPECT_EQ(jpeg->meta()->format(), QMediaFormat::Mjpeg);
        EXPECT_TRUE(jpeg->meta()->key());
        EXPECT_EQ(quint8(jpeg->data()[0]), 0xFF);
        EXPECT_EQ(quint8(jpeg->data()[1]), 0xD8);
        QIfHolder<IfFrame> back;
        ASSERT_TRUE(jpegDecoder->process(jpeg.get(), back.slot()));
        EXPECT_GT(psnr(packed(back.get()), packed(picture.get())), 30.0);
        ++checked;
    }
    EXPECT_EQ(checked, kClipFrames);
    // Only JPEG is encoded.
    EXPECT_EQ(s_app->codecFactory()->createBackendEncoder(QMediaFormat::H264, nullptr), nullptr);
}

TEST_F(LibavPlugin, CorruptedAndTruncatedBitstreamsNeverCrashTheDecoder)
{
    std::mt19937 random(20240601);
    for (const Clip &clip : kClips) {
        SCOPED_TRACE(clip.name);
        std::vector<QIfHolder<IfFrame>> clean = readClip(clipPath(clip), clip.codec, allocator());
        ASSERT_FALSE(clean.empty());
        auto dec = decoder();
        for (int round = 0; round < 4; ++round) {
            for (const QIfHolder<IfFrame> &frame : clean) {
                QIfHolder<IfFrame> bad;
                const int size = frame->size();
                const int badSize = round == 0 ? qMax(1, size / 2) // truncated
                    : round == 3               ? 1 + int(random() % 4096) // garbage
                                               : size; // flipped bytes
                ASSERT_TRUE(allocator()->allocate(badSize, bad.slot()));
                if (round == 3) {
                    for (int i = 0; i < badSize; ++i)
                        bad->data()[i] = quint8(random());
                } else {
                    std::memcpy(bad->data(), frame->data(), size_t(badSize));
                    for (int i = 0; i < 1 + badSize / 50; ++i)
                        bad->data()[random() % quint32(badSize)] ^= quint8(1 + random() % 255);
                }
                bad->meta()->copyFrom(frame->meta());
                bad->meta()->setKey(true);
                QIfHolder<IfFrame> picture;
                if (dec->process(bad.get(), picture.slot())) {
                    EXPECT_EQ(picture->meta()->format(), QMediaFormat::Picture);
                    EXPECT_GT(picture->size(), 0);
                }
            }
        }
        // A clean stream still decodes afterwards.
        auto fresh = decoder();
        int decoded = 0;
        for (const QIfHolder<IfFrame> &frame : clean) {
            QIfHolder<IfFrame> picture;
            decoded += fresh->process(frame.get(), picture.slot()) ? 1 : 0;
        }
        EXPECT_EQ(decoded, kClipFrames);
    }
}

TEST_F(LibavPlugin, ThePeriodicTaskFreesUnusedPoolFrames)
{
    // The largest class is used by nothing else in this suite.
    QIfHolder<IfFrame> frame;
    ASSERT_TRUE(allocator()->allocate(16 * 1024 * 1024, frame.slot()));
    auto *pool = static_cast<QMediaFrameAllocator *>(allocator());
    EXPECT_EQ(pool->sizeClass(14)->total(), 1);
    frame = nullptr;
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return pool->sizeClass(14)->total() == 0; }));
    auto *factory = static_cast<QMediaCodecFactory *>(s_app->codecFactory());
    EXPECT_TRUE(factory->isStarted());
    EXPECT_EQ(factory->backendCount(), 1);
}

// A picture whose own header claims more than 8192 pixels a side is refused
// before its picture is allocated, whatever the frame's description said.
TEST_F(LibavPlugin, PicturesLargerThanTheLimitAreRefusedBeforeTheyAreMade)
{
    const Clip &clip = kClips[3]; // MJPEG: the size sits in the SOF0 segment
    std::vector<QIfHolder<IfFrame>> frames = readClip(clipPath(clip), clip.codec, allocator());
    ASSERT_FALSE(frames.empty());
    const QByteArray jpeg(reinterpret_cast<const char *>(frames[0]->data()), frames[0]->size());
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    struct Case
    {
        int width, height;
        bool decoded;
    } const cases[] = {{16000, 16000, false}, {8200, 16, false}, {16, 8200, false},
        {clip.width, clip.height, true}};
    for (const Case &c : cases) {
        QByteArray patched = jpeg;
        qToBigEndian<quint16>(quint16(c.height), patched.data() + sof + 5);
        qToBigEndian<quint16>(quint16(c.width), patched.data() + sof + 7);
        QIfHolder<IfFrame> input;
        ASSERT_TRUE(allocator()->allocate(patched.size(), input.slot()));
        std::memcpy(input->data(), patched.constData(), size_t(patched.size()));
        input->setSize(patched.size());
        input->meta()->copyFrom(frames[0]->meta()); // says 160x120
        auto dec = decoder();
        QIfHolder<IfFrame> picture;
        EXPECT_EQ(dec->process(input.get(), picture.slot()), c.decoded)
            << c.width << "x" << c.height;
        if (picture)
            EXPECT_LE(qMax(picture->meta()->width(), picture->meta()->height()), 8192);
    }
}
