/*
 * Checks how QCoreObjectManager maps dotted paths to counted objects: registration, creation
 * through factories, ordered lifecycle calls and concurrent queries. The fakes write to one
 * QStringList in the fixture, so a test reads there which factory was asked or which object was
 * called, and in what order. Lookups mostly go through tagAt, whose answer names the factory and
 * the path that produced an object.
 */
#include "core/coreobjectmanager.h"
#include "printers.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct IfMarker : IfUnknownObject
{
    Q_IF_ID("{2C4D3A42-8F11-4B8A-9B47-2D5E0B1A7C61}")
    virtual QString tag() = 0;
};

// A counted object; managed ones record their lifecycle calls in a shared log.
class FakeObject : public IfManagedObject, public IfMarker
{
    Q_IF_COUNTED
public:
    // A null log is allowed only together with managed = false: the destructor tests m_log, but
    // init, start, stop and exit append to it unchecked.
    FakeObject(QString tag, QStringList *log, bool managed = true)
        : m_tag(std::move(tag))
        , m_log(log)
        , m_managed(managed)
    { }
    ~FakeObject() override
    {
        if (m_log)
            m_log->append("delete " + m_tag);
    }
    bool queryInterface(const QIfId &id, void **out) override
    {
        // With m_managed false the request for IfManagedObject drops to the query below, which
        // lists only IfMarker and IfUnknownObject, so the manager sees an object without a
        // lifecycle.
        if (m_managed && id == IfManagedObject::kId)
            return qIfQueryCounted<IfManagedObject>(this, id, out);
        return qIfQueryCounted<IfMarker, QIfAs<IfUnknownObject, IfMarker>>(this, id, out);
    }
    QString tag() override { return m_tag; }
    void init(IfObjectManager *, const QString &name) override { m_log->append("init " + name); }
    void start() override { m_log->append("start " + m_tag); }
    void stop() override { m_log->append("stop " + m_tag); }
    void exit() override { m_log->append("exit " + m_tag); }

private:
    QString m_tag;
    QStringList *m_log;
    bool m_managed;
};

class FakeFactory : public IfObjectFactory
{
    Q_IF_COUNTED
public:
    FakeFactory(QString tag, QStringList *calls, bool succeed = true)
        : m_tag(std::move(tag))
        , m_calls(calls)
        , m_succeed(succeed)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfObjectFactory, IfUnknownObject>(this, id, out);
    }
    bool createObject(const QString &path, IfUnknownObject **out) override
    {
        m_calls->append(m_tag + ": " + path);
        if (!m_succeed)
            return false;
        // The holder keeps the new object alive during the query; after the return only the
        // reference obtained through out is left. The log is null, so deleting a created object
        // adds no entry.
        QIfHolder<IfMarker> object(new FakeObject(m_tag + " made " + path, nullptr, false));
        return object->queryInterface(IfUnknownObject::kId, reinterpret_cast<void **>(out));
    }

private:
    QString m_tag;
    QStringList *m_calls;
    bool m_succeed;
};

// The IfUnknownObject face of a fake object (it has two).
IfUnknownObject *unk(FakeObject *o)
{
    // Going through IfMarker picks one of the two bases; a direct conversion would be ambiguous
    // and would not compile.
    return static_cast<IfMarker *>(o);
}

QString tagAt(IfObjectManager &manager, const QString &path)
{
    // This query can create and register the object, so calling tagAt may change what contains and
    // names report.
    QIfHolder<IfMarker> marker = manager.object<IfMarker>(path);
    return marker ? marker->tag() : QStringLiteral("<none>");
}

struct ObjectManagerTest : ::testing::Test
{
    QStringList log; // outlives the manager, whose objects write to it
    QIfHolder<QCoreObjectManager> manager {new QCoreObjectManager};

    void addFactory(const QString &prefix, bool succeed = true)
    {
        QIfHolder<FakeFactory> f(new FakeFactory(prefix, &log, succeed));
        // A failed ASSERT leaves only this helper, not the calling test. After success the
        // manager's reference keeps the factory alive once f is gone.
        ASSERT_TRUE(manager->addObject(prefix, f.get()));
    }
};

} // namespace

TEST_F(ObjectManagerTest, RegistersOnlyAllowedUniqueNames)
{
    QIfHolder<FakeObject> a(new FakeObject("a", &log, false));
    EXPECT_FALSE(manager->addObject("with blank", unk(a.get())));
    EXPECT_FALSE(manager->addObject("with/slash", unk(a.get())));
    EXPECT_FALSE(manager->addObject("object.x", nullptr));
    EXPECT_TRUE(manager->addObject("", unk(a.get())));
    EXPECT_TRUE(manager->addObject("object.dvrs..tolmarc", unk(a.get())));
    EXPECT_FALSE(manager->addObject("object.dvrs..tolmarc", unk(a.get())));
    EXPECT_EQ(a->refCount(), 3); // ours and the table's two
    EXPECT_EQ(manager->names(), QStringList({"", "object.dvrs..tolmarc"}));
    EXPECT_TRUE(manager->contains(""));
    EXPECT_EQ(tagAt(*manager, ""), "a");

    // An object that does not answer the id is found but gives false.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(manager->queryObject("", IfObjectFactory::kId, &out));
    // A path that is neither registered nor creatable leaves out untouched.
    out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(manager->queryObject("nothing..kiv", IfMarker::kId, &out));
    EXPECT_EQ(out, reinterpret_cast<void *>(1));
}

TEST_F(ObjectManagerTest, LongestPrefixFactoryCreatesOnDemand)
{
    addFactory("video");
    addFactory("video.archive");
    // Both prefixes match this path; the longer one, video.archive, makes the object, as the tag
    // shows.
    EXPECT_EQ(tagAt(*manager, "video.archive.1..kiv"), "video.archive made video.archive.1..kiv");
    EXPECT_TRUE(manager->contains("video.archive.1..kiv"));
    // A second query finds the registered object; the factory is not asked again.
    log.clear();
    EXPECT_EQ(tagAt(*manager, "video.archive.1..kiv"), "video.archive made video.archive.1..kiv");
    EXPECT_TRUE(log.isEmpty());
    // A channel path walks down to "video".
    EXPECT_EQ(
        tagAt(*manager, "video..live..0..tolmarc..3"), "video made video..live..0..tolmarc..3");
    // video.archive does not match video..live, so it is not asked; the log was cleared above and
    // holds this one call.
    EXPECT_EQ(log, QStringList({"video: video..live..0..tolmarc..3"}));
    // No factory for the first part: not created.
    EXPECT_EQ(tagAt(*manager, "audio..live..0..tolmarc..3"), "<none>");
    EXPECT_FALSE(manager->contains("audio..live..0..tolmarc..3"));
}

TEST_F(ObjectManagerTest, RefusingFactoryAndNonFactoryFallThroughToShorterPrefixes)
{
    addFactory("object");
    addFactory("object.dvrs", /*succeed=*/false);
    QIfHolder<FakeObject> plain(new FakeObject("plain", &log, false));
    // This name is the longest match for the path, but its object answers no factory query, so the
    // search goes on: object.dvrs is asked and refuses, then object creates.
    ASSERT_TRUE(manager->addObject("object.dvrs.", unk(plain.get())));
    EXPECT_EQ(tagAt(*manager, "object.dvrs..tolmarc"), "object made object.dvrs..tolmarc");
    EXPECT_EQ(
        log, QStringList({"object.dvrs: object.dvrs..tolmarc", "object: object.dvrs..tolmarc"}));
}

TEST_F(ObjectManagerTest, CreatedPathWithForbiddenCharactersIsNotHandedOut)
{
    addFactory("object");
    // The fake factory accepts any path, so the blank alone, which addObject refuses as well,
    // makes the query come back empty.
    EXPECT_EQ(tagAt(*manager, "object.a b..kiv"), "<none>");
    EXPECT_FALSE(manager->contains("object.a b..kiv"));
}

TEST_F(ObjectManagerTest, LifecycleRunsInRegistrationOrderAndReverse)
{
    QIfHolder<FakeObject> a(new FakeObject("a", &log));
    QIfHolder<FakeObject> b(new FakeObject("b", &log));
    QIfHolder<FakeObject> plain(new FakeObject("plain", &log, false));
    manager->addObject("a", unk(a.get()));
    manager->addObject("plain", unk(plain.get()));
    EXPECT_TRUE(log.isEmpty()) << "nothing runs before init";
    manager->init();
    manager->addObject("b", unk(b.get())); // initialised at once, not started
    manager->start();
    QIfHolder<FakeObject> c(new FakeObject("c", &log));
    manager->addObject("c", unk(c.get())); // initialised and started at once
    // The stop calls all come before the first exit, and both passes run backwards: c, b, a. The
    // plain object appears in neither.
    manager->exit(); // without stop: stop first, then exit
    EXPECT_EQ(log,
        QStringList({"init a", "init b", "start a", "start b", "init c", "start c", "stop c",
            "stop b", "stop a", "exit c", "exit b", "exit a"}));
    EXPECT_FALSE(manager->isStarted());
    EXPECT_FALSE(manager->isInitialised());

    log.clear();
    // The test gives up its references first, so the manager holds the last ones and its release
    // decides the delete order. The unmanaged object takes its place there too.
    a = nullptr;
    b = nullptr;
    c = nullptr;
    plain = nullptr;
    manager = nullptr;
    EXPECT_EQ(log, QStringList({"delete c", "delete b", "delete plain", "delete a"}));
}

TEST_F(ObjectManagerTest, ConcurrentQueriesOfOneMissingPathShareOneObject)
{
    addFactory("object");
    std::atomic<int> go {0};
    std::vector<std::thread> threads;
    std::vector<QString> tags(8);
    std::vector<void *> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) { }
            QIfHolder<IfMarker> m = manager->object<IfMarker>("object.x..kiv");
            // Each thread writes only its own element and the vector never grows, so no lock is
            // needed; join makes the values visible to the checks below.
            seen[i] = m.get();
        });
    }
    go = 1;
    for (auto &t : threads)
        t.join();
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(seen[i], seen[0]);
    // Eight null results would pass the equality loop, hence this check.
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(manager->names().count("object.x..kiv"), 1);
}
