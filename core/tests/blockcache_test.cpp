#include "core/blockcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Base
{
    Q_CORE_BLOCK_CACHED
    virtual ~Base() = default;
    char small[8] = {};
};

struct Derived : Base
{
    char large[200] = {};
};

} // namespace

TEST(BlockCache, AFreedBlockServesTheNextAllocationOfItsSizeClassOnly)
{
    if (!QCoreBlockCache::enabled())
        GTEST_SKIP() << "blocks go straight to the C library in this build";
    const int before = QCoreBlockCache::cachedBlocks();
    void *block = QCoreBlockCache::allocate(40);
    QCoreBlockCache::release(block, 40);
    EXPECT_EQ(QCoreBlockCache::cachedBlocks(), before + 1);

    // 33 to 48 bytes share one class; the block has room for the largest.
    void *other = QCoreBlockCache::allocate(100);
    EXPECT_NE(other, block);
    void *again = QCoreBlockCache::allocate(48);
    EXPECT_EQ(again, block);
    std::memset(again, 0x5a, 48);
    EXPECT_EQ(QCoreBlockCache::cachedBlocks(), before);
    QCoreBlockCache::release(again, 48);
    QCoreBlockCache::release(other, 100);
    QCoreBlockCache::release(nullptr, 16);
    EXPECT_EQ(QCoreBlockCache::cachedBlocks(), before + 2);

    // Larger blocks are never kept.
    void *big = QCoreBlockCache::allocate(QCoreBlockCache::kMaxCachedSize + 1);
    QCoreBlockCache::release(big, QCoreBlockCache::kMaxCachedSize + 1);
    EXPECT_EQ(QCoreBlockCache::cachedBlocks(), before + 2);
}

TEST(BlockCache, KeepsABoundedNumberPerSizeAndTheFreeingThreadKeepsThem)
{
    if (!QCoreBlockCache::enabled())
        GTEST_SKIP() << "blocks go straight to the C library in this build";
    const int cap = QCoreBlockCache::kMaxBlocksPerSize;
    std::vector<void *> blocks;
    for (int i = 0; i < cap + 10; ++i)
        blocks.push_back(QCoreBlockCache::allocate(300));

    // Freed on another thread: that thread keeps up to the bound, frees the
    // rest, and gives back what it kept when it ends.
    int keptThere = -1;
    std::thread([&] {
        for (void *block : blocks)
            QCoreBlockCache::release(block, 300);
        keptThere = QCoreBlockCache::cachedBlocks();
    }).join();
    EXPECT_EQ(keptThere, cap);

    const int before = QCoreBlockCache::cachedBlocks();
    Base *object = new Derived;
    void *address = object;
    delete object;
    EXPECT_EQ(QCoreBlockCache::cachedBlocks(), before + 1);
    // The deleted object's own size decides the class: the next object of
    // that size gets the block, one of the base's size does not.
    std::unique_ptr<Base> small(new Base);
    EXPECT_NE(static_cast<void *>(small.get()), address);
    std::unique_ptr<Base> large(new Derived);
    EXPECT_EQ(static_cast<void *>(large.get()), address);
}
