/*
 * Implements the counted frame and the two parts inside it, the plane table and the description.
 * Whoever makes a frame calls addRef on it; the last release offers the frame to its size class,
 * and if that refuses or there is none, the frame deletes itself. setSize and clearTail keep zeros
 * behind the data, one after the used bytes and the other at the buffer's end. Copying a
 * description shares the attachments by reference.
 */
#include "media/mediaframe.h"

#include "media/mediaframeallocator.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>

bool QMediaFrameRaw::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfFrameRaw>(this, id, out);
}

bool QMediaFrameRaw::copyFrom(IfFrameRaw *other)
{
    if (!other)
        return false;
    // Copies offsets and strides but no picture bytes, so the table suits this frame only if its
    // buffer has the same layout.
    for (int plane = 0; plane < kPlanes; ++plane) {
        m_offset[plane] = other->offset(plane);
        m_stride[plane] = other->stride(plane);
    }
    return true;
}

QMediaFrameMeta::~QMediaFrameMeta()
{
    for (IfUnknownObject *&object : m_attachments) {
        if (object)
            object->release();
        object = nullptr;
    }
}

bool QMediaFrameMeta::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfFrameMeta>(this, id, out);
}

void QMediaFrameMeta::setAttachment(int slot, IfUnknownObject *object)
{
    if (slot < 0 || slot >= kAttachmentSlots || m_attachments[slot] == object)
        return;
    // The new object gets its reference before the old one loses its own, so the old one's release
    // cannot destroy the new one.
    if (object)
        object->addRef();
    IfUnknownObject *old = m_attachments[slot];
    m_attachments[slot] = object;
    if (old)
        old->release();
}

bool QMediaFrameMeta::queryAttachment(int slot, const QIfId &id, void **out)
{
    if (slot < 0 || slot >= kAttachmentSlots || !m_attachments[slot] || !out)
        return false;
    return m_attachments[slot]->queryInterface(id, out);
}

void QMediaFrameMeta::reset()
{
    m_indicator = false;
    m_tag = 0;
    m_time = 0;
    m_format = 0;
    m_key = false;
    m_flags = 0;
    m_sampleRate = 0;
    m_sampleCount = 0;
    m_width = 0;
    m_height = 0;
    for (int slot = 0; slot < kAttachmentSlots; ++slot)
        setAttachment(slot, nullptr);
}

bool QMediaFrameMeta::copyFrom(IfFrameMeta *other)
{
    if (!other)
        return false;
    m_indicator = other->indicator();
    m_tag = other->tag();
    m_time = other->time();
    m_format = other->format();
    m_key = other->key();
    m_flags = other->flags();
    m_sampleRate = other->sampleRate();
    m_sampleCount = other->sampleCount();
    m_width = other->width();
    m_height = other->height();
    for (int slot = 0; slot < kAttachmentSlots; ++slot) {
        void *found = nullptr;
        // The lookup adds the reference that the slot keeps.
        if (!other->queryAttachment(slot, kAttachmentId, &found))
            found = nullptr;
        // After a failed lookup this is null, so a slot that is empty in the source ends up empty
        // here.
        auto *object = static_cast<IfUnknownObject *>(found);
        if (object == m_attachments[slot]) {
            // The slot already holds a reference to this object, so the one from the lookup is
            // surplus.
            if (object)
                object->release();
            continue;
        }
        IfUnknownObject *old = m_attachments[slot];
        m_attachments[slot] = object;
        if (old)
            old->release();
    }
    return true;
}

QMediaFrame::QMediaFrame(QMediaFrameAllocatedList *sizeClass, int blockSize)
    : m_class(sizeClass)
    , m_capacity(blockSize + kTailBytes)
    , m_data(static_cast<quint8 *>(av_malloc(size_t(blockSize) + kTailBytes)))
{
    if (m_data)
        std::memset(m_data + blockSize, 0, kTailBytes);
}

QMediaFrame::~QMediaFrame()
{
    av_free(m_data);
}

bool QMediaFrame::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfFrame, IfUnknownObject>(this, id, out);
}

bool QMediaFrame::addRef()
{
    return m_count.increment();
}

bool QMediaFrame::release()
{
    if (m_count.decrement() != 0)
        return true;
    if (m_class) {
        clearTail();
        // Once giveBack returns true another thread may already have the frame, so the tail is
        // cleared before it and no member is touched after it.
        if (m_class->giveBack(this))
            return false;
    }
    delete this;
    return false;
}

qint32 QMediaFrame::refCount()
{
    return m_count.value();
}

void QMediaFrame::setSize(int size)
{
    m_size = qBound(0, size, m_capacity);
    // Near the end less than the full padding fits: with capacity 5096 and size 5090, 6 bytes are
    // zeroed.
    if (m_data)
        std::memset(m_data + m_size, 0, size_t(qMin(kPaddingBytes, m_capacity - m_size)));
}

void QMediaFrame::clearTail()
{
    // The tail starts at the block size: for a block of 1000 bytes it covers bytes 1000 to 5095.
    if (m_data)
        std::memset(m_data + m_capacity - kTailBytes, 0, kTailBytes);
}
