// The program entry: in process with a plug-in folder, and the program
// TolmarcConfig itself on the offscreen platform.

#include "client/archive/emapitem.h"
#include "client/archive/emapscene.h"
#include "client/program/kiventry.h"
#include "client/shell/consoleservices.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/shell/offscreen.h"
#include "tests/support/closedport.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QApplication>
#include <QBitArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kBuiltins {"VirtualOutputs", "Pelk", "PelkBackup", "DatabaseManager", "Users",
    "Dvrs", "Pos", "DvrEvents", "Vca", "Smtp", "Http", "Archive", "Bolid", "Serial", "Reports",
    "TolmarcClient", "Tolmarc", "DoorControl", "Persons"};
// Without a backup manager the backup plug-in does not initialize.
const QStringList kLoadedBuiltins = [] {
    QStringList names = kBuiltins;
    names.removeAll("PelkBackup");
    return names;
}();
const QStringList kNamedObjects {"QuickAccessManager", "ShortcutsKeyboard"};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList withText(const QStringList &names, const QString &text)
{
    QStringList lines;
    for (const QString &name : names)
        lines.append(name + ": " + text);
    return lines;
}

// Splits the log at the shell's lines: what comes before the settings line
// of the shell, the plug-in lines with the given text, and the rest.
struct ShellLog
{
    QStringList before;
    QStringList services;
    QString settingsLine;
    QStringList loaded;
    QStringList failed;
    QStringList initializing; // a plug-in's own lines before its loaded line
    // Between the start and the shutdown: the window's login.
    QStringList running;
    QStringList exited;
    QStringList after;
};

ShellLog splitLog(const QStringList &log)
{
    ShellLog parts;
    int i = log.indexOf("> Core app started.") + 1;
    parts.before = log.mid(0, i);
    // The shell's services that start before it logs its settings path (the
    // archive service) may log first.
    while (i < log.size() && !log.at(i).startsWith("Settings path: "))
        parts.services.append(log.at(i++));
    if (i < log.size())
        parts.settingsLine = log.at(i++);
    // A built-in whose feature needs a part that is not there (the backup
    // plug-in without its backup manager) fails among them. A plug-in may log
    // lines of its own while it initializes, just before its loaded line.
    const auto initializing = [&log](int at) {
        const int colon = log.at(at).indexOf(": ");
        if (colon <= 0)
            return false;
        const QString source = log.at(at).left(colon + 2);
        for (int k = at + 1; k < log.size() && log.at(k).startsWith(source); ++k) {
            if (log.at(k) == source + "Plugin was successfully loaded")
                return true;
        }
        return false;
    };
    while (i < log.size()
        && (log.at(i).endsWith(": Plugin was successfully loaded")
            || log.at(i).endsWith(": Unable to initialize plugin") || initializing(i))) {
        if (log.at(i).endsWith(": Unable to initialize plugin"))
            parts.failed.append(log.at(i++));
        else if (log.at(i).endsWith(": Plugin was successfully loaded"))
            parts.loaded.append(log.at(i++));
        else
            parts.initializing.append(log.at(i++));
    }
    while (i < log.size() && !log.at(i).endsWith(": Plugin exited")
        && log.at(i) != "> Exit application")
        parts.running.append(log.at(i++));
    while (i < log.size() && log.at(i).endsWith(": Plugin exited"))
        parts.exited.append(log.at(i++));
    parts.after = log.mid(i);
    return parts;
}

const QStringList kCoreStart {"----------------------", " Core app initialized",
    "----------------------", "Media backend : Default", "> Init application",
    "> Starting core app ..."};

void copyPlugin(const QString &from, const QString &folder)
{
    const QString to = folder + "/" + QFileInfo(from).fileName();
    ASSERT_TRUE(QFile::copy(from, to));
    ASSERT_EQ(::chmod(QFile::encodeName(to).constData(), 0644), 0);
}

} // namespace

TEST(KivEntry, StartupConstants)
{
    const QString name = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const bool quit = application->quitOnLastWindowClosed();
    application->setQuitOnLastWindowClosed(false);

    applyKivStartupConstants(*application);

    EXPECT_EQ(QCoreApplication::applicationName(), "TolmarcConfig");
    EXPECT_EQ(QCoreApplication::organizationName(), "Varnholtsystems");
    EXPECT_TRUE(application->quitOnLastWindowClosed());
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationName(organization);
    application->setQuitOnLastWindowClosed(quit);
}

TEST(KivEntry, BuildsEverythingLoadsTheFolderKeepsItsDeviceOnlineAndShutsDownInOrder)
{
    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    const QString pluginFolder = appDir.path() + "/kivplugins";
    ASSERT_TRUE(QDir().mkpath(pluginFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(pluginFolder).constData(), 0755), 0);
    // Two good plug-ins, loaded by file name: Alpha, then Dup.
    copyPlugin(TOLMARC_TEST_GOOD_PLUGIN, pluginFolder);
    copyPlugin(QFileInfo(TOLMARC_TEST_GOOD_PLUGIN).absolutePath() + "/libshelltest_dupaplugin.so",
        pluginFolder);
    const QStringList arguments {
        "TolmarcConfig", "-log_path", logDir.path(), "-settings_path", settingsDir.path()};
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);

    {
        QKivProgram program(*application, appDir.path(), arguments);
        EXPECT_EQ(sorted(program.shell().plugins()->names()),
            sorted(kBuiltins + kNamedObjects + QStringList {"Alpha", "Dup"}));
        IfDeviceInfo *device = program.clientDevice();
        ASSERT_NE(device, nullptr);
        // The console's own device lists its local pages.
        EXPECT_TRUE(device->isActive());
        EXPECT_EQ(device->name(), "KIV Client");
        const QString description = device->writeXml();
        for (const char *page : {"ShortcutConfigView", "GeneralConfigView", "SchedulerConfigView",
                 "ArchiveStorageView", "PosConfigView"})
            EXPECT_TRUE(description.contains(page)) << page;
    }

    const ShellLog log = splitLog(tolmarc::test::logFileTexts(logDir.path()));
    EXPECT_EQ(log.settingsLine, "Settings path: \"" + settingsDir.path() + "\"");
    // Built-ins and named objects first (in the registry's order), then the folder.
    ASSERT_EQ(log.loaded.size(), 22) << qPrintable(log.loaded.join('\n'));
    EXPECT_EQ(sorted(log.loaded.mid(0, 20)),
        sorted(withText(kLoadedBuiltins + kNamedObjects, "Plugin was successfully loaded")));
    EXPECT_EQ(log.loaded.mid(20), withText({"Alpha", "Dup"}, "Plugin was successfully loaded"));
    EXPECT_EQ(log.failed, QStringList({"PelkBackup: Unable to initialize plugin"}));
    // Folder plug-ins last loaded first, then the built-ins.
    ASSERT_EQ(log.exited.size(), 21) << qPrintable(log.exited.join('\n'));
    EXPECT_EQ(log.exited.mid(0, 2), withText({"Dup", "Alpha"}, "Plugin exited"));
    EXPECT_EQ(sorted(log.exited.mid(2)), sorted(withText(kBuiltins, "Plugin exited")));
    ASSERT_FALSE(log.after.isEmpty());
    EXPECT_EQ(log.after.first(), "> Exit application");
    EXPECT_EQ(log.after.last(), "-----------------");
}

TEST(KivEntry, WithTheEmapOptionTheEmapsComeAndChannelItemsShowTheirLiveActions)
{
    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    QKivProgram program(*application, appDir.path(),
        {"TolmarcConfig", "-log_path", logDir.path(), "-settings_path", settingsDir.path(),
            "-kiv.emap", "1"});
    QKiv &shell = program.shell();
    ASSERT_NE(shell.emaps(), nullptr);
    EXPECT_TRUE(shell.views()->contains("emap"));
    EXPECT_TRUE(shell.views()->contains("EmapManagerView"));
    EXPECT_TRUE(shell.actions()->contains("emap"));

    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(shell.app()->deviceManager()->device("dvr1", device.slot()));
    device->setMask("video", QBitArray(1, true), 1, -1);
    device->setChannelName("video", 0, "Gate");
    QEmapScene scene(*QConsoleServices::resolve(&shell), nullptr, "emap.test", nullptr);
    scene.addEmapItem("video..live..0..dvr1..0", QPointF(0, 0), 0, 50, 200);
    QGraphicsEmapItem *item = scene.emapItems().value(0);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->action(), nullptr);
    std::unique_ptr<QAction> live(
        shell.actionManager()->createAction(nullptr, "video..live..0..dvr1..0", {}));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(item->action()->text(), live->text());
    EXPECT_FALSE(item->action()->text().isEmpty());
    EXPECT_FALSE(item->action()->icon().isNull());
}

TEST(KivEntry, TheProgramMeetsAClosedLocalPortShowsNoWindowAndStopsInOrderReturningOne)
{
    QTemporaryDir folders;
    const QString logPath = folders.filePath("log");
    const QString settingsPath = folders.filePath("settings");
    // The program runs from a folder of its own, whose plug-in folder holds
    // the driver that answers the failed login's box.
    QTemporaryDir appDir(QFileInfo(TOLMARC_CONFIG_PROGRAM).path() + "/entry-test-XXXXXX");
    const QString program = appDir.filePath("TolmarcConfig");
    // A hard link: the program's folder is where the link is.
    if (::link(TOLMARC_CONFIG_PROGRAM, QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(TOLMARC_CONFIG_PROGRAM, program));
    ASSERT_TRUE(QDir(appDir.path()).mkpath("kivplugins"));
    copyPlugin(TOLMARC_TEST_DRIVER_PLUGIN, appDir.filePath("kivplugins"));
    {
        QFile script(folders.filePath("script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("box Ok\n");
    }
    const tolmarc::test::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    // The program runs under the sanitizers of the test build: it gets the
    // suppression of Qt's offscreen leak that the test programs carry, and
    // records allocation stacks with their fast unwinder.
    const QString suppressions = folders.filePath("lsan.supp");
    {
        QFile file(suppressions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tolmarc::test::offscreenLeakSuppressions());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0");
    environment.insert("TOLMARC_TEST_DRIVER_SCRIPT", folders.filePath("script"));
    environment.insert("TOLMARC_TEST_DRIVER_RECORD", folders.filePath("record"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A loaded machine may take longer for the refused login than the moment
    // after which the connecting screen (a window) shows.
    process.start(program,
        {"-settings_path", settingsPath, "-log_path", logPath, "-serverManager.localPort",
            QString::number(closed.port()), "-serverManager.showConnectingAfterMs", "3600000"});
    ASSERT_TRUE(process.waitForFinished(240000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);

    const ShellLog log = splitLog(tolmarc::test::logFileTexts(logPath));
    ASSERT_GE(log.before.size(), kCoreStart.size());
    EXPECT_EQ(log.before.mid(0, kCoreStart.size()), kCoreStart);
    for (const char *plugin : {"DvrController", "TolmarcConnection", "scheduler.kiv"})
        EXPECT_TRUE(log.before.contains(QString(plugin) + ": Plugin was successfully loaded"))
            << plugin;
    EXPECT_EQ(log.settingsLine, "Settings path: \"" + settingsPath + "\"");
    EXPECT_EQ(sorted(log.loaded),
        sorted(withText(kLoadedBuiltins + kNamedObjects + QStringList {"PromptDriver"},
            "Plugin was successfully loaded")));
    EXPECT_EQ(log.failed, QStringList({"PelkBackup: Unable to initialize plugin"}));
    EXPECT_EQ(sorted(log.exited),
        sorted(withText(kBuiltins + QStringList {"PromptDriver"}, "Plugin exited")));
    ASSERT_GE(log.after.size(), 3);
    EXPECT_EQ(log.after.first(), "> Exit application");
    EXPECT_EQ(log.after.mid(log.after.size() - 3),
        (QStringList {"-----------------", " Core app exited", "-----------------"}));

    // The failed login was reported once; the window was never shown.
    QFile record(folders.filePath("record"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString seen = QString::fromUtf8(record.readAll());
    EXPECT_EQ(seen.count("box Tolmarc connection error ! | Network error !"), 1)
        << qPrintable(seen);
    EXPECT_FALSE(seen.contains("window ")) << qPrintable(seen);
}

TEST(KivEntry, TheBuiltProgramSitsBesideTheServerAndLoadsTheCodecPluginFromThere)
{
    const QString program = QStringLiteral(TOLMARC_BUILD_DIR "/TolmarcConfig");
    EXPECT_EQ(QFileInfo(TOLMARC_CONFIG_PROGRAM).absoluteFilePath(),
        QFileInfo(program).absoluteFilePath());
    EXPECT_EQ(QFileInfo(TOLMARC_CONFIG_PROGRAM).absolutePath(),
        QFileInfo(TOLMARC_SERVER_PROGRAM).absolutePath());
    ASSERT_TRUE(QFileInfo(program).isExecutable());

    QTemporaryDir folders;
    const QString logPath = folders.filePath("log");
    const tolmarc::test::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program,
        {"-settings_path", folders.filePath("settings"), "-log_path", logPath,
            "-serverManager.localPort", QString::number(closed.port())});
    ASSERT_TRUE(process.waitForStarted());
    // Once the core has started, the failed login's box waits for an answer
    // that does not come.
    const QString codec = "libavplugin.so: Plugin was successfully loaded";
    const bool started = tolmarc::test::waitFor(
        [&] {
            return QFileInfo::exists(logPath + "/log1.txt")
                && tolmarc::test::logFileTexts(logPath).contains("> Core app started.");
        },
        240000);
    const QStringList log = tolmarc::test::logFileTexts(logPath);
    process.kill();
    process.waitForFinished();
    ASSERT_TRUE(started) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.contains(codec)) << qPrintable(log.join('\n'));
}
