// The server core in this process: its start and stop order as the log shows
// it, the message groups a plug-in finds when it is initialised, and what the
// core leaves running between start and stop.

#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "dvrcontroller/dvrcontroller.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "server/base/crashhandler.h"
#include "server/core/servercore.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using tolmarc::test::waitFor;

namespace {

// Gives each test an application folder of its own, with the probe plug-in already in it, and a
// temporary folder for the crash handler. googletest builds a new fixture object for every test,
// so no plug-in file or crash folder passes from one test to the next. The tests create the core
// as a local variable, so it is destroyed before the folders held here.
struct ServerCore : ::testing::Test
{
    // A failed ASSERT in here makes googletest skip the test body, so no core starts without the
    // probe, whose lines the log test expects.
    void SetUp() override
    {
        // The probe plug-in sits where a program's plug-ins sit.
        const QString plugins = fixture.applicationPath() + "/coreplugins";
        // QFile::copy does not create folders, so the path has to exist first.
        ASSERT_TRUE(QDir().mkpath(plugins));
        // The copy fails if the target already exists, which is why the application folder must be
        // new for each test. The file name given here is the one the expected log shows as
        // "probeplugin.so".
        ASSERT_TRUE(QFile::copy(TOLMARC_PROBE_PLUGIN, plugins + "/probeplugin.so"));
    }

    // Builds the three parts of the setup from the fixture's paths: application folder, arguments,
    // crash folder. It changes nothing, so a test may call it at any time and get folders that
    // match the paths it checks later.
    QServerCoreSetup setup() const
    {
        // Every listener on a free port of the loopback address.
        return {fixture.applicationPath(),
            fixture.arguments({"-tolmarc.port", "0", "-tolmarc.interface", "127.0.0.1",
                "-tolmarc.localPort", "0", "-tolmarc.proxyPort", "0", "-dvrEvents.port", "0",
                "-dvrEvents.interface", "127.0.0.1"}),
            crash.path() + "/Tolmarc"};
    }

    tolmarc::test::AppFixture fixture;
    // Removed with its content when the fixture goes. Only this parent folder is created here: the
    // "Tolmarc" folder inside it is left to the core, and the crash handler test checks that it
    // appears.
    QTemporaryDir crash;
};

} // namespace

// Runs one complete start and stop and compares the whole log, so an added, missing or moved line
// fails it. The probe logs its findings from its init, before the core reports it as loaded;
// "=yes" for all five names therefore shows that the message groups were registered by then.
TEST_F(ServerCore, StartsAndStopsInOrderWithTheGroupsRegisteredBeforeAnyPluginInitialises)
{
    QServerCore core;
    core.start(false, setup());
    // Ends the test here if the start failed, since the log comparison below would then only
    // repeat that in a long list of differences.
    ASSERT_NE(core.app(), nullptr);
    core.stop();
    EXPECT_EQ(core.app(), nullptr);
    EXPECT_EQ(core.controller(), nullptr);

    // The listeners take free ports: their numbers read as "N".
    QStringList texts = fixture.logTexts();
    texts.replaceInStrings(QRegularExpression("port:? \\d+"), "port N");
    // The proxy takes a free port too, which is rarely the command port plus
    // one: the line that says so is the command server's own test's.
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                    [](const QString &text) {
                        // Matches by the beginning only, so the line is dropped whatever port it
                        // names, and the test passes with or without it.
                        return text.startsWith(
                            QStringLiteral("CmdServer: The message proxy listens on port"));
                    }),
        texts.end());
    // The door controllers' client starts and stops on the door thread, so its
    // lines fall between the others wherever that thread gets to them.
    const QStringList doorLines = texts.filter(QRegularExpression("^OnvifDoorController: "));
    // The filtered list is a copy, so removing from texts does not disturb the loop. Each pass
    // removes one equal entry; a line logged twice is also in the copy twice, and both go.
    for (const QString &line : doorLines)
        texts.removeOne(line);
    // Filtering keeps the order, so this still checks that the client starts before it stops, and
    // that it logs nothing else; only the position among the other lines is left open.
    EXPECT_EQ(doorLines,
        (QStringList {"OnvifDoorController: Starting HTTP client...",
            "OnvifDoorController: HTTP client stopped"}));
    // Plug-ins exit and are deleted in the reverse of the order they were initialised in: the
    // database comes first and goes last, and the probe, initialised last, goes first. A new
    // built-in plug-in therefore needs four lines here: loaded, exiting, exited and deleting.
    // Neighbouring literals without a comma join into one entry, as in the probe's line, so a
    // forgotten comma merges two expected lines.
    EXPECT_EQ(texts,
        (QStringList {"----------------------", " Core app initialized", "----------------------",
            "Media backend : Default", "> Init application", "> Starting core app ...",
            "Settings path: \"" + fixture.settingsPath() + "\"", "> Codecs init", "> Plugins init",
            "probeplugin.so: Plugin was successfully loaded",
            "Database: Plugin was successfully loaded", "Template: Plugin was successfully loaded",
            "VirtualOutputs: Plugin was successfully loaded",
            "scheduler.tolmarc: Plugin was successfully loaded",
            "SmtpClient: Plugin was successfully loaded",
            "HttpServer: Plugin was successfully loaded",
            "BolidServer: Plugin was successfully loaded",
            "PosImages: Plugin was successfully loaded",
            "DoorManager: Plugin was successfully loaded",
            "Persons: Plugin was successfully loaded", "Reports: Plugin was successfully loaded",
            "TmSrver: Plugin was successfully loaded",
            "UserManager: Plugin was successfully loaded",
            "DvrManager: Plugin was successfully loaded",
            "DvrController: Plugin was successfully loaded",
            "DvrEvents: Plugin was successfully loaded",
            "ServerCoreProbe: PosEventNotify=yes VcaQuery=yes SerialGetPortList=yes "
            "LprQuery=yes PelkCreatePtzPanoramaMsg=yes",
            "ServerCoreProbe: Plugin was successfully loaded", "> Objects init",
            "> Io manager init", "> Network start", "CmdServer: Network plugin was initialized",
            "ConfigCmdServer: Network plugin was initialized",
            "DvrEventsServer: Network plugin was initialized",
            "NetworkCmdDispatcherPlugin: Network plugin was initialized", "> Plugins start",
            "Smtp: Starting SMTP thread ...", "> Objects start", "> Core app started.", "> load",
            // The embedded database by default, in the settings folder.
            "Database: Initializing database ...",
            "Database: No sqllocaldb instance or memory limit to prepare: SQLite database",
            "Database: Database open:" + fixture.settingsPath() + "/tolmarcDatabase host: user:",
            "Database: Starting database plugins", "Smtp: Configuration changed.",
            "NetworkPlugins: Connecting network plugins...",
            "CmdServer: Listening on port N interface: 127.0.0.1",
            "Proxy: Listening on port N interface: 127.0.0.1",
            "ConfigCmdServer: Listening on port N interface: 127.0.0.1",
            "ConfigCmdServer: No local configuration password is set: any password logs in as "
            "\"localConfiguration\" from this machine",
            "DvrEventsServer: Warning: no event password is set; events on port N are taken only "
            "from the address stored for each recorder. Set an event password to take them from "
            "any address.",
            "DvrEventsServer: Listening on port N interface: 127.0.0.1",
            "NetworkPlugins: Network plugins connected sucessfully.",
            "Tolmarc: Every listener is listening", "Tolmarc: Service started",
            "Tolmarc: Service stopped", "> save",
            "NetworkPlugins: Disconnecting network plugins ...",
            "DvrEventsServer: Closing server on port N interface: 127.0.0.1",
            "ConfigCmdServer: Closing server on port N interface 127.0.0.1",
            "CmdServer: Closing server on port N interface 127.0.0.1", "Proxy: Stopped",
            "NetworkPlugins: Network plugins disconnected sucessfully.",
            "Database: Exiting database ...", "Database: Stopping database plugins",
            "> Exit application", "> Stopping core app ...", "> Objects stop", "> Plugins stop",
            "Smtp: Stopping SMTP thread ...", "> Threads stop", "> Network exit",
            "CmdServer: Network plugin exited", "ConfigCmdServer: Network plugin exited",
            "DvrEventsServer: Network plugin exited",
            "NetworkCmdDispatcherPlugin: Network plugin exited", "> Io manager exit",
            "> Objects exit", "> Plugins exit", "ServerCoreProbe: Plugin exiting",
            "ServerCoreProbe: Plugin exited", "DvrEvents: Plugin exiting",
            "DvrEvents: Plugin exited", "DvrController: Plugin exiting",
            "DvrController: Plugin exited", "DvrManager: Plugin exiting",
            "DvrManager: Plugin exited", "UserManager: Plugin exiting",
            "UserManager: Plugin exited", "TmSrver: Plugin exiting", "TmSrver: Plugin exited",
            "Reports: Plugin exiting", "Reports: Plugin exited", "Persons: Plugin exiting",
            "Persons: Plugin exited", "DoorManager: Plugin exiting", "DoorManager: Plugin exited",
            "PosImages: Plugin exiting", "PosImages: Plugin exited", "BolidServer: Plugin exiting",
            "BolidServer: Plugin exited", "HttpServer: Plugin exiting", "HttpServer: Plugin exited",
            "SmtpClient: Plugin exiting", "SmtpClient: Plugin exited",
            "scheduler.tolmarc: Plugin exiting", "scheduler.tolmarc: Plugin exited",
            "VirtualOutputs: Plugin exiting", "VirtualOutputs: Plugin exited",
            "Template: Plugin exiting", "Template: Plugin exited", "Database: Plugin exiting",
            "Database: Plugin exited", "ServerCoreProbe: Deleting plugin",
            "DvrEvents: Deleting plugin", "DvrController: Deleting plugin",
            "DvrManager: Deleting plugin", "UserManager: Deleting plugin",
            "TmSrver: Deleting plugin", "Reports: Deleting plugin", "Persons: Deleting plugin",
            "DoorManager: Deleting plugin", "PosImages: Deleting plugin",
            "BolidServer: Deleting plugin", "HttpServer: Deleting plugin",
            "SmtpClient: Deleting plugin", "scheduler.tolmarc: Deleting plugin",
            "VirtualOutputs: Deleting plugin", "Template: Deleting plugin",
            "Database: Deleting plugin",
            fixture.applicationPath() + "/coreplugins/probeplugin.so: Unloading plugin",
            "> Codecs exit", "Core app stopped ...", "-----------------", " Core app exited",
            "-----------------"}));
}

// The crash handler is installed once per process: a process of its own
// shows that the core installs it first, in the crash folder of its setup,
// whichever tests ran before in this program.
TEST_F(ServerCore, InstallsTheCrashHandlerInTheCrashFolderWhichBecomesTheWorkingFolder)
{
    // In this style the child process starts the test program again and runs just this test,
    // instead of continuing from a fork of a process that may have threads. It passes through
    // SetUp itself, so the folder below is the child's own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = crash.path() + "/Tolmarc";
    // The child reports through its exit code: 0 only if all three checks hold while the core
    // runs, so they come before the stop. Canonical paths are compared because the temporary
    // folder may be reached through a symbolic link; they are empty for a missing folder, which
    // the isDir check rules out. _Exit runs no destructors, hence the explicit stop. A comma
    // outside parentheses in this block would split the macro's arguments.
    EXPECT_EXIT(
        {
            QServerCore core;
            core.start(false, setup());
            const bool installed = QFileInfo(folder).isDir()
                && crashReportPath().startsWith(folder + "/")
                && QFileInfo(QDir::currentPath()).canonicalFilePath()
                    == QFileInfo(folder).canonicalFilePath();
            core.stop();
            std::_Exit(installed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The connection is checked directly after start, so it must be up when start returns. The proxies
// and the controller may follow later and are waited for.
TEST_F(ServerCore, WhileRunningTheCoreIsLoggedInAndTheControllerFollowsTheServersOwnRecorders)
{
    QServerCore core;
    core.start(false, setup());
    ASSERT_NE(core.controller(), nullptr);
    IfConnectionManager *connection = core.app()->connectionManager();
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(connection->name(), "Tolmarc");
    EXPECT_EQ(connection->login(), "");

    // The database plug-ins joined the embedded database and serve their objects.
    for (const char *path : {"object.users.manager..tolmarc", "object.persons..tolmarc"}) {
        // The holder lives for one pass of the loop, so no proxy is still held here when the core
        // stops.
        QIfHolder<IfObjectProxy> served
            = core.app()->objectManager()->object<IfObjectProxy>(QString::fromLatin1(path));
        // Has to be an ASSERT, as the next line uses the proxy; the path in the message tells
        // which of the two failed.
        ASSERT_TRUE(served) << path;
        EXPECT_TRUE(waitFor([&] { return served->isAttached(); })) << path;
    }

    // The recorder store of this server serves "object.dvrs..tolmarc": the
    // controller follows it and mirrors its tree, which holds the root group.
    EXPECT_TRUE(waitFor([&] { return core.controller()->isConnected(); }));
    // Waited for separately, because a connected controller need not have its tree yet. On failure
    // the message shows the tree as it is then.
    EXPECT_TRUE(waitFor([&] { return core.controller()->dvrTree().contains("group.root"); }))
        << qPrintable(core.controller()->dvrTree());

    // Stopped explicitly rather than by leaving the scope, so that the cleared application pointer
    // can be checked.
    core.stop();
    EXPECT_EQ(core.app(), nullptr);
}
