/*
 * Tests the settings groups handed out by QCoreSettingsManager, both through the IfSettings
 * interface and by looking at the INI files they leave behind. A profile must be set before a
 * group works, and a group serves only the profile it was opened under. The helpers core, local
 * and global open a group by dotted name: the first part of the name picks the file, the full name
 * the section in it.
 */
#include "core/coresettings.h"
#include "core/coresettingsmanager.h"
#include "printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct SettingsTest : ::testing::Test
{
    QTemporaryDir dir;
    QCoreSettingsManager manager;

    SettingsTest() { manager.setRoot(dir.path()); }

    QIfHolder<IfSettings> core(const QString &name)
    {
        QIfHolder<IfSettings> g;
        EXPECT_TRUE(manager.coreGroup(name, g.slot()));
        return g;
    }
    QIfHolder<IfSettings> local(const QString &name)
    {
        QIfHolder<IfSettings> g;
        EXPECT_TRUE(manager.localGroup(name, g.slot()));
        return g;
    }
    QIfHolder<IfSettings> global(const QString &name)
    {
        QIfHolder<IfSettings> g;
        EXPECT_TRUE(manager.globalGroup(name, g.slot()));
        return g;
    }
    // Every file below the root, relative to it.
    QStringList files() const
    {
        // Hidden files are included, so a stray one would show. Sorting makes the result
        // independent of directory order.
        QStringList result;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            result.append(QDir(dir.path()).relativeFilePath(it.next()));
        result.sort();
        return result;
    }
};

} // namespace

TEST_F(SettingsTest, GroupBeforeAnyConnectionIsInvalidAndWritesNothing)
{
    QIfHolder<IfSettings> g = core("scheduler");
    // Opening succeeds even without a profile; the group is there but inert: reads give the
    // default and writes are ignored.
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->isValid());
    EXPECT_EQ(g->group(), "");
    EXPECT_EQ(g->value("key", 7).toInt(), 7);
    g->setValue("key", 1);
    EXPECT_TRUE(g->values().isEmpty());
    QIfHolder<IfSettings> child;
    EXPECT_FALSE(g->openChild("task1", child.slot()));
    g = nullptr;
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(manager.coreGroup("scheduler", nullptr));
}

TEST_F(SettingsTest, FilesAndSectionsPerKindAndProfile)
{
    manager.setProfile("A");
    {
        QIfHolder<IfSettings> c = core("scheduler");
        c->setValue("x", 1);
        QIfHolder<IfSettings> task;
        ASSERT_TRUE(c->openChild("task1", task.slot()));
        EXPECT_EQ(task->group(), "scheduler.task1");
        task->setValue("y", 2);
        local("layouts.main")->setValue("grid", "2x2");
        global("users")->setValue("n", 3);
    }
    // Core files carry no profile in their path, while local and global files get a folder per
    // profile. task1 has no file of its own: it is the section scheduler.task1 in its parent's
    // file.
    EXPECT_EQ(files(),
        QStringList({"core/global/A/users.ini", "core/local/A/layouts.ini", "core/scheduler.ini"}));
    // Read with plain QSettings, so the check covers the file format and not just what the manager
    // would give back.
    QSettings layouts(dir.filePath("core/local/A/layouts.ini"), QSettings::IniFormat);
    EXPECT_EQ(layouts.value("layouts.main/grid").toString(), "2x2");
    QSettings scheduler(dir.filePath("core/scheduler.ini"), QSettings::IniFormat);
    EXPECT_EQ(scheduler.value("scheduler/x").toInt(), 1);
    EXPECT_EQ(scheduler.value("scheduler.task1/y").toInt(), 2);

    // Read back through a fresh group.
    QIfHolder<IfSettings> again = local("layouts.main");
    EXPECT_EQ(again->values(), (QHash<QString, QVariant> {{"grid", "2x2"}}));
}

TEST_F(SettingsTest, GroupWorksOnlyWhileItsProfileIsCurrent)
{
    manager.setProfile("A");
    QIfHolder<IfSettings> a = local("view");
    a->setValue("k", "a");
    manager.clearProfile();
    EXPECT_FALSE(a->isValid());
    EXPECT_EQ(a->value("k", "default").toString(), "default");
    manager.setProfile("B");
    EXPECT_FALSE(a->isValid());
    QIfHolder<IfSettings> b = local("view");
    EXPECT_EQ(b->value("k", "none").toString(), "none") << "B has a folder of its own";
    // The group held in a works again without being reopened; b in turn goes invalid.
    manager.setProfile("A");
    EXPECT_TRUE(a->isValid());
    EXPECT_EQ(a->value("k").toString(), "a");
    EXPECT_FALSE(b->isValid());
}

TEST_F(SettingsTest, NoProfileIsNotTheEmptyProfile)
{
    QIfHolder<IfSettings> before = core("x");
    // A null name is still a profile: a group opened now works, while one opened earlier, with
    // none set, does not attach to it.
    manager.setProfile(QString());
    QIfHolder<IfSettings> empty = core("x");
    EXPECT_TRUE(empty->isValid());
    EXPECT_FALSE(before->isValid());
}

TEST_F(SettingsTest, ChildGroupsAndRemovalFollowDottedSections)
{
    manager.setProfile("A");
    QIfHolder<IfSettings> root = core("a");
    root->setValue("v", 0);
    for (const char *sub : {"b", "b.c", "x", "x.y", "xy"}) {
        QIfHolder<IfSettings> child;
        ASSERT_TRUE(root->openChild(sub, child.slot()));
        child->setValue("v", sub);
    }
    core("ab")->setValue("v", 1); // a file of its own, and a name that only shares a prefix
    // Lands in the file of a, because the first part of the name is a, and so appears as child bc
    // of root.
    core("a.bc")->setValue("v", 1);
    QStringList children = root->childGroups();
    children.sort();
    EXPECT_EQ(children, QStringList({"b", "b.c", "bc", "x", "x.y", "xy"}));

    // Removal matches whole dotted parts: x and x.y go, xy stays although it starts with the same
    // letter.
    root->removeChild("x");
    children = root->childGroups();
    children.sort();
    EXPECT_EQ(children, QStringList({"b", "b.c", "bc", "xy"}));
    EXPECT_EQ(root->value("v").toInt(), 0);

    root->removeAll();
    EXPECT_TRUE(root->childGroups().isEmpty());
    EXPECT_FALSE(root->value("v").isValid());
    EXPECT_EQ(core("ab")->value("v").toInt(), 1);
}

TEST_F(SettingsTest, RemovingTheKeysOfAGroupKeepsTheGroupsBelowIt)
{
    manager.setProfile("A");
    QIfHolder<IfSettings> group = core("a.t");
    group->setValue("name", "t");
    group->setValue("list", QStringList {"1", "2"});
    QIfHolder<IfSettings> below;
    ASSERT_TRUE(group->openChild("b", below.slot()));
    below->setValue("name", "t.b");
    group->removeKeys();
    EXPECT_TRUE(group->values().isEmpty());
    EXPECT_EQ(core("a.t.b")->value("name").toString(), QStringLiteral("t.b"));
}

// The profile is a connection name chosen by a client: it must stay one
// folder below "/core/local/" whatever it holds.
TEST_F(SettingsTest, ProfileNameNeverLeavesTheSettingsRoot)
{
    struct Row
    {
        const char *profile;
        const char *folder;
    };
    // The names . and .. have their dots encoded, as they would otherwise mean a folder; within a
    // longer name dots stay and the slashes are encoded: ../../escape becomes ..%2F..%2Fescape.
    // The percent sign is encoded as well, 50% giving 50%25, so that an encoded name cannot be
    // mistaken for a plain one.
    const Row rows[] = {
        {"Tolmarc", "Tolmarc"},
        {"My Server 1", "My Server 1"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"../../escape", "..%2F..%2Fescape"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"50%", "50%25"},
        {"/abs", "%2Fabs"},
    };
    for (const Row &row : rows) {
        manager.setProfile(row.profile);
        QIfHolder<IfSettings> g = local("layouts");
        g->setValue("k", 1);
        const QString file = static_cast<QCoreSettings *>(g.get())->filePath();
        EXPECT_EQ(file, dir.path() + "/core/local/" + row.folder + "/layouts.ini") << row.profile;
        g = nullptr;
        EXPECT_TRUE(QFileInfo::exists(file)) << row.profile;
    }
    for (const QString &f : files())
        EXPECT_TRUE(f.startsWith("core/local/")) << f.toStdString();
    // Nine profiles must give nine files below the root; a file written outside it, or two
    // profiles sharing one, would make the count smaller.
    EXPECT_EQ(files().size(), int(std::size(rows))) << files().join(" ").toStdString();
}
