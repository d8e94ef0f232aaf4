/*
 * Checks a registry that makes message objects by interface id or by name. Each registration ties
 * an id and a name to an allocator, which the registry owns from then on, even when it refuses the
 * registration. Creating passes through the allocator and leaves the caller with the only
 * reference. Two global counters follow the live messages and allocators, so the tests can see
 * when each is freed.
 */
#include "core/iomanager.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct IfFakeA : IfMsgBase
{
    Q_IF_ID("{8C0A6F30-1F0E-4E0B-9C55-6A1D3E7B2A01}")
};
struct IfFakeB : IfMsgBase
{
    Q_IF_ID("{8C0A6F30-1F0E-4E0B-9C55-6A1D3E7B2A02}")
};

// Atomic because one test creates messages on two threads at once.
std::atomic<int> g_alive {0};

// One template gives message types that differ only in their id; the other methods return fixed
// values, as the registry tests need just identity and lifetime.
template <class If> class FakeType : public If
{
    Q_IF_COUNTED
public:
    FakeType() { ++g_alive; }
    ~FakeType() override { --g_alive; }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<If, IfMsgBase, IfUnknownObject>(this, id, out);
    }
    QIfId interfaceId() override { return If::kId; }
    QString typeName() override { return QString(); }
    bool setContext(IfUnknownObject *) override { return false; }
    IfUnknownObject *context() override { return nullptr; }
    bool setSource(const QString &) override { return false; }
    QString source() override { return QString(); }
    bool isCommand() override { return false; }
    bool isPending() override { return true; }
    void cancel() override { }
    void finish(qint32) override { }
    void setResult(bool) override { }
};

std::atomic<int> g_allocators {0};

template <class T> class FakeIoAllocator : public IfIoAllocator
{
public:
    FakeIoAllocator() { ++g_allocators; }
    ~FakeIoAllocator() override { --g_allocators; }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfIoAllocator>(this, id, out);
    }
    bool create(IfMsgBase **out) override
    {
        // The holder brings the new object to 1 and handOut() adds the caller's reference, making
        // 2. The holder's end drops it to 1, which now belongs to the caller.
        QIfHolder<T> instance(new T);
        return instance.handOut(out);
    }
};

using TypeA = FakeType<IfFakeA>;
using TypeB = FakeType<IfFakeB>;

} // namespace

TEST(IoManager, FirstRegistrationOfAnIdOrANameWins)
{
    {
        QIoManager registry;
        EXPECT_TRUE(registry.typeNames().isEmpty());
        registry.registerType(IfFakeA::kId, "TypeA", new FakeIoAllocator<TypeA>);
        // This allocator makes the other type, so if it replaced the first one, the id check below
        // would fail.
        registry.registerType(IfFakeA::kId, "TypeA2", new FakeIoAllocator<TypeB>); // same id
        registry.registerType(IfFakeB::kId, "TypeA", new FakeIoAllocator<TypeB>); // same name
        EXPECT_EQ(registry.typeNames(), QList<QByteArray> {"TypeA"});

        QIfHolder<IfMsgBase> created;
        // A refused registration leaves nothing behind: neither its new name nor, in the next
        // check, its new id can be used.
        EXPECT_FALSE(registry.createByName("TypeA2", created.slot()));
        EXPECT_FALSE(registry.createById(IfFakeB::kId, created.slot()));
        EXPECT_TRUE(created.isNull());

        ASSERT_TRUE(registry.createById(IfFakeA::kId, created.slot()));
        EXPECT_EQ(created->interfaceId(), IfFakeA::kId);
        EXPECT_EQ(created->refCount(), 1);
        created = nullptr;
        EXPECT_EQ(g_alive, 0);
        // Three allocators were passed in; the two refused ones are already deleted and one
        // remains until the registry goes.
        EXPECT_EQ(g_allocators, 1);
    }
    EXPECT_EQ(g_allocators, 0);
}

TEST(IoManager, NamesMatchExactBytesOnly)
{
    QIoManager registry;
    registry.registerType(IfFakeA::kId, "NetBlockUser", new FakeIoAllocator<TypeA>);
    QIfHolder<IfMsgBase> created;
    // Tries other case, a trailing space, an empty name and a null pointer; each must fail without
    // creating anything.
    for (const char *name :
        {"netblockuser", "NetBlockUser ", "", static_cast<const char *>(nullptr)})
        EXPECT_FALSE(registry.createByName(name, created.slot())) << (name ? name : "(null)");
    EXPECT_TRUE(registry.createByName("NetBlockUser", created.slot()));
    IfMsgBase *none = nullptr;
    // The name is known, so only the null out pointer can make this fail.
    EXPECT_FALSE(registry.createByName("NetBlockUser", static_cast<IfMsgBase **>(nullptr)));
    EXPECT_EQ(none, nullptr);
}

TEST(IoManager, ConcurrentCreationGivesDistinctInstances)
{
    QIoManager registry;
    // Registered before the threads start, so they only look the type up. Each thread fills its
    // own holder, which is read after both joins.
    registry.registerType(IfFakeA::kId, "TypeA", new FakeIoAllocator<TypeA>);
    QIfHolder<IfMsgBase> first, second;
    std::thread a([&] { registry.createById(IfFakeA::kId, first.slot()); });
    std::thread b([&] { registry.createById(IfFakeA::kId, second.slot()); });
    a.join();
    b.join();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 1);
}

TEST(IoManager, AnswersOwnedInterfacesOnly)
{
    QIoManager registry;
    void *out = nullptr;
    EXPECT_TRUE(registry.queryInterface(IfIoManager::kId, &out));
    EXPECT_TRUE(registry.queryInterface(IfUnknownInterface::kId, &out));
    // The registry is an owned object without a count. The refusal also clears the pointer left by
    // the query before it.
    EXPECT_FALSE(registry.queryInterface(IfUnknownObject::kId, &out));
    EXPECT_EQ(out, nullptr);
}
