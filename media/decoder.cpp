/*
 * Runs frames through backend decoders and encoders that are made and replaced as the stream
 * changes. When process returns true, out holds a frame with a reference that the caller must
 * release, whether it is a new frame or the input passed through.
 */
#include "media/decoder.h"

#include "core/ifframe.h"

namespace {

bool isRaw(int format)
{
    return format == QMediaFormat::Picture || format == QMediaFormat::Pcm
        || format == QMediaFormat::Text;
}

bool handOut(IfFrame *frame, IfFrame **out)
{
    if (!out)
        return false;
    frame->addRef();
    *out = frame;
    return true;
}

} // namespace

QDecoder::QDecoder(IfMediaCodecFactory *factory, IfFrameAllocator *allocator)
    : m_factory(factory)
    , m_allocator(allocator)
{ }

QDecoder::~QDecoder()
{
    close();
}

bool QDecoder::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfMediaObject>(this, id, out);
}

void QDecoder::close()
{
    if (m_backend)
        m_backend->deleteThis();
    m_backend = nullptr;
    m_codec = m_width = m_height = 0;
}

bool QDecoder::process(IfFrame *input, IfFrame **out)
{
    if (!input)
        return false;
    IfFrameMeta *meta = input->meta();
    const int format = meta->format();
    if (isRaw(format)) {
        close();
        return handOut(input, out);
    }
    // close sets the stored codec and size to 0, so after a change the frames keep landing here
    // and fail until a key frame opens a backend.
    if (format != m_codec || meta->width() != m_width || meta->height() != m_height) {
        close();
        if (meta->key()) {
            m_backend = m_factory ? m_factory->createBackendDecoder(format, m_allocator) : nullptr;
            // Stored even when no backend could be made, so later frames of the same codec and
            // size fail without asking the factory again.
            m_codec = format;
            m_width = meta->width();
            m_height = meta->height();
        }
    }
    IfFrame *result = nullptr;
    if (!m_backend || !m_backend->process(input, &result))
        return false;
    if (!out) {
        if (result)
            result->release();
        return false;
    }
    *out = result;
    // A backend can succeed without a frame to give; out is then null and the result false.
    return result != nullptr;
}

QEncoder::QEncoder(IfMediaCodecFactory *factory, IfFrameAllocator *allocator)
    : m_factory(factory)
    , m_allocator(allocator)
{ }

QEncoder::~QEncoder()
{
    if (m_backend)
        m_backend->deleteThis();
}

bool QEncoder::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfMediaObject>(this, id, out);
}

void QEncoder::setCodec(int codec)
{
    if (codec == m_codec)
        return;
    m_codec = codec;
    // The old backend stays until process replaces it, so isOpen can be false while m_backend is
    // still set.
    m_open = false;
}

bool QEncoder::process(IfFrame *input, IfFrame **out)
{
    if (!input || !isRaw(input->meta()->format()))
        return false;
    if (!m_open) {
        if (m_backend)
            m_backend->deleteThis();
        m_backend = m_factory ? m_factory->createBackendEncoder(m_codec, m_allocator) : nullptr;
        // Set even when the factory gave nothing, so it is not asked again until setCodec changes
        // the codec or a text frame passes.
        m_open = true;
    }
    if (input->meta()->format() == QMediaFormat::Text) {
        m_open = false;
        return handOut(input, out);
    }
    IfFrame *result = nullptr;
    if (!m_backend || !m_backend->process(input, &result))
        return false;
    if (!out) {
        if (result)
            result->release();
        return false;
    }
    *out = result;
    return result != nullptr;
}
