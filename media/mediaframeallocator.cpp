/*
 * Serves frames from free lists, one per block size with the sizes doubling, and makes larger
 * frames singly. The video, audio and text methods work out a byte count, go through allocate and
 * then fill in the description. The last release of a pooled frame brings it back through
 * giveBack, and housekeeping trims what stayed unused. A list guards its counters and free frames
 * with its own mutex, and sets m_closing when a release is meant to delete the frame.
 */
#include "media/mediaframeallocator.h"

#include "media/mediaframe.h"

#include <QMutexLocker>
#include <QString>

#include <cstring>

QMediaFrameAllocatedList::QMediaFrameAllocatedList(int blockSize)
    : m_blockSize(blockSize)
{ }

// Frames still in use point to this list, so they have to be released before it is deleted. The
// releases below enter giveBack with the lock held, so the mutex must let its own thread lock it
// again.
QMediaFrameAllocatedList::~QMediaFrameAllocatedList()
{
    QMutexLocker locker(&m_mutex);
    m_closing = true;
    QList<QMediaFrame *> frames;
    frames.swap(m_free);
    for (QMediaFrame *frame : qAsConst(frames))
        frame->release(); // refused while closing: deletes itself
}

bool QMediaFrameAllocatedList::take(int size, IfFrame **out)
{
    if (size == 0 || !out)
        return false;
    QMutexLocker locker(&m_mutex);
    QMediaFrame *frame = nullptr;
    if (!m_free.isEmpty()) {
        frame = m_free.takeFirst(); // the list's reference goes to the caller
        // The mark is the fewest free frames seen since the last trim, so that many were not
        // needed in that time.
        if (m_free.size() < m_lowWater)
            m_lowWater = m_free.size();
    } else {
        frame = new QMediaFrame(this, m_blockSize);
        if (!frame->isValid()) {
            frame->addRef();
            m_closing = true; // so that the release deletes it
            frame->release();
            m_closing = false;
            return false;
        }
        frame->addRef();
        ++m_total;
    }
    ++m_inUse;
    frame->setSize(size);
    *out = frame;
    return true;
}

bool QMediaFrameAllocatedList::giveBack(QMediaFrame *frame)
{
    if (!frame)
        return false;
    QMutexLocker locker(&m_mutex);
    if (m_closing)
        return false;
    frame->description().reset();
    // The count has just reached 0; this new reference belongs to the free list until take passes
    // it on.
    frame->addRef();
    m_free.prepend(frame);
    --m_inUse;
    return true;
}

void QMediaFrameAllocatedList::trim()
{
    QMutexLocker locker(&m_mutex);
    m_closing = true;
    const int n = qMin(m_free.size(), m_lowWater);
    for (int i = 0; i < n; ++i) {
        // Frames return to the front and are taken from there, so those at the end have been idle
        // longest. With 5 free and a mark of 3, the last 3 are deleted and the 2 left become the
        // new mark.
        m_free.takeLast()->release();
        --m_total;
    }
    m_lowWater = m_free.size();
    m_closing = false;
}

int QMediaFrameAllocatedList::total() const
{
    QMutexLocker locker(&m_mutex);
    return m_total;
}

int QMediaFrameAllocatedList::inUse() const
{
    QMutexLocker locker(&m_mutex);
    return m_inUse;
}

int QMediaFrameAllocatedList::freeCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_free.size();
}

int QMediaFrameAllocatedList::lowWaterMark() const
{
    QMutexLocker locker(&m_mutex);
    return m_lowWater;
}

QMediaFrameAllocator::QMediaFrameAllocator()
{
    for (int i = 0; i < kClassCount; ++i)
        m_classes.append(new QMediaFrameAllocatedList(kSmallestBlock << i));
}

QMediaFrameAllocator::~QMediaFrameAllocator()
{
    while (!m_classes.isEmpty())
        delete m_classes.takeLast();
}

bool QMediaFrameAllocator::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfFrameAllocator>(this, id, out);
}

// Finds the smallest block that fits: a size equal to kSmallestBlock gives 0, one byte more gives
// 1.
int QMediaFrameAllocator::classIndex(int size)
{
    if (size < 1 || size > kLargestBlock)
        return -1;
    int index = 0;
    for (int block = kSmallestBlock; size > block; block <<= 1)
        ++index;
    return index;
}

bool QMediaFrameAllocator::allocate(int size, IfFrame **out)
{
    if (!out || size < 1 || size > kMaxSize)
        return false;
    if (size > kLargestBlock) {
        // With no class to return to, this frame is deleted on its last release and does not show
        // in the counters.
        auto *frame = new QMediaFrame(nullptr, size);
        frame->addRef();
        if (!frame->isValid()) {
            frame->release();
            return false;
        }
        frame->setSize(size);
        *out = frame;
        return true;
    }
    IfFrame *frame = nullptr;
    if (!m_classes.at(classIndex(size))->take(size, &frame))
        return false;
    *out = frame;
    return true;
}

bool QMediaFrameAllocator::allocateVideo(IfFrame **out, int width, int height, int border)
{
    if (!out || width < 1 || height < 1 || border < 0)
        return false;
    // The border surrounds all three planes, and strides round up to multiples of 32. For 640 by
    // 480 with border 16 the strides are 672 and 352, luma takes 344064 bytes and a chroma plane
    // 95744, together 535552. In 64 bits the limit check also sees totals too large for an int.
    const qint64 b = 2 * qint64(border);
    const qint64 lumaStride = (width + b + 31) & ~qint64(31);
    const qint64 chromaStride = (width / 2 + b + 31) & ~qint64(31);
    const qint64 lumaSize = (height + b) * lumaStride;
    const qint64 chromaSize = (height / 2 + b) * chromaStride;
    const qint64 total = lumaSize + 2 * chromaSize;
    if (total > kMaxSize)
        return false;
    IfFrame *frame = nullptr;
    if (!allocate(int(total), &frame))
        return false;
    IfFrameMeta *meta = frame->meta();
    meta->setFormat(QMediaFormat::Picture);
    meta->setWidth(width);
    meta->setHeight(height);
    IfFrameRaw *raw = frame->raw();
    raw->setStride(0, int(lumaStride));
    raw->setStride(1, int(chromaStride));
    raw->setStride(2, int(chromaStride));
    // Skips the border rows and then the border columns to reach the first picture sample: 16 *
    // 673 = 10768 in the example above.
    raw->setOffset(0, int(border * (lumaStride + 1)));
    raw->setOffset(1, int(lumaSize + border * (chromaStride + 1)));
    raw->setOffset(2, int(lumaSize + chromaSize + border * (chromaStride + 1)));
    *out = frame;
    return true;
}

bool QMediaFrameAllocator::allocateAudio(IfFrame **out, int sampleCount, int sampleRate)
{
    // A sample takes 2 bytes, so this bound also keeps the doubling below from overflowing.
    if (!out || sampleCount < 1 || sampleCount > kMaxSize / 2)
        return false;
    IfFrame *frame = nullptr;
    if (!allocate(2 * sampleCount, &frame))
        return false;
    IfFrameMeta *meta = frame->meta();
    meta->setFormat(QMediaFormat::Pcm);
    meta->setSampleRate(sampleRate);
    meta->setSampleCount(sampleCount);
    *out = frame;
    return true;
}

bool QMediaFrameAllocator::allocateText(IfFrame **out, const QString &text)
{
    if (!out)
        return false;
    const int length = text.size();
    IfFrame *frame = nullptr;
    if (!allocate(2 * length + 2, &frame))
        return false;
    IfFrameMeta *meta = frame->meta();
    meta->setKey(true);
    meta->setFormat(QMediaFormat::Text);
    meta->setWidth(0);
    meta->setHeight(0);
    // The extra unit is the terminating zero of utf16(): 3 units of text take 8 bytes, an empty
    // text 2.
    std::memcpy(frame->data(), text.utf16(), size_t(length + 1) * 2);
    *out = frame;
    return true;
}

int QMediaFrameAllocator::inUseCount()
{
    int sum = 0;
    for (QMediaFrameAllocatedList *sizeClass : qAsConst(m_classes))
        sum += sizeClass->inUse();
    return sum;
}

int QMediaFrameAllocator::freeCount()
{
    int sum = 0;
    for (QMediaFrameAllocatedList *sizeClass : qAsConst(m_classes))
        sum += sizeClass->freeCount();
    return sum;
}

qint64 QMediaFrameAllocator::allocatedBytes()
{
    // Covers pooled frames, used and free, by block size; the kTailBytes of a frame are not
    // included.
    qint64 sum = 0;
    for (QMediaFrameAllocatedList *sizeClass : qAsConst(m_classes))
        sum += qint64(sizeClass->total()) * sizeClass->blockSize();
    return sum;
}

int QMediaFrameAllocator::housekeeping()
{
    for (QMediaFrameAllocatedList *sizeClass : qAsConst(m_classes))
        sizeClass->trim();
    return m_classes.size();
}
