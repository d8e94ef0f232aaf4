#pragma once

// Media frames as every layer sees them. A frame is a counted object with a
// data buffer, a plane table (where a picture's planes lie in the buffer) and
// a description (kind of content, time stamp, key flag, picture size, audio
// format, flags and attached objects). Every frame comes from the one frame
// allocator of the application object; the media library implements both.
//
// Ownership: the allocate operations hand out one reference, which the
// caller releases. The plane table and the description live inside their
// frame and are not counted. A frame's buffer, plane table and description
// are not locked: whoever allocated a frame fills it before handing it on,
// later holders only read it.

#include "core/ifunknown.h"

class QString;
class QStringList;
struct IfFrameMeta;
struct IfFrameRaw;

// Content kinds (IfFrameMeta::format); every other value is a compressed
// frame of the codec with that number (1 MPEG-4, 2 MJPEG, 5 H.264).
namespace QMediaFormat {
constexpr int Picture = 20; // planar 4:2:0, three planes, 8 bits a sample
constexpr int Text = 21; // UTF-16 units followed by a 0 unit
constexpr int Pcm = -60; // signed 16-bit samples, one channel
constexpr int Mpeg4 = 1;
constexpr int Mjpeg = 2;
constexpr int H264 = 5;
} // namespace QMediaFormat

struct IfFrame : IfUnknownObject
{
    Q_IF_ID("{EB08A3C2-5975-4C6E-B23A-71F5F1DC411B}")

    /** Slot 4: the buffer. */
    virtual quint8 *data() = 0;
    /** Slot 5: sets the used size. */
    virtual void setSize(int size) = 0;
    /** Slot 6: the used size. */
    virtual int size() = 0;
    /** Slot 7: the embedded plane table. */
    virtual IfFrameRaw *raw() = 0;
    /** Slot 8: the embedded description. */
    virtual IfFrameMeta *meta() = 0;
    /** Slot 9: the buffer size including the trailing zero bytes. */
    virtual int capacity() = 0;

protected:
    /** Slot 10. */
    ~IfFrame() override = default;
};

// Planes 0 (luma), 1 and 2 (chroma); callers pass only these numbers.
struct IfFrameRaw : IfUnknownInterface
{
    Q_IF_ID("{09943468-C405-45A7-9E2A-7FDBAEF71514}")

    /** Slot 1: byte offset of the plane from the start of the buffer. */
    virtual void setOffset(int plane, int value) = 0;
    /** Slot 2. */
    virtual int offset(int plane) = 0;
    /** Slot 3: bytes from one row to the next. */
    virtual void setStride(int plane, int value) = 0;
    /** Slot 4. */
    virtual int stride(int plane) = 0;
    /** Slot 5: copies the three offsets and strides; false for null. */
    virtual bool copyFrom(IfFrameRaw *other) = 0;

protected:
    /** Slot 6. */
    ~IfFrameRaw() override = default;
};

struct IfFrameMeta : IfUnknownInterface
{
    Q_IF_ID("{59B4AC8D-CB08-458B-8ECC-3C1C050C7F33}")
    // The id that attached objects answer; copyFrom copies only those.
    static constexpr QIfId kAttachmentId
        = QIfId::fromRegistry("{FC37D6C5-0E2F-406E-96C7-79B68F1613DD}");
    static constexpr int kAttachmentSlots = 16;

    /** Slots 1 to 10: setters. */
    virtual void setIndicator(bool on) = 0;
    virtual void setTag(int tag) = 0;
    virtual void setTime(qint64 timeMs) = 0;
    virtual void setFormat(int format) = 0;
    virtual void setKey(bool key) = 0;
    virtual void setFlags(int flags) = 0;
    virtual void setWidth(int width) = 0;
    virtual void setHeight(int height) = 0;
    virtual void setSampleCount(int count) = 0;
    virtual void setSampleRate(int rate) = 0;
    /** Slots 11 to 20: getters. */
    virtual bool indicator() = 0;
    virtual qint64 time() = 0;
    virtual int tag() = 0;
    virtual int format() = 0;
    virtual bool key() = 0;
    virtual int flags() = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    virtual int sampleRate() = 0;
    virtual int sampleCount() = 0;
    /** Slot 21: always 16. */
    virtual int attachmentCount() = 0;
    /** Slot 22: stores the object with a reference (null clears); slots above 15 are ignored. */
    virtual void setAttachment(int slot, IfUnknownObject *object) = 0;
    /** Slot 23: the stored object's queryInterface; false for an empty slot or null out. */
    virtual bool queryAttachment(int slot, const QIfId &id, void **out) = 0;
    /** Slot 24: every scalar to 0, every attachment released. */
    virtual void reset() = 0;
    /** Slot 25: copies the scalars and the attachments that answer kAttachmentId. */
    virtual bool copyFrom(IfFrameMeta *other) = 0;

protected:
    /** Slot 26. */
    ~IfFrameMeta() override = default;
};

// The text that a video source attaches to its frames (metadata attachment
// 0), such as the current receipt of a point-of-sale terminal. A new text is a
// new object: readers compare attachments by identity, not by content.
struct IfFrameTextAttachment : IfUnknownObject
{
    static constexpr QIfId kId = IfFrameMeta::kAttachmentId;

    /** Slot 4: the lines to show, newest last. */
    virtual QStringList textLines() = 0;

protected:
    ~IfFrameTextAttachment() override = default;
};

// Owned by the application object, which deletes it after every holder of a
// frame is gone. Every operation may be called from any thread.
struct IfFrameAllocator : IfUnknownInterface
{
    Q_IF_ID("{F0A81140-7115-47DB-9451-4AF16770B603}")

    /** Slot 1: a frame whose used size is size (1 to 134217728). */
    virtual bool allocate(int size, IfFrame **out) = 0;
    /** Slot 2: an empty planar 4:2:0 picture with border free rows and columns around each plane.
     */
    virtual bool allocateVideo(IfFrame **out, int width, int height, int border) = 0;
    /** Slot 3: an empty block of 16-bit PCM samples. */
    virtual bool allocateAudio(IfFrame **out, int sampleCount, int sampleRate) = 0;
    /** Slot 4: a status text frame. */
    virtual bool allocateText(IfFrame **out, const QString &text) = 0;
    /** Slot 5: frames handed out and not yet back (approximate while frames move). */
    virtual int inUseCount() = 0;
    /** Slot 6: frames waiting in the pool. */
    virtual int freeCount() = 0;
    /** Slot 7: bytes held by the pool's frames (free or in use). */
    virtual qint64 allocatedBytes() = 0;
    /** Slot 8: frees what was not needed since the previous run; returns the class count. */
    virtual int housekeeping() = 0;
    /** Slot 9. */
    virtual ~IfFrameAllocator() = default;
};
