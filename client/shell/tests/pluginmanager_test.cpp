/*
 * Tests how the plug-in manager registers objects by name, loads libraries from a folder and
 * unloads them, with real shared libraries copied into a temporary folder. The fixture gives the
 * manager to the fake shell, and the shell is passed to loadPlugins, so that a plug-in can reach
 * the manager while it initializes. Built-in plug-ins note their calls in the fixture's list and
 * the manager notes its results in the recording log; the tests compare these with the registry.
 * Built-ins are added before the folder is loaded, as their log lines are expected first.
 */
#include "tests/support/client/shell/fakeshell.h"
#include "tests/support/client/shell/recordinglog.h"

#include "client/shell/apploginterface.h"
#include "client/shell/pluginmanager.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using tolmarc::test::RecordingLog;

// A built-in plug-in; records its calls in a list the test owns.
class Builtin : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    // The list is borrowed and has to outlive the object, as even the destructor appends to it.
    Builtin(const QString &name, QStringList *calls, bool initializes = true)
        : m_calls(calls)
        , m_initializes(initializes)
    {
        setObjectName(name);
    }
    ~Builtin() override { m_calls->append("deleted " + objectName()); }
    bool initialize(const QString &path, KivInterface *shell) override
    {
        // Only the last part of the path is noted, so the expected line does not depend on where
        // the temporary folder lies.
        m_calls->append("initialize " + objectName() + " " + QDir(path).dirName());
        return shell && m_initializes;
    }
    void unregister() override { m_calls->append("unregister " + objectName()); }

private:
    QStringList *m_calls;
    bool m_initializes;
};

class PluginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_shell.logService = &m_log;
        m_shell.pluginService = &m_manager;
    }
    // Copies the test libraries into the plug-in folder with some neighbours
    // that must not load.
    void fillFolder()
    {
        // The definition names the folder that holds the built test libraries. Working on copies
        // lets the tests change modes and add files without touching the build.
        const QDir built(TOLMARC_SHELL_TEST_PLUGIN_DIR);
        for (const QString &file : built.entryList({"*plugin*.so"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(built.filePath(file), m_folder.filePath(file)));
        // The link points to a library that loads, so it is being a link that must keep it out.
        const QString alpha = m_folder.filePath("libshelltest_alphaplugin.so");
        ASSERT_TRUE(QFile::link(alpha, m_folder.filePath("libshelltest_zlinkplugin.so")));
        ASSERT_TRUE(QFile::copy(alpha, m_folder.filePath("libshelltest_writableplugin.so")));
        // 0775 sets the write bit for the group, which is enough for the manager to refuse the
        // copy of a library it otherwise loads.
        ASSERT_EQ(
            ::chmod(QFile::encodeName(m_folder.filePath("libshelltest_writableplugin.so")), 0775),
            0);
        QFile text(m_folder.filePath("readme-plugin.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a library\n");
    }

    QTemporaryDir m_folder;
    RecordingLog m_log {true};
    // Takes the log in its constructor, which is why m_log is declared first.
    QPluginManager m_manager {m_log};
    FakeShell m_shell;
    QStringList m_calls;
};

TEST_F(PluginManagerTest, RegistrationRefusalsAndLookups)
{
    auto *named = new QObject;
    named->setObjectName("QuickAccessManager");
    EXPECT_TRUE(m_manager.add(named));
    EXPECT_EQ(named->parent(), &m_manager);
    // The new objects here are children of named. A refused registration leaves them there, and
    // they are deleted together with it.
    EXPECT_FALSE(m_manager.registerObject("QuickAccessManager", new QObject(named)));
    EXPECT_FALSE(m_manager.registerObject("Other", nullptr));
    EXPECT_FALSE(m_manager.registerObject("", new QObject(named)));
    auto *unnamed = new QObject(named);
    EXPECT_FALSE(m_manager.add(unnamed));
    EXPECT_EQ(m_manager.object("QuickAccessManager"), named);
    EXPECT_FALSE(m_manager.isRegistered("never"));
    EXPECT_EQ(m_manager.object("never"), nullptr);

    auto *gone = new QObject;
    ASSERT_TRUE(m_manager.registerObject("Gone", gone));
    delete gone; // deleted behind the manager's back: the name stays, null
    EXPECT_FALSE(m_manager.isRegistered("Gone"));
    EXPECT_EQ(m_manager.object("Gone"), nullptr);
    EXPECT_TRUE(m_manager.remove("Gone"));
    EXPECT_FALSE(m_manager.remove("Gone"));

    // remove unregisters a plug-in before deleting it.
    ASSERT_TRUE(m_manager.add(new Builtin("Users", &m_calls)));
    EXPECT_TRUE(m_manager.remove("Users"));
    EXPECT_EQ(m_calls, QStringList({"unregister Users", "deleted Users"}));

    bool found = false;
    QMetaObject::invokeMethod(&m_manager, "isRegistered", Q_RETURN_ARG(bool, found),
        Q_ARG(QString, "QuickAccessManager"));
    EXPECT_TRUE(found);
    EXPECT_TRUE(m_manager.qt_metacast("com.varnholt.Kiv.PluginManagerInterface/1.0"));
}

TEST_F(PluginManagerTest, LoadsTheFolderSafelyAndUnloadsInOrder)
{
    fillFolder();
    auto *quickAccess = new QObject;
    quickAccess->setObjectName("QuickAccessManager");
    m_manager.add(quickAccess);
    m_manager.add(new Builtin("Users", &m_calls));
    m_manager.add(new Builtin("Archive", &m_calls, false));

    m_manager.loadPlugins(m_folder.path(), &m_shell);

    const QString folderName = QDir(m_folder.path()).dirName();
    EXPECT_TRUE(m_calls.contains("initialize Users " + folderName));
    // The three built-ins are compared as a set, which leaves their order among each other open;
    // only the block as a whole must come before the folder.
    const QStringList builtinLines = m_log.lines.mid(0, 3);
    EXPECT_EQ(QSet<QString>(builtinLines.begin(), builtinLines.end()),
        QSet<QString>({"Plugin was successfully loaded | QuickAccessManager",
            "Plugin was successfully loaded | Users", "Unable to initialize plugin | Archive"}));
    // The folder in file-name order; the link and the text file leave no line.
    // A library that does not load is followed by the loader's reason.
    const int reasonAt
        = m_log.lines.indexOf("Unable to load plugin | libshelltest_noinstanceplugin.so") + 1;
    // indexOf gives -1 when the line is missing, so reasonAt would be 0 and the lookup below would
    // take an unrelated line.
    ASSERT_GT(reasonAt, 0);
    const QString noInstanceReason = m_log.lines.value(reasonAt);
    EXPECT_TRUE(noInstanceReason.startsWith("Reason: ")) << qPrintable(noInstanceReason);
    EXPECT_TRUE(noInstanceReason.endsWith(" | libshelltest_noinstanceplugin.so"));
    // Longer than the same line with nothing in between, so the loader did give a reason.
    EXPECT_GT(
        noInstanceReason.size(), QString("Reason:  | libshelltest_noinstanceplugin.so").size());
    // Eight libraries give nine lines, as the one without an instance has two. The second Dup and
    // the library named Users are refused because their names are taken by then.
    EXPECT_EQ(m_log.lines.mid(3),
        QStringList({
            "Plugin was successfully loaded | Alpha",
            "Plugin was successfully loaded | Dup",
            "Unable to add plugin | Dup",
            "Unable to initialize plugin | Failing",
            "Unable to load plugin | libshelltest_noinstanceplugin.so",
            noInstanceReason,
            "Plugin was successfully loaded | Plain",
            "Unable to add plugin | Users",
            "Unable to load plugin: writable by group or others | libshelltest_writableplugin.so",
        }));

    EXPECT_TRUE(m_manager.isRegistered("Archive")); // a failed built-in stays
    EXPECT_TRUE(m_manager.isRegistered("Plain")); // not a plug-in: a named object
    EXPECT_FALSE(m_manager.isRegistered("Failing"));
    // What the failed plug-in registered went with its unregister, and its
    // library is still loaded.
    EXPECT_FALSE(m_manager.isRegistered("FailingFactory"));
    // A new loader on the same path reports whether the process holds the library, whoever loaded
    // it.
    EXPECT_TRUE(QPluginLoader(m_folder.filePath("libshelltest_failingplugin.so")).isLoaded());
    QObject *dup = m_manager.object("Dup");
    ASSERT_NE(dup, nullptr);
    // In the order of loading; the built-ins and the failed plug-in are left out, the plain object
    // is in.
    EXPECT_EQ(m_manager.loadedPlugins(),
        (QList<QObject *> {m_manager.object("Alpha"), dup, m_manager.object("Plain")}));

    QPointer<QObject> alpha = m_manager.object("Alpha");
    m_log.lines.clear();
    m_calls.clear();
    m_manager.unloadPlugins();
    EXPECT_TRUE(alpha.isNull());
    EXPECT_TRUE(m_manager.names().isEmpty());
    // Asserted because the set below starts at the third line.
    ASSERT_EQ(m_log.lines.size(), 4);
    // Folder plug-ins last loaded first (Plain is no plug-in: no line), then
    // the built-ins; the named object goes without a line.
    EXPECT_EQ(m_log.lines.mid(0, 2), QStringList({"Plugin exited | Dup", "Plugin exited | Alpha"}));
    EXPECT_EQ(QSet<QString>(m_log.lines.begin() + 2, m_log.lines.end()),
        QSet<QString>({"Plugin exited | Users", "Plugin exited | Archive"}));
    EXPECT_EQ(m_calls.count("unregister Users"), 1);
    EXPECT_EQ(m_calls.count("deleted Archive"), 1);
}

TEST_F(PluginManagerTest, FolderWritableByOthersLoadsNothing)
{
    fillFolder();
    // The folder's mode counts for all the libraries in it, whatever their own modes are.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()), 0777), 0);
    m_manager.loadPlugins(m_folder.path(), &m_shell);
    EXPECT_TRUE(m_manager.names().isEmpty());
    EXPECT_TRUE(
        m_log.lines.contains("Unable to load plugin: its folder is writable by group or others | "
                             "libshelltest_alphaplugin.so"));
    EXPECT_FALSE(QPluginLoader(m_folder.filePath("libshelltest_alphaplugin.so")).isLoaded());

    EXPECT_EQ(m_log.lines.count(), 8); // one line per library; none for the link and the text

    // A second manager on the same log, so a line it wrote would raise the count above 8.
    QPluginManager empty(m_log);
    empty.loadPlugins(m_folder.path() + "/missing", &m_shell);
    empty.loadPlugins(QString(), &m_shell);
    EXPECT_EQ(m_log.lines.count(), 8); // the missing and the empty folder add nothing
}

} // namespace

#include "pluginmanager_test.moc"
