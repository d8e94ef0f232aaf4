// The leak check of counted objects that the shared test main installs.

#include "tests/support/countedobjects.h"

#include "core/ifunknown.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class LeakedThing : public IfUnknownObject
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }
};

// A second class shows that the counts are kept by class name, not as one total.
class OtherThing : public IfUnknownObject
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }
};

// Must match the reported name exactly, namespace included, so renaming or moving the class means
// changing this text too.
const char *const kLeakedName = "(anonymous namespace)::LeakedThing";

} // namespace

TEST(CountedObjectCheck, NamesEachClassWithMoreLiveObjectsThanAtTheStart)
{
    if (!tolmarc::test::countsObjects())
        GTEST_SKIP() << "only the Test build counts counted objects";
    // Made before begin(), so it belongs to the baseline. With the later one the class goes from 1
    // to 2 and back to 1, which is no rise.
    QIfHolder<OtherThing> before(new OtherThing);
    tolmarc::test::CountedObjectCheck check;
    check.begin();
    EXPECT_EQ(check.end(), "");

    QIfHolder<LeakedThing> first(new LeakedThing);
    QIfHolder<LeakedThing> second(new LeakedThing);
    QIfHolder<OtherThing> freed(new OtherThing);
    freed = nullptr;
    EXPECT_EQ(tolmarc::test::liveCountedObjects()[kLeakedName], 2);
    EXPECT_EQ(check.end(), std::string(kLeakedName) + ": 2\n")
        << "objects made before the start, or freed again, are no leak";

    // OtherThing now falls from 1 to 0, below its baseline, and end() must not report that either.
    before = nullptr;
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(check.end(), "");
}

// Run only by the case below, in a child process: leaks one object. A static
// holder frees it when the child ends, so that only the check sees the leak.
TEST(CountedObjectCheck, DISABLED_LeaksOneObject)
{
    static QIfHolder<LeakedThing> kept;
    kept = new LeakedThing;
}

TEST(CountedObjectCheck, TheTestMainFailsATestWhoseCountedObjectsOutliveIt)
{
    if (!tolmarc::test::countsObjects())
        GTEST_SKIP() << "only the Test build counts counted objects";
    QProcess child;
    // Standard error is merged in, so one read gets the whole output whichever stream a message
    // went to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same test program. The filter limits it to the leaking case, so it can't
    // start this case again and spawn further children.
    child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests",
            "--gtest_filter=CountedObjectCheck.DISABLED_LeaksOneObject"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // A normal exit with a non-zero code tells a reported test failure from a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Counted objects outlived the test:")) << output.toStdString();
    EXPECT_TRUE(output.contains(QString(kLeakedName) + ": 1")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  FAILED  ] CountedObjectCheck.DISABLED_LeaksOneObject"))
        << output.toStdString();
}
