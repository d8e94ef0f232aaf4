#include "core/blockcache.h"

#include <new>

#include "core/sanitizers.h"

#if defined(TOLMARC_ASAN)
#define TOLMARC_BLOCK_CACHE 0
#else
#define TOLMARC_BLOCK_CACHE 1
#endif

namespace {

constexpr std::size_t kGranule = 16;
constexpr int kSizes = int(QCoreBlockCache::kMaxCachedSize / kGranule);

struct FreeBlock
{
    FreeBlock *next;
};

// Plain data: valid for the whole life of the thread, also after the drain
// below has run (blocks freed then go to the C library).
struct Cache
{
    FreeBlock *heads[kSizes];
    int counts[kSizes];
    bool ended;
};
thread_local Cache t_cache;

void drain(Cache &cache)
{
    for (int i = 0; i < kSizes; ++i) {
        while (FreeBlock *block = cache.heads[i]) {
            cache.heads[i] = block->next;
            ::operator delete(block);
        }
        cache.counts[i] = 0;
    }
}

// Returns the thread's blocks when the thread ends. Touched whenever a class
// of the cache gets its first block, which registers its destructor once.
struct Drain
{
    bool armed = false;
    ~Drain()
    {
        drain(t_cache);
        t_cache.ended = true;
    }
};
thread_local Drain t_drain;

[[maybe_unused]] int sizeClass(std::size_t size)
{
    return size == 0 ? 0 : int((size - 1) / kGranule);
}

} // namespace

namespace QCoreBlockCache {

void *allocate(std::size_t size)
{
#if TOLMARC_BLOCK_CACHE
    if (size <= kMaxCachedSize) {
        Cache &cache = t_cache;
        const int k = sizeClass(size);
        if (FreeBlock *block = cache.heads[k]) {
            cache.heads[k] = block->next;
            --cache.counts[k];
            return block;
        }
        // Every block of a class has the class's full size, so that any
        // object of that class can take it later.
        return ::operator new(std::size_t(k + 1) * kGranule);
    }
#endif
    return ::operator new(size);
}

void release(void *block, std::size_t size) noexcept
{
    if (!block)
        return;
#if TOLMARC_BLOCK_CACHE
    if (size <= kMaxCachedSize) {
        Cache &cache = t_cache;
        const int k = sizeClass(size);
        if (!cache.ended && cache.counts[k] < kMaxBlocksPerSize) {
            if (cache.counts[k] == 0)
                t_drain.armed = true;
            auto *free = static_cast<FreeBlock *>(block);
            free->next = cache.heads[k];
            cache.heads[k] = free;
            ++cache.counts[k];
            return;
        }
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

int cachedBlocks()
{
    int total = 0;
    for (int count : t_cache.counts)
        total += count;
    return total;
}

bool enabled()
{
    return TOLMARC_BLOCK_CACHE != 0;
}

} // namespace QCoreBlockCache
