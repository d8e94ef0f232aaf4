#pragma once

// The frame allocator of the application object: fifteen size classes with
// blocks of 1024 × 2^i bytes (1 KiB to 16 MiB). Released frames wait in
// their class's free list and are handed out again, most recently returned
// first; the housekeeping, run by the application's periodic task, frees the
// frames that stayed unused through a whole period. Larger frames (up to
// 128 MiB) are made outside the pool and deleted on their last release.
//
// Ownership: the application object owns the allocator; every frame handed
// out must be released before it is destroyed (frames point to their class).
// Thread: any. Each class has its own recursive mutex, which its counters take
// too; a sum over the classes is approximate while frames move.

#include "core/ifframe.h"

#include <QList>
#include <QRecursiveMutex>

class QMediaFrame;

// One size class.
class QMediaFrameAllocatedList
{
public:
    explicit QMediaFrameAllocatedList(int blockSize);
    // Refuses returning frames and deletes the free ones.
    ~QMediaFrameAllocatedList();
    QMediaFrameAllocatedList(const QMediaFrameAllocatedList &) = delete;
    QMediaFrameAllocatedList &operator=(const QMediaFrameAllocatedList &) = delete;

    // A free frame (the most recently returned) or a new one, with used size
    // size and one reference for the caller. False for size 0, a null out or
    // a buffer that could not be allocated.
    bool take(int size, IfFrame **out);
    // Called by a frame whose count reached 0: clears its description and
    // keeps it at the front of the free list. False while closing.
    bool giveBack(QMediaFrame *frame);
    // Frees as many of the longest-unused free frames as the low-water mark
    // says were not needed since the previous trim.
    void trim();

    int blockSize() const { return m_blockSize; }
    int total() const;
    int inUse() const;
    int freeCount() const;
    int lowWaterMark() const;

private:
    mutable QRecursiveMutex m_mutex;
    bool m_closing = false;
    int m_lowWater = 0;
    const int m_blockSize;
    int m_total = 0;
    int m_inUse = 0;
    QList<QMediaFrame *> m_free; // front: most recently returned
};

class QMediaFrameAllocator final : public IfFrameAllocator
{
public:
    static constexpr int kClassCount = 15;
    static constexpr int kSmallestBlock = 1024;
    static constexpr int kLargestBlock = kSmallestBlock << (kClassCount - 1); // 16 MiB
    static constexpr int kMaxSize = 128 * 1024 * 1024;

    QMediaFrameAllocator();
    ~QMediaFrameAllocator() override; // deletes the classes, last first
    QMediaFrameAllocator(const QMediaFrameAllocator &) = delete;
    QMediaFrameAllocator &operator=(const QMediaFrameAllocator &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool allocate(int size, IfFrame **out) override;
    bool allocateVideo(IfFrame **out, int width, int height, int border) override;
    bool allocateAudio(IfFrame **out, int sampleCount, int sampleRate) override;
    bool allocateText(IfFrame **out, const QString &text) override;
    int inUseCount() override;
    int freeCount() override;
    qint64 allocatedBytes() override;
    int housekeeping() override;

    // The class that serves a size of 1 to 16 MiB: the first whose block is
    // at least size; -1 outside that range.
    static int classIndex(int size);
    QMediaFrameAllocatedList *sizeClass(int index) const { return m_classes.value(index); }

private:
    QList<QMediaFrameAllocatedList *> m_classes;
};
