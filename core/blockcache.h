#pragma once

// Heap blocks for the small objects that are made and dropped once per
// command in flight (queued callbacks, commands). Each thread keeps the
// blocks it frees, by size, for its next allocations of the same size, so a
// burst of commands rarely reaches the C library's arenas and a block made on
// one thread and freed on another costs no arena lock. A thread keeps at most
// kMaxBlocksPerSize blocks of each size and returns them all when it ends.
//
// In the AddressSanitizer build every block goes straight to the C library,
// so that a use after free is still caught.

#include <cstddef>

namespace QCoreBlockCache {

constexpr std::size_t kMaxCachedSize = 512;
constexpr int kMaxBlocksPerSize = 256;

// A block of at least size bytes, aligned as operator new aligns.
void *allocate(std::size_t size);
// Takes back a block of allocate(size); null is ignored.
void release(void *block, std::size_t size) noexcept;
// The blocks the calling thread holds for reuse.
int cachedBlocks();
// False in the AddressSanitizer build, where nothing is kept.
bool enabled();

} // namespace QCoreBlockCache

// The same cache as a standard allocator, for the nodes of node-based
// containers that gain and lose one entry per command.
template <class T> struct QCoreBlockAllocator
{
    using value_type = T;
    QCoreBlockAllocator() = default;
    template <class U> QCoreBlockAllocator(const QCoreBlockAllocator<U> &) noexcept { }
    T *allocate(std::size_t n)
    {
        return static_cast<T *>(QCoreBlockCache::allocate(n * sizeof(T)));
    }
    void deallocate(T *block, std::size_t n) noexcept
    {
        QCoreBlockCache::release(block, n * sizeof(T));
    }
    template <class U> bool operator==(const QCoreBlockAllocator<U> &) const noexcept
    {
        return true;
    }
    template <class U> bool operator!=(const QCoreBlockAllocator<U> &) const noexcept
    {
        return false;
    }
};

// Gives a class (and the classes derived from it, which need a virtual
// destructor) the thread's block cache as its allocator.
#define Q_CORE_BLOCK_CACHED                                                                        \
    static void *operator new(std::size_t size)                                                    \
    {                                                                                              \
        return QCoreBlockCache::allocate(size);                                                    \
    }                                                                                              \
    static void operator delete(void *block, std::size_t size) noexcept                            \
    {                                                                                              \
        QCoreBlockCache::release(block, size);                                                     \
    }
