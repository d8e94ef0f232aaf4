/*
 * Checks the rules that interface ids, counted objects, owned objects and holders share. A
 * successful query on a counted object gives the caller a reference, while an owned object answers
 * without counting; a refused query clears the out pointer. Counted objects answer IfUnknownObject
 * but not the root IfUnknownInterface, and owned objects the reverse. The fakes record their
 * deletion in a list, which shows when an object really went away.
 */
#include "core/ifunknown.h"

#include <QString>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct IfFakeBase : IfUnknownObject
{
    Q_IF_ID("{EB59ED85-8E0D-4CF6-8673-BD375E851F90}")
};
struct IfFakeOwn : IfFakeBase
{
    Q_IF_ID("{0CDC5A70-0959-4BB3-A7D6-05E476E543A6}")
};
struct IfOther : IfUnknownObject
{
    Q_IF_ID("{59D8E8BA-044E-41FB-93D7-7C3A1FF94CCC}")
};

// Shared by the whole file, and each FakeCounted adds to it when destroyed, so a test that reads
// it must clear it first.
std::vector<QString> g_events;

class FakeCounted : public IfFakeOwn
{
    Q_IF_COUNTED
public:
    explicit FakeCounted(QString name = QString())
        : m_name(std::move(name))
    { }
    ~FakeCounted() override { g_events.push_back(QStringLiteral("deleted ") + m_name); }
    bool queryInterface(const QIfId &id, void **out) override
    {
        // The list names every id the object answers. The root interface is left out, so a query
        // for it fails although the class derives from it.
        return qIfQueryCounted<IfFakeOwn, IfFakeBase, IfUnknownObject>(this, id, out);
    }
    bool addRefLogged()
    {
        g_events.push_back(QStringLiteral("addRef ") + m_name);
        return addRef();
    }

private:
    QString m_name;
};

// An object with two faces sharing one count.
class TwoFaces : public IfFakeOwn, public IfOther
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        // Both bases bring their own IfUnknownObject, so a direct cast would be ambiguous. QIfAs
        // picks the one reached through IfFakeOwn, which gives the same address for each such
        // query.
        return qIfQueryCounted<QIfAs<IfUnknownObject, IfFakeOwn>, IfFakeOwn, IfOther>(
            this, id, out);
    }
};

struct IfOwnedService : IfUnknownInterface
{
    Q_IF_ID("{49D2DD50-BCE5-4BCF-91EA-FDDAF086FC88}")
};

class OwnedService : public IfOwnedService
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfOwnedService>(this, id, out);
    }
};

} // namespace

TEST(InterfaceId, RegistryTextRoundTripsAndMatchesGuidImage)
{
    constexpr QIfId id = QIfId::fromRegistry("{5493647E-DB2F-4354-BB97-C88B2E47C5F2}");
    EXPECT_EQ(id, IfUnknownInterface::kId);
    EXPECT_EQ(id.toString(), QStringLiteral("{5493647E-DB2F-4354-BB97-C88B2E47C5F2}"));
    const QByteArray image = id.toBytes();
    // The first three fields are stored low byte first: 5493647E becomes 7e649354, DB2F becomes
    // 2fdb and 4354 becomes 5443. The last eight bytes keep their written order.
    EXPECT_EQ(image.toHex(), QByteArray("7e6493542fdb5443bb97c88b2e47c5f2"));
    EXPECT_EQ(QIfId::fromBytes(image), id);

    bool ok = false;
    // Braces are optional and lower case is accepted.
    EXPECT_EQ(QIfId::fromString(QStringLiteral("5493647e-db2f-4354-bb97-c88b2e47c5f2"), &ok), id);
    EXPECT_TRUE(ok);
    // Besides the empty text these are one digit short, have a plus for a hyphen, or have a space
    // or minus sign where a digit belongs, which a lenient number parser would let through.
    for (const char *bad :
        {"", "{5493647E-DB2F-4354-BB97-C88B2E47C5F}", "{5493647E+DB2F-4354-BB97-C88B2E47C5F2}",
            "{ 493647E-DB2F-4354-BB97-C88B2E47C5F2}", "{-493647E-DB2F-4354-BB97-C88B2E47C5F2}"}) {
        EXPECT_TRUE(QIfId::fromString(QString::fromLatin1(bad), &ok).isNull()) << bad;
        EXPECT_FALSE(ok) << bad;
    }
    EXPECT_TRUE(QIfId::fromBytes("short", 5).isNull());
}

TEST(InterfaceId, EqualityComparesAllSixteenBytes)
{
    QIfId a = IfUnknownObject::kId;
    QIfId b = a;
    // Changes the last byte, and further down the top bit of the first field, so a comparison that
    // skips either end fails.
    b.data4[7] ^= 1;
    EXPECT_NE(a, b);
    b = a;
    b.data1 ^= 0x80000000u;
    EXPECT_NE(a, b);
    EXPECT_EQ(qHash(a), qHash(QIfId(IfUnknownObject::kId)));
}

TEST(CountedObject, AnswersItsChainButNotTheRootInterface)
{
    QIfHolder<FakeCounted> object(new FakeCounted);
    ASSERT_EQ(object->refCount(), 1);

    // Starts non-null, so the null found afterwards must have been written by the refused query.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(object->queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->refCount(), 1);

    for (const QIfId &id : {IfUnknownObject::kId, IfFakeBase::kId, IfFakeOwn::kId}) {
        out = nullptr;
        EXPECT_TRUE(object->queryInterface(id, &out));
        EXPECT_EQ(out, static_cast<void *>(static_cast<IfFakeOwn *>(object.get())));
        EXPECT_EQ(object->refCount(), 2);
        // Pays back the reference the query gave; without it the count would be 3 on the next
        // round.
        object->release();
    }
    EXPECT_FALSE(object->queryInterface(IfOther::kId, &out));
    EXPECT_FALSE(object->queryInterface(IfFakeOwn::kId, nullptr));
    EXPECT_EQ(object->refCount(), 1);
}

TEST(CountedObject, LastReleaseDeletesAndReturnsFalse)
{
    g_events.clear();
    auto *object = new FakeCounted(QStringLiteral("a"));
    // A new object starts at 0 and the first addRef() makes it 1. Deletion happens only when
    // release() brings the count back to 0.
    EXPECT_EQ(object->refCount(), 0);
    EXPECT_TRUE(object->addRef());
    EXPECT_TRUE(object->addRef());
    EXPECT_TRUE(object->release());
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(object->release());
    EXPECT_EQ(g_events, std::vector<QString> {QStringLiteral("deleted a")});
}

TEST(CountedObject, SeveralFacesShareOneCount)
{
    QIfHolder<TwoFaces> object(new TwoFaces);
    QIfHolder<IfOther> other = object.query<IfOther>();
    ASSERT_TRUE(other);
    EXPECT_EQ(object->refCount(), 2);
    QIfHolder<IfUnknownObject> unknown = other.query<IfUnknownObject>();
    ASSERT_TRUE(unknown);
    // Asked through the other face, the object still gives the IfUnknownObject address of its
    // first face, so these pointers can be compared for identity.
    EXPECT_EQ(
        unknown.get(), static_cast<IfUnknownObject *>(static_cast<IfFakeOwn *>(object.get())));
    EXPECT_EQ(object->refCount(), 3);
}

TEST(OwnedObject, AnswersRootWithoutCounting)
{
    // It can live on the stack because no release() ever deletes it.
    OwnedService service;
    void *out = nullptr;
    EXPECT_TRUE(service.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, static_cast<IfUnknownInterface *>(&service));
    EXPECT_TRUE(service.queryInterface(IfOwnedService::kId, &out));
    EXPECT_FALSE(service.queryInterface(IfUnknownObject::kId, &out));
    EXPECT_EQ(out, nullptr);
}

TEST(Holder, AssignmentAddsTheNewReferenceBeforeReleasingTheOld)
{
    g_events.clear();
    QIfHolder<FakeCounted> holder(new FakeCounted(QStringLiteral("old")));
    // Releasing first would take the count from 1 to 0 and delete the very object being assigned.
    holder = holder.get(); // its own pointer: nothing changes
    EXPECT_EQ(holder->refCount(), 1);

    auto *next = new FakeCounted(QStringLiteral("new"));
    // The new object reaches 1 while the old one still lives.
    holder = next;
    EXPECT_EQ(next->refCount(), 1);
    EXPECT_EQ(g_events, std::vector<QString> {QStringLiteral("deleted old")});

    QIfHolder<FakeCounted> copy = holder;
    EXPECT_EQ(next->refCount(), 2);
    FakeCounted *handed = nullptr;
    // The raw pointer now owns a reference, 2 to 3. adopt() takes that one over, so the count
    // stays at 3.
    EXPECT_TRUE(copy.handOut(&handed));
    EXPECT_EQ(next->refCount(), 3);
    auto adopted = QIfHolder<FakeCounted>::adopt(handed);
    EXPECT_EQ(next->refCount(), 3);
    copy = nullptr;
    adopted = QIfHolder<FakeCounted>();
    EXPECT_EQ(next->refCount(), 1);
}

TEST(Holder, SlotReceivesAReferenceWithoutAddingAnother)
{
    QIfHolder<FakeCounted> source(new FakeCounted);
    QIfHolder<IfFakeBase> target;
    // The query has already counted the reference it stores in the slot; if the holder added its
    // own, the count would be 3.
    EXPECT_TRUE(source->queryInterface(IfFakeBase::kId, target.voidSlot()));
    EXPECT_EQ(source->refCount(), 2);
    target = QIfHolder<IfFakeBase>();
    EXPECT_EQ(source->refCount(), 1);
}
