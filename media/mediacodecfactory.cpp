/*
 * Chooses a media backend number from the command line, keeps the registered backends in order of
 * preference and creates decoders and encoders. The constructor settles the number once;
 * registerBackend uses it to pick the end of the list, and the two createBackend methods walk that
 * list until a backend answers. The other create methods build QDecoder and QEncoder objects, bare
 * or inside an asynchronous wrapper. A static guard does the start-up that old FFmpeg libraries
 * need.
 */
#include "media/mediacodecfactory.h"

#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "media/asynccodec.h"
#include "media/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QMutex>
#include <QVariant>

namespace {

// Process-wide start-up of the FFmpeg libraries. FFmpeg 4 and later
// register their codecs and do their own locking, and FFmpeg 5 removed the
// calls, so on those versions the guard does nothing.
class QFfmpegGuard
{
public:
    QFfmpegGuard()
    {
#if LIBAVCODEC_VERSION_MAJOR < 58
        QMutexLocker locker(&m_mutex);
        av_register_all();
        avcodec_register_all();
        av_lockmgr_register(&QFfmpegGuard::lockCallback);
#endif
    }
    ~QFfmpegGuard()
    {
#if LIBAVCODEC_VERSION_MAJOR < 58
        QMutexLocker locker(&m_mutex);
        av_lockmgr_register(nullptr);
#endif
    }

private:
#if LIBAVCODEC_VERSION_MAJOR < 58
    // FFmpeg keeps the mutex in *slot between calls: CREATE allocates it, DESTROY deletes it, and
    // the other two cast it back. Returning 0 reports success.
    static int lockCallback(void **slot, enum AVLockOp op)
    {
        switch (op) {
        case AV_LOCK_CREATE:
            *slot = new QMutex;
            break;
        case AV_LOCK_OBTAIN:
            static_cast<QMutex *>(*slot)->lock();
            break;
        case AV_LOCK_RELEASE:
            static_cast<QMutex *>(*slot)->unlock();
            break;
        case AV_LOCK_DESTROY:
            delete static_cast<QMutex *>(*slot);
            *slot = nullptr;
            break;
        }
        return 0;
    }
#endif
    QMutex m_mutex;
};

// Constructed during static initialisation, in no fixed order with static objects of other files,
// so their constructors must not count on FFmpeg being set up.
QFfmpegGuard g_ffmpegGuard;

const char *backendLine(int number)
{
    switch (number) {
    case QMediaBackend::Dxva20:
        return "Media backend : LibAV + DXVA2.0";
    case QMediaBackend::MediaSdk:
        return "Media backend : Intel Media SDK";
    case QMediaBackend::Ipp:
        return "Media backend : Intel IPP";
    case QMediaBackend::LibAv:
        return "Media backend : LibAV";
    default:
        return "Media backend : Default";
    }
}

} // namespace

QMediaCodecFactory::QMediaCodecFactory(
    IfAppLog *log, IfCmdLine *cmdLine, IfTaskQueue *cpuPool, IfFrameAllocator *allocator)
    : m_log(log)
    , m_cmdLine(cmdLine)
    , m_cpuPool(cpuPool)
    , m_allocator(allocator)
{
    if (m_cmdLine)
        m_selected = backendNumber(
            m_cmdLine->value(QStringLiteral("media.backend"), QString()).toString());
    if (m_log)
        m_log->log(backendLine(m_selected), "", "");
}

// Does not release backends that are still listed, so exit has to run first.
QMediaCodecFactory::~QMediaCodecFactory() = default;

int QMediaCodecFactory::backendNumber(const QString &optionValue)
{
    if (optionValue == QLatin1String("dxva20"))
        return QMediaBackend::Dxva20;
    if (optionValue == QLatin1String("mediasdk"))
        return QMediaBackend::MediaSdk;
    if (optionValue == QLatin1String("ipp"))
        return QMediaBackend::Ipp;
    if (optionValue == QLatin1String("libav"))
        return QMediaBackend::LibAv;
    return QMediaBackend::Default;
}

void QMediaCodecFactory::exit()
{
    // The list is emptied before the releases, so a backend that calls unregisterBackend from its
    // release is not found and not released a second time.
    const QList<IfMediaBackend *> backends = std::exchange(m_backends, {});
    for (IfMediaBackend *backend : backends)
        backend->release();
    m_started = false;
}

// The list takes over the caller's reference: none is added here, yet exit and unregisterBackend
// release it. With 3 selected, registering A as 0, B as 3, C as 1 and D as 3 gives the order D, B,
// A, C. A null backend is ignored and still reported as success.
bool QMediaCodecFactory::registerBackend(int number, IfMediaBackend *backend)
{
    if (!backend)
        return true;
    if (number == m_selected)
        m_backends.prepend(backend);
    else
        m_backends.append(backend);
    return true;
}

bool QMediaCodecFactory::unregisterBackend(IfMediaBackend *backend)
{
    if (!backend || !m_backends.removeOne(backend))
        return false;
    backend->release();
    return true;
}

bool QMediaCodecFactory::createAsyncDecoder(
    IfMediaObjectAsync **out, IfCallback *observer, IfFrameAllocator *allocator)
{
    // The wrapper and the decoder inside it get the same allocator: the caller's, or the factory's
    // when that is null.
    QIfHolder<QAsyncCodec> codec(new QAsyncDecoder(
        m_cpuPool, allocatorOr(allocator), new QDecoder(this, allocatorOr(allocator)), observer));
    if (!out)
        return false;
    *out = codec.take();
    return true;
}

IfMediaObject *QMediaCodecFactory::createDecoder(IfFrameAllocator *allocator)
{
    return new QDecoder(this, allocatorOr(allocator));
}

IfMediaObject *QMediaCodecFactory::createBackendDecoder(int codec, IfFrameAllocator *allocator)
{
    // Walking a copy keeps the loop valid if a backend registers or leaves during its
    // createDecoder call. The first non-null answer wins, and null means that no backend supplied
    // a decoder.
    const QList<IfMediaBackend *> backends = m_backends;
    for (IfMediaBackend *backend : backends) {
        if (IfMediaObject *decoder = backend->createDecoder(codec, allocatorOr(allocator)))
            return decoder;
    }
    return nullptr;
}

bool QMediaCodecFactory::createAsyncEncoder(
    IfMediaObjectAsync **out, IfCallback *observer, int codec, IfFrameAllocator *allocator)
{
    auto *encoder = new QEncoder(this, allocatorOr(allocator));
    // The codec is set before the wrapper gets the encoder and is passed to the wrapper too, so
    // both start with the same number.
    encoder->setCodec(codec);
    QIfHolder<QAsyncCodec> async(
        new QAsyncEncoder(m_cpuPool, allocatorOr(allocator), encoder, codec, observer));
    if (!out)
        return false;
    *out = async.take();
    return true;
}

IfMediaObject *QMediaCodecFactory::createBackendEncoder(int codec, IfFrameAllocator *allocator)
{
    const QList<IfMediaBackend *> backends = m_backends;
    for (IfMediaBackend *backend : backends) {
        if (IfMediaObject *encoder = backend->createEncoder(codec, allocatorOr(allocator)))
            return encoder;
    }
    return nullptr;
}

IfMediaObject *QMediaCodecFactory::createEncoder(IfFrameAllocator *allocator)
{
    return new QEncoder(this, allocatorOr(allocator));
}
