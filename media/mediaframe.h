#pragma once

// The media frame of the frame allocator: buffer, plane table and
// description in one counted object. A pooled frame belongs to one size
// class of the allocator: its last release does not delete it but clears its
// description and puts it back into the class's free list; a frame made
// outside the pool (null class) is deleted on its last release.
//
// Every buffer comes from av_malloc and is kTailBytes longer than the block
// it was made for. The kPaddingBytes after the used size are zero whenever
// the used size is set, so that a decoder that reads past the end of
// compressed data reads zeros; the last kTailBytes of the buffer are zeroed
// when the frame is made and whenever it goes back to its class.

#include "core/ifframe.h"

class QMediaFrameAllocatedList;

class QMediaFrameRaw final : public IfFrameRaw
{
public:
    static constexpr int kPlanes = 3;

    bool queryInterface(const QIfId &id, void **out) override;
    void setOffset(int plane, int value) override { m_offset[plane] = value; }
    int offset(int plane) override { return m_offset[plane]; }
    void setStride(int plane, int value) override { m_stride[plane] = value; }
    int stride(int plane) override { return m_stride[plane]; }
    bool copyFrom(IfFrameRaw *other) override;
    ~QMediaFrameRaw() override = default;

private:
    int m_offset[kPlanes] = {0, 0, 0};
    int m_stride[kPlanes] = {0, 0, 0};
};

class QMediaFrameMeta final : public IfFrameMeta
{
public:
    QMediaFrameMeta() = default;
    ~QMediaFrameMeta() override; // releases every attachment
    QMediaFrameMeta(const QMediaFrameMeta &) = delete;
    QMediaFrameMeta &operator=(const QMediaFrameMeta &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void setIndicator(bool on) override { m_indicator = on; }
    void setTag(int tag) override { m_tag = tag; }
    void setTime(qint64 timeMs) override { m_time = timeMs; }
    void setFormat(int format) override { m_format = format; }
    void setKey(bool key) override { m_key = key; }
    void setFlags(int flags) override { m_flags = flags; }
    void setWidth(int width) override { m_width = width; }
    void setHeight(int height) override { m_height = height; }
    void setSampleCount(int count) override { m_sampleCount = count; }
    void setSampleRate(int rate) override { m_sampleRate = rate; }
    bool indicator() override { return m_indicator; }
    qint64 time() override { return m_time; }
    int tag() override { return m_tag; }
    int format() override { return m_format; }
    bool key() override { return m_key; }
    int flags() override { return m_flags; }
    int width() override { return m_width; }
    int height() override { return m_height; }
    int sampleRate() override { return m_sampleRate; }
    int sampleCount() override { return m_sampleCount; }
    int attachmentCount() override { return kAttachmentSlots; }
    void setAttachment(int slot, IfUnknownObject *object) override;
    bool queryAttachment(int slot, const QIfId &id, void **out) override;
    void reset() override;
    bool copyFrom(IfFrameMeta *other) override;

private:
    bool m_indicator = false;
    int m_tag = 0;
    qint64 m_time = 0;
    int m_format = 0;
    bool m_key = false;
    int m_flags = 0;
    int m_sampleRate = 0;
    int m_sampleCount = 0;
    int m_width = 0;
    int m_height = 0;
    IfUnknownObject *m_attachments[kAttachmentSlots] = {};
};

class QMediaFrame final : public IfFrame
{
public:
    static constexpr int kTailBytes = 4096;
    // At least FFmpeg's input padding (AV_INPUT_BUFFER_PADDING_SIZE, 64).
    static constexpr int kPaddingBytes = 64;

    // A frame for blocks of blockSize bytes (capacity blockSize + kTailBytes);
    // sizeClass null for a frame outside the pool. Check isValid: the buffer
    // may not have been allocated.
    QMediaFrame(QMediaFrameAllocatedList *sizeClass, int blockSize);

    bool isValid() const { return m_data != nullptr; }
    QMediaFrameAllocatedList *sizeClass() const { return m_class; }

    // Answers IfFrame and IfUnknownObject.
    bool queryInterface(const QIfId &id, void **out) override;
    bool addRef() override;
    // At 0 the frame goes back to its class, or deletes itself when it has
    // none or the class refuses it.
    bool release() override;
    qint32 refCount() override;
    quint8 *data() override { return m_data; }
    // Sets the used size (clamped to the capacity) and zeroes the padding after it.
    void setSize(int size) override;
    int size() override { return m_size; }
    IfFrameRaw *raw() override { return &m_raw; }
    IfFrameMeta *meta() override { return &m_meta; }
    int capacity() override { return m_capacity; }

    // The pool's side: zeroes the tail before the frame goes back.
    void clearTail();
    QMediaFrameMeta &description() { return m_meta; }

protected:
    ~QMediaFrame() override; // frees the buffer

private:
    QIfRefCount m_count;
    QMediaFrameAllocatedList *m_class;
    int m_size = 0;
    int m_capacity;
    quint8 *m_data;
    QMediaFrameRaw m_raw;
    QMediaFrameMeta m_meta;
};
