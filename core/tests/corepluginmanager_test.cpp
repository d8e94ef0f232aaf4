/*
 * Exercises QCorePluginManager with built-in plug-ins and with test libraries copied into a
 * temporary folder. Two recordings carry the results: FakeApp keeps what the plug-ins report about
 * themselves, and the capture filter on QCoreLog keeps what the manager logs. Many checks compare
 * a whole list in order, so an added, missing or moved message fails them. The manager goes
 * through adding, loading, optional start and data steps, stopping and unloading; after unloading
 * it can be filled again.
 */
#include "core/corelog.h"
#include "core/corepluginmanager.h"
#include "plugins/testrecorder.h"
#include "printers.h"
#include "tests/support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for the application object: records what the plug-ins do.
class FakeApp : public IfTestRecorder
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfTestRecorder>(this, id, out);
    }
    void record(const QString &event) override { events.append(event); }
    QStringList events;
};

// A plug-in whose queryInterface does not answer IfPlugin.
class MutePlugin : public QTestRecordingPlugin
{
public:
    using QTestRecordingPlugin::QTestRecordingPlugin;
    bool queryInterface(const QIfId &, void **) override { return false; }
};

struct CorePluginManagerTest : ::testing::Test
{
    QTemporaryDir logDir;
    QCoreLog log {false, logDir.path()};
    QTestLogCapture capture;
    FakeApp app;
    QCorePluginManager manager {&app, &log};
    QTemporaryDir pluginDir;

    CorePluginManagerTest() { log.setFilter(&capture); }
    ~CorePluginManagerTest() override
    {
        // Unloading needs app, log and capture alive, since plug-ins record and the manager logs
        // while they go down. The filter is cleared afterwards because capture, declared after
        // log, is destroyed before it. A plug-in on a test's stack is already gone at this point,
        // so a test that adds one must unload by itself.
        manager.unloadPlugins();
        log.setFilter(nullptr);
    }

    // Copies a built test library into the plug-in folder.
    QString install(const QString &library, QString as = QString())
    {
        if (as.isEmpty())
            as = library;
        const QString target = pluginDir.filePath(as);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TOLMARC_TEST_PLUGIN_DIR "/") + library, target))
            << library.toStdString();
        // QFile::copy takes over the permissions of the source. Setting them here leaves out write
        // access for group and others, which would make the manager refuse the file.
        QFile::setPermissions(target,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ReadOther);
        return target;
    }
};

} // namespace

TEST_F(CorePluginManagerTest, LoadsLibrariesAndLogsEveryRefusal)
{
    // Plug-ins created with new belong to the manager once accepted; unloadPlugins below deletes
    // them. These two come before any library, which puts them first in the load order and
    // reserves the name ValidB.
    ASSERT_TRUE(manager.addPlugin(new QTestRecordingPlugin("Builtin")));
    ASSERT_TRUE(manager.addPlugin(new QTestRecordingPlugin("ValidB")));
    install("libdupplugin.so"); // reports ValidA, sorts first
    install("libvalidaplugin.so"); // reports ValidA too: refused
    install("libvalidbplugin.so"); // the built-in name: refused
    install("libnullplugin.so");
    install("libnosymbolplugin.so");
    QFile text(pluginDir.filePath("readme_plugin.txt")); // not a library: silent
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    // The link has a fitting name, yet the expected log holds no line for it: it is passed over
    // silently.
    ASSERT_TRUE(
        QFile::link(pluginDir.filePath("libdupplugin.so"), pluginDir.filePath("liblinkplugin.so")));
    QFile::copy(QStringLiteral(TOLMARC_TEST_PLUGIN_DIR "/libvalidaplugin.so"),
        pluginDir.filePath("libvalida.so")); // no "plugin" in the name: silent

    manager.loadPlugins(pluginDir.path());

    // Libraries are all handled first, in file name order, and logged by file name; only then are
    // the accepted plug-ins initialised, in load order, and logged by plug-in name. So five
    // library lines are followed by three plug-in lines.
    EXPECT_EQ(lines(capture.entries()),
        lines(QStringList({
            "libdupplugin.so: Plugin was successfully loaded",
            "libnosymbolplugin.so: Unable to load plugin",
            "libnullplugin.so: IfPlugin object not found",
            "libvalidaplugin.so: Can't add plugin",
            "libvalidbplugin.so: Can't add plugin",
            "Builtin: Plugin was successfully loaded",
            "ValidB: Plugin was successfully loaded",
            "ValidA: Plugin was successfully loaded",
        })));
    EXPECT_EQ(capture.categories().count("Core"), 8);
    EXPECT_EQ(lines(manager.loadOrder()), lines(QStringList({"Builtin", "ValidB", "ValidA"})));
    EXPECT_EQ(lines(manager.pluginNames()), lines(QStringList({"Builtin", "ValidA", "ValidB"})));
    // Just libdupplugin.so counts: a library whose plug-in was not taken is not kept.
    EXPECT_EQ(manager.libraryCount(), 1);
    EXPECT_EQ(lines(app.events),
        lines(QStringList({"init(" + pluginDir.path() + ") Builtin",
            "init(" + pluginDir.path() + ") ValidB", "init(" + pluginDir.path() + ") ValidA"})));

    app.events.clear();
    manager.startPlugins();
    manager.loadPluginData();
    manager.unloadPluginData();
    manager.stopPlugins();
    // Start and load run in load order, unload and stop in reverse, so a plug-in is active only
    // while those loaded before it are active too.
    EXPECT_EQ(lines(app.events),
        lines(QStringList({"start Builtin", "start ValidB", "start ValidA", "load Builtin",
            "load ValidB", "load ValidA", "unload ValidA", "unload ValidB", "unload Builtin",
            "stop ValidA", "stop ValidB", "stop Builtin"})));

    app.events.clear();
    capture.clear();
    manager.unloadPlugins();
    // Every plug-in exits before the first is deleted, both times in reverse load order.
    EXPECT_EQ(lines(app.events),
        lines(QStringList({"exit ValidA", "exit ValidB", "exit Builtin", "delete ValidA",
            "delete ValidB", "delete Builtin"})));
    // The library goes last, because the code of ValidA, its destructor included, lives in it.
    // This line carries the full path, unlike the load messages.
    EXPECT_EQ(lines(capture.entries()),
        lines(QStringList(
            {"ValidA: Plugin exiting", "ValidA: Plugin exited", "ValidB: Plugin exiting",
                "ValidB: Plugin exited", "Builtin: Plugin exiting", "Builtin: Plugin exited",
                "ValidA: Deleting plugin", "ValidB: Deleting plugin", "Builtin: Deleting plugin",
                pluginDir.filePath("libdupplugin.so") + ": Unloading plugin"})));
    EXPECT_TRUE(manager.pluginNames().isEmpty());
    EXPECT_EQ(manager.libraryCount(), 0);

    capture.clear();
    manager.unloadPlugins();
    EXPECT_TRUE(capture.entries().isEmpty()) << "a second unload logs nothing";
}

// A library that the loader refuses (here a valid one cut short) gives the
// usual line and then the loader's own reason.
TEST_F(CorePluginManagerTest, ALibraryThatDoesNotLoadLogsTheLoadersReason)
{
    // Sorts before libnosymbolplugin.so, which fixes the indexes used below: entries 0 and 1 for
    // the cut file, entry 2 for the other.
    const QString broken = install("libvalidaplugin.so", "libbrokenplugin.so");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(64));
    file.close();
    install("libnosymbolplugin.so");

    manager.loadPlugins(pluginDir.path());

    const QStringList entries = capture.entries();
    ASSERT_EQ(entries.size(), 3) << entries.join('\n').toStdString();
    EXPECT_EQ(entries.at(0), QStringLiteral("libbrokenplugin.so: Unable to load plugin"));
    EXPECT_TRUE(entries.at(1).startsWith(QStringLiteral("libbrokenplugin.so: Reason: ")))
        << entries.at(1).toStdString();
    EXPECT_TRUE(entries.at(1).contains(broken)) << "the loader names the file";
    // A library that loads but lacks the entry point keeps its one line.
    EXPECT_EQ(entries.at(2), QStringLiteral("libnosymbolplugin.so: Unable to load plugin"));
    EXPECT_EQ(capture.categories(), (QStringList {"Core", "Core", "Core"}));
    EXPECT_EQ(manager.libraryCount(), 0);
}

TEST_F(CorePluginManagerTest, AdditionsAreRefusedWhileLoaded)
{
    // A failed init is logged but does not remove the plug-in: plugin("A") still finds it after
    // loading.
    auto *a = new QTestRecordingPlugin("A", /*initResult=*/false);
    EXPECT_FALSE(manager.addPlugin(nullptr));
    EXPECT_TRUE(manager.addPlugin(a));
    // On the stack because a refused plug-in stays with the caller; the same holds for late below.
    QTestRecordingPlugin second("A");
    EXPECT_FALSE(manager.addPlugin(&second)) << "taken name";
    // Each refusal says why.
    ASSERT_EQ(capture.entries().size(), 2);
    EXPECT_TRUE(capture.entries().at(0).startsWith("Check failed: plugin (corepluginmanager.cpp:"))
        << capture.entries().at(0).toStdString();
    EXPECT_EQ(capture.entries().at(1), "A: Can't add plugin: the name is taken");
    EXPECT_EQ(capture.categories(), (QStringList {"Core", "Core"}));
    capture.clear();
    MutePlugin mute("Mute"); // not answering IfPlugin, it is neither exited nor deleted
    ASSERT_TRUE(manager.addPlugin("Mute", &mute));

    manager.loadPlugins(QString()); // no folder: no file looked at
    EXPECT_EQ(lines(capture.entries()),
        lines(QStringList(
            {"A: Plugin could not be initialized", "Mute: IfPlugin interface not found"})));
    QTestRecordingPlugin late("Late");
    EXPECT_FALSE(manager.addPlugin(&late));
    EXPECT_TRUE(capture.entries().last().startsWith("Check failed: !m_loading ("))
        << capture.entries().last().toStdString();
    EXPECT_EQ(manager.plugin("A"), a);
    EXPECT_EQ(manager.plugin("B"), nullptr);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(manager.queryPlugin("B", IfPlugin::kId, &out));
    EXPECT_EQ(out, reinterpret_cast<void *>(1));
    EXPECT_TRUE(manager.queryPlugin("A", IfPlugin::kId, &out));
    EXPECT_EQ(out, static_cast<IfPlugin *>(a));

    // Also needed before mute leaves scope, as the manager would otherwise keep a pointer to it.
    manager.unloadPlugins();
    // Accepted this time, so it must come from new; the fixture's destructor unloads it.
    auto *again = new QTestRecordingPlugin("Late");
    EXPECT_TRUE(manager.addPlugin(again)) << "open again after unload";
}

// A library that another user could have replaced must not run in the process.
TEST_F(CorePluginManagerTest, LibrariesWritableByOthersAreNotLoaded)
{
    const QString groupWritable = install("libvalidaplugin.so");
    // Each file gets one extra bit on top of what install set, so group and others are tested
    // apart.
    QFile::setPermissions(groupWritable, QFile::permissions(groupWritable) | QFile::WriteGroup);
    const QString worldWritable = install("libvalidbplugin.so");
    QFile::setPermissions(worldWritable, QFile::permissions(worldWritable) | QFile::WriteOther);
    manager.loadPlugins(pluginDir.path());
    const QString refused
        = "Plugin not loaded: the file or its folder is writable by group or others";
    EXPECT_EQ(lines(capture.entries()),
        lines(QStringList({"libvalidaplugin.so: " + refused, "libvalidbplugin.so: " + refused})));
    EXPECT_EQ(manager.libraryCount(), 0);
    manager.unloadPlugins();

    // A safe file in a folder that others may write is refused as well.
    QFile::setPermissions(groupWritable, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QFile::remove(worldWritable);
    // The file now passes by itself; write access for others on the folder is what leads to the
    // refusal, because whoever may write there can swap the file.
    QFile::setPermissions(pluginDir.path(),
        QFile::permissions(pluginDir.path()) | QFile::WriteOther | QFile::ExeOther
            | QFile::ReadOther);
    capture.clear();
    manager.loadPlugins(pluginDir.path());
    EXPECT_EQ(lines(capture.entries()), lines(QStringList({"libvalidaplugin.so: " + refused})));
    EXPECT_TRUE(manager.pluginNames().isEmpty());
}
