// The program TolmarcConfig against the real server `Tolmarc -c`, on the
// offscreen platform, driven by a plug-in that answers its dialogs from a
// script and records what it saw.

#include "tests/support/client/window/rescuepassword.h"

#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "framework/protectedvalue.h"
#include "tests/support/client/shell/offscreen.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/closedport.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using tolmarc::test::TolmarcServer;
using tolmarc::test::waitFor;

namespace {

// Two minutes for each wait on a process or on a recorded line. Reaching it makes a test fail
// instead of hang. The hour given below as the delay of the connecting screen lies far beyond it,
// so a run that is still within its limit cannot show that screen.
const int kTimeoutMs = 120000;
// A login that takes longer than a moment shows the connecting screen; on a
// loaded machine any login may take that long. Cases that end without a
// window put the connecting screen out of their reach.
const QStringList kNoConnectingScreen {"-serverManager.showConnectingAfterMs", "3600000"};

// One run of the console from an application folder of its own, with the
// driver in its plug-in folder.
class ConsoleRun
{
public:
    // settings: values of the console's kiv.ini, written before it starts;
    // addressBook: the profiles of its address book (variant forms).
    ConsoleRun(int localPort, const QStringList &script, const QStringList &options = {},
        const QVariantMap &settings = {}, const QVariantList &addressBook = {})
        : m_appDir(QFileInfo(TOLMARC_CONFIG_PROGRAM).path() + "/console-run-XXXXXX")
    {
        // The address book must be on disk before the console starts. The QSettings object is
        // local to this block, so its destructor writes the file when the block ends. The file,
        // group and key names are the ones that storedProfiles() reads back.
        if (!addressBook.isEmpty()) {
            QDir().mkpath(m_folders.filePath("settings"));
            QSettings book(
                m_folders.filePath("settings/connectionAddressBook.ini"), QSettings::IniFormat);
            book.beginGroup("connectionAddressBook");
            book.setValue("version", 1);
            book.setValue("addressList", addressBook);
        }
        // A slash in a key separates the ini section from the name: "startupWindows/count" becomes
        // count in the section [startupWindows]. Without settings no kiv.ini is made, and the
        // console starts as on a first run.
        if (!settings.isEmpty()) {
            QDir().mkpath(settingsPath());
            QSettings ini(settingsPath() + "/kiv.ini", QSettings::IniFormat);
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                ini.setValue(it.key(), it.value());
        }
        const QString program = m_appDir.filePath("TolmarcConfig");
        // The program gets a path inside the run's own folder, so that the plug-in folder beside
        // it belongs to this run alone. On Linux a symbolic link would resolve back to the build
        // folder, a hard link does not. Hard links work only within one file system, which is why
        // m_appDir is created next to the program; where linking fails, a full copy takes its
        // place.
        if (::link(TOLMARC_CONFIG_PROGRAM, QFile::encodeName(program).constData()) != 0)
            QFile::copy(TOLMARC_CONFIG_PROGRAM, program);
        QDir(m_appDir.path()).mkpath("kivplugins");
        QFile::copy(TOLMARC_TEST_DRIVER_PLUGIN,
            m_appDir.filePath("kivplugins/" + QFileInfo(TOLMARC_TEST_DRIVER_PLUGIN).fileName()));
        // One step per line, so a step cannot itself contain a line break. The script and the
        // suppressions have to be complete before start(), as the child reads them on its own
        // schedule.
        write(m_folders.filePath("script"), script.join('\n').toUtf8());
        write(m_folders.filePath("lsan.supp"), tolmarc::test::offscreenLeakSuppressions());

        // Starting from the inherited environment keeps library paths and sanitizer options of the
        // test run; the entries below replace or extend single variables.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TOLMARC_CONSOLE_PLATFORM=xcb runs it on the X server of DISPLAY.
        const QString platform = qEnvironmentVariable("TOLMARC_CONSOLE_PLATFORM", "offscreen");
        env.insert("QT_QPA_PLATFORM", platform);
        // Offscreen, the leak suppressions name the Qt functions that the fast
        // unwinder reaches, as in the test programs; on an X server the blocks
        // that Qt's xcb platform and Mesa keep are matched only through their
        // whole stacks, which the slow unwinder walks.
        if (platform != "offscreen")
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
        // A home folder of its own keeps the run away from the files of the user who runs the
        // tests, and from those of other runs.
        env.insert("HOME", m_folders.path());
        env.insert("LSAN_OPTIONS",
            "suppressions=" + m_folders.filePath("lsan.supp") + ":print_suppressions=0");
        // These two paths are the whole channel between test and driver: steps go in through the
        // script, observations come back through the record, which the test may read while the
        // console still runs.
        env.insert("TOLMARC_TEST_DRIVER_SCRIPT", m_folders.filePath("script"));
        env.insert("TOLMARC_TEST_DRIVER_RECORD", m_folders.filePath("record"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start() does not wait for the program. A program that cannot be started therefore shows
        // up later, as -1 from finish(). The options of the test come after the common ones.
        m_process.start(program,
            QStringList {"-settings_path", settingsPath(), "-log_path", m_folders.filePath("log"),
                "-serverManager.localPort", QString::number(localPort)}
                + options);
    }
    ~ConsoleRun()
    {
        // A failed ASSERT leaves the test before the console has ended. It is killed here and
        // waited for, because the temporary folders it works in are removed right after this body.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The exit code once it ended; -1 when it did not end in time or crashed.
    int finish()
    {
        // The exit status is looked at as well as the wait, since exitCode() means nothing after a
        // crash. Tests expect 0 or 1, so -1 matches neither.
        if (!m_process.waitForFinished(kTimeoutMs)
            || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    QStringList record() const
    {
        QFile file(m_folders.filePath("record"));
        // Until the driver has created the file the record is simply empty, which lets waitFor()
        // poll from the first moment. Skipping empty parts drops the piece after the last line
        // break.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString settingsPath() const { return m_folders.filePath("settings"); }
    // Compares whole lines: a line that is only partly written when the file is read does not
    // match yet, and the next poll finds it complete.
    bool recorded(const QString &line) const { return record().contains(line); }

private:
    static void write(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
    }

    // Order matters: members are destroyed from the last to the first, so the process object goes
    // before the folders that hold its program, script and record.
    QTemporaryDir m_appDir;
    QTemporaryDir m_folders;
    QProcess m_process;
};

// Keeps the order of the record. Callers pass the prefix with its trailing space, as in "box ", so
// that only the first word of a line decides, and use the size of the result as a count.
QStringList startingWith(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

} // namespace

TEST(ConsoleProgram, AClosedLocalPortEndsTheProgramWithOneAndNoWindow)
{
    const tolmarc::test::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    // The script has a single answer, for the one box expected. The connecting screen is held back
    // because the test also demands that no window was recorded.
    ConsoleRun run(closed.port(), {"box Ok"}, kNoConnectingScreen);
    EXPECT_EQ(run.finish(), 1);
    const QStringList record = run.record();
    const QStringList boxes = startingWith(record, "box ");
    // An ASSERT, not an EXPECT: at(0) below is only valid on a list that has an entry. The same
    // guard stands before the other at() calls.
    ASSERT_EQ(boxes.size(), 1) << qPrintable(record.join('\n'));
    EXPECT_TRUE(boxes.at(0).startsWith("box Tolmarc connection error ! | Network error !"))
        << qPrintable(boxes.at(0));
    EXPECT_TRUE(startingWith(record, "window ").isEmpty());
    EXPECT_TRUE(startingWith(record, "input ").isEmpty());
}

// TolmarcConfig -writeProfile on a settings folder, the password fed on its
// standard input; the exit code, -1 when it did not end in time.
int writeProfile(const QString &settings, const QStringList &options, const QByteArray &input)
{
    // Home, log and suppressions are new for each call, while the settings folder belongs to the
    // caller. Successive calls can thus work on the same address book and key file.
    QTemporaryDir folders;
    QFile suppressions(folders.filePath("lsan.supp"));
    if (suppressions.open(QIODevice::WriteOnly))
        suppressions.write(tolmarc::test::offscreenLeakSuppressions());
    // Closing flushes the suppressions to disk before the child starts. fileName() stays valid on
    // a closed file.
    suppressions.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", folders.path());
    env.insert("LSAN_OPTIONS", "suppressions=" + suppressions.fileName() + ":print_suppressions=0");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(TOLMARC_CONFIG_PROGRAM,
        QStringList {"-settings_path", settings, "-log_path", folders.filePath("log")} + options);
    if (!process.waitForStarted(kTimeoutMs))
        return -1;
    process.write(input);
    // Closes the pipe once the pending bytes are written. The program then sees the end of its
    // input, which is what lets the case with empty input finish instead of waiting for a
    // password.
    process.closeWriteChannel();
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Gives the profiles exactly as stored, passwords still sealed. A missing file or key yields an
// empty list.
QVariantList storedProfiles(const QString &settings)
{
    QSettings book(settings + "/connectionAddressBook.ini", QSettings::IniFormat);
    return book.value("connectionAddressBook/addressList").toList();
}

// The stored profiles with their passwords opened (each start seals them
// again, with a fresh nonce).
QVariantList openedProfiles(const QString &settings)
{
    QProtectedValues values(QProtectedValues::keyFilePath(settings));
    QVariantList opened;
    for (const QVariant &profile : storedProfiles(settings)) {
        QVariantHash hash = profile.toHash();
        QString password;
        // The profile's id goes in with the sealed text because the password is bound to it. With
        // plain values refused, a password stored unsealed counts as one that does not open, and
        // the marker text then makes the comparison with the expected password fail.
        if (!values.read(hash.value("password").toString(), hash.value("id").toString(),
                QProtectedValues::PlainValues::Refused, &password))
            password = "(does not open)";
        hash.insert("password", password);
        opened.append(hash);
    }
    return opened;
}

// Searches the raw bytes of the files directly in the folder, hidden ones included; subfolders are
// not entered.
bool anyFileHolds(const QString &folder, const QByteArray &text)
{
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

TEST(ConsoleProgram, WriteProfileSealsThePasswordAndReplacesTheProfileOfTheSameDescription)
{
    QTemporaryDir settings;
    const QStringList demo {"-writeProfile", "Demo", "-profile.address", "127.0.0.1",
        "-profile.port", "25000", "-profile.login", "demo"};
    // The line break only ends the input: the password read back below is "Demo-pw-1" without it.
    ASSERT_EQ(writeProfile(settings.path(), demo, "Demo-pw-1\n"), 0);
    QVariantList profiles = storedProfiles(settings.path());
    ASSERT_EQ(profiles.size(), 1);
    QVariantHash first = profiles.at(0).toHash();
    EXPECT_EQ(first.value("description").toString(), "Demo");
    EXPECT_EQ(first.value("address").toString(), "127.0.0.1");
    EXPECT_EQ(first.value("port").toInt(), 25000);
    EXPECT_EQ(first.value("login").toString(), "demo");
    // Neither of these two is among the options in demo, so the test pins their defaults. The
    // second write passes -profile.proxy 0 and expects the opposite.
    EXPECT_TRUE(first.value("serverManager").toBool());
    EXPECT_TRUE(first.value("proxy").toBool());
    const QString id = first.value("id").toString();
    EXPECT_TRUE(id.startsWith("connection")) << qPrintable(id);
    // Sealed under the key file beside the settings and bound to the profile.
    const QString sealed = first.value("password").toString();
    EXPECT_TRUE(QProtectedValues::isProtected(sealed)) << qPrintable(sealed);
    EXPECT_FALSE(anyFileHolds(settings.path(), "Demo-pw-1"));
    QProtectedValues values(QProtectedValues::keyFilePath(settings.path()));
    QString opened;
    EXPECT_TRUE(values.read(sealed, id, QProtectedValues::PlainValues::Refused, &opened));
    EXPECT_EQ(opened, "Demo-pw-1");

    // Written again with another port and password: the same profile.
    QStringList moved = demo;
    moved[moved.indexOf("25000")] = "26000";
    // Ends in a carriage return and a line feed this time; both must be gone from the stored
    // password.
    ASSERT_EQ(
        writeProfile(settings.path(), moved + QStringList {"-profile.proxy", "0"}, "Demo-pw-2\r\n"),
        0);
    profiles = storedProfiles(settings.path());
    ASSERT_EQ(profiles.size(), 1);
    const QVariantHash second = profiles.at(0).toHash();
    // The description alone identifies the profile. Port and password have changed, yet the id
    // stays and the list still has one entry.
    EXPECT_EQ(second.value("id").toString(), id);
    EXPECT_EQ(second.value("port").toInt(), 26000);
    EXPECT_FALSE(second.value("proxy").toBool());
    const QVariantList written = openedProfiles(settings.path());
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.at(0).toHash().value("password").toString(), "Demo-pw-2");

    // Incomplete values end with 2 and leave the book as it was.
    QStringList noPort = demo;
    // The value goes first, found through its name. In demo the name is at 4 and the value at 5;
    // removing the name first would lose the way to the value.
    noPort.removeAt(noPort.indexOf("-profile.port") + 1);
    noPort.removeOne("-profile.port");
    QStringList noLogin = demo;
    noLogin.removeAt(noLogin.indexOf("-profile.login") + 1);
    noLogin.removeOne("-profile.login");
    // In order: no input at all, an empty line, a password of 4097 bytes, which is one too long,
    // no port, no login, and an empty description. Each differs from a complete call in what it
    // lacks or exceeds.
    const struct
    {
        QStringList options;
        QByteArray input;
    } refused[] {{demo, ""}, {demo, "\n"}, {demo, QByteArray(4097, 'x') + "\n"}, {noPort, "pw\n"},
        {noLogin, "pw\n"},
        {{"-writeProfile", "", "-profile.port", "1", "-profile.login", "demo"}, "pw\n"}};
    for (const auto &run : refused) {
        EXPECT_EQ(writeProfile(settings.path(), run.options, run.input), 2)
            << qPrintable(run.options.join(' '));
        // Compared with the passwords opened, since the sealed texts may differ between starts
        // even when nothing was changed.
        EXPECT_EQ(openedProfiles(settings.path()), written);
    }
    // The longest password that is taken.
    const QByteArray longest(4096, 'p');
    // 4096 bytes of password plus two of line ending make 4098 bytes of input, so the limit
    // applies to the password without its line ending.
    ASSERT_EQ(writeProfile(settings.path(), demo, longest + "\r\n"), 0);
    const QVariantList last = openedProfiles(settings.path());
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.at(0).toHash().value("password").toString(), QString::fromLatin1(longest));
}

using ConsoleAgainstServer = tolmarc::test::TolmarcServerTest;

TEST_F(ConsoleAgainstServer, AFirstRunShowsTheWizardThenTheWindowAndClosingReturnsZero)
{
    // The last step answers the question that the "close" step brings up; confirming it is what
    // ends the console with 0.
    ConsoleRun run(m_server->localPort(), {"wizard finish", "close", "box Ok"});
    EXPECT_EQ(run.finish(), 0);
    const QStringList record = run.record();
    // indexOf() gives -1 for a line that is absent. The checks against 0 make sure that a
    // comparison of positions further down does not rest on a missing line.
    const int wizard = record.indexOf("wizard Tolmarc wizard");
    const int window = record.indexOf("window Application settings");
    const int close = record.indexOf("close");
    ASSERT_GE(wizard, 0) << qPrintable(record.join('\n'));
    // A slow login may show the window (its connecting screen) before the
    // wizard; the configuration view comes after it.
    EXPECT_GE(window, 0);
    EXPECT_GT(record.indexOf("view QConfigurationView"), wizard);
    EXPECT_GT(close, window);
    EXPECT_EQ(startingWith(record, "box "), (QStringList {"box KIV | Close the application?"}));
    EXPECT_TRUE(startingWith(record, "input ").isEmpty());
    EXPECT_TRUE(record.contains("state 2"));
    EXPECT_GT(record.indexOf("view QConfigurationView"), window);
    // Finished once: later starts skip it.
    QSettings local(run.settingsPath() + "/kiv.ini", QSettings::IniFormat);
    // The default is true, so the check also fails when the wizard left no entry at all.
    EXPECT_FALSE(local.value("wizard/show", true).toBool());
}

TEST_F(ConsoleAgainstServer, TheConfigurationWindowIsInFrontOfTheOperatorWindowsThatOpenAtStart)
{
    const QString shot = qEnvironmentVariable("TOLMARC_SCREENSHOTS");
    // With TOLMARC_SCREENSHOTS naming a folder, a picture is taken as an extra step. It has to
    // come before "close", while the windows are still up.
    QStringList script {"wizard finish"};
    if (!shot.isEmpty())
        script << "shot " + shot + "/console-first-start.png";
    script << "close"
           << "box Ok";
    // The settings enable one operator window at start, the rival for the front position.
    ConsoleRun run(m_server->localPort(), script, {},
        {{"startupWindows/count", 1}, {"startupWindows/window0/enabled", true}});
    EXPECT_EQ(run.finish(), 0);
    const QStringList record = run.record();
    const QStringList fronts = startingWith(record, "active ");
    ASSERT_FALSE(fronts.isEmpty()) << qPrintable(record.join('\n'));
    // The operator window opened after it: the configuration window is still
    // (or again) the one in front when the user closes it.
    const int closeAt = record.indexOf("close");
    ASSERT_GE(closeAt, 0) << qPrintable(record.join('\n'));
    QString frontAtClose;
    // Each hit overwrites the one before, so the loop ends with the last activation ahead of
    // "close". Activations recorded after it, such as that of a closing prompt, do not count.
    for (int i = 0; i < closeAt; ++i)
        if (record.at(i).startsWith("active "))
            frontAtClose = record.at(i);
    EXPECT_EQ(frontAtClose, "active QMainConfigurationWindow") << qPrintable(record.join('\n'));
}

TEST_F(ConsoleAgainstServer, AServerThatStopsIsToldInABoxAndEndsTheConsoleWithoutAPrompt)
{
    ConsoleRun run(m_server->localPort(), {"wizard cancel", "box Ok"});
    // The server may be stopped only after the configuration view is up. Stopped sooner, it would
    // fail the first login, a different path that ends with 1.
    ASSERT_TRUE(waitFor([&] { return run.recorded("view QConfigurationView"); }, kTimeoutMs))
        << qPrintable(run.record().join('\n'));
    EXPECT_EQ(m_server->stop(), 0);
    // Losing an established connection ends the console with 0, unlike a first login that fails.
    EXPECT_EQ(run.finish(), 0);
    const QStringList record = run.record();
    EXPECT_TRUE(startingWith(record, "input ").isEmpty()) << qPrintable(record.join('\n'));
    const QStringList boxes = startingWith(record, "box ");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(record.join('\n'));
    EXPECT_TRUE(boxes.at(0).startsWith("box Tolmarc connection error ! | Tolmarc: Network error !"))
        << qPrintable(boxes.at(0));
    // The box comes once the connection has ended.
    EXPECT_GT(record.indexOf(boxes.at(0)), record.lastIndexOf("state 0"));
}

TEST_F(ConsoleAgainstServer, AServerThatStopsWhileTheWizardRunsEndsTheConsoleAsALostConnection)
{
    // "wizard hold" leaves the wizard open, so the connection is lost underneath it. The wait
    // below makes sure that it is really on screen before the server stops.
    ConsoleRun run(m_server->localPort(), {"wizard hold", "box Ok"});
    ASSERT_TRUE(waitFor([&] { return run.recorded("wizard Tolmarc wizard"); }, kTimeoutMs))
        << qPrintable(run.record().join('\n'));
    EXPECT_EQ(m_server->stop(), 0);
    EXPECT_EQ(run.finish(), 0);
    const QStringList record = run.record();
    const QStringList boxes = startingWith(record, "box ");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(record.join('\n'));
    EXPECT_TRUE(boxes.at(0).startsWith("box Tolmarc connection error ! | Tolmarc: Network error !"))
        << qPrintable(boxes.at(0));
    EXPECT_TRUE(startingWith(record, "input ").isEmpty());
}

TEST(ConsoleProgram, APeerThatNeverAnswersEndsTheFirstLoginAtItsTimeLimit)
{
    // The kernel completes the connection; nobody ever reads or answers.
    QTcpServer silent;
    // Port 0 lets the system choose a free one, which serverPort() then reports.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The login limit of 1.5 seconds is far below kTimeoutMs, so it is the console that gives up
    // and not finish(). The connecting screen is left enabled here because the test expects to see
    // it.
    ConsoleRun run(silent.serverPort(), {"box Ok"}, {"-serverManager.loginTimeoutMs", "1500"});
    EXPECT_EQ(run.finish(), 1);
    const QStringList record = run.record();
    EXPECT_EQ(startingWith(record, "box "),
        (QStringList {"box Tolmarc connection error ! | Command execution timeout!"}))
        << qPrintable(record.join('\n'));
    // While it waited, the connecting screen was on screen.
    EXPECT_TRUE(record.contains("window Application settings"));
    EXPECT_TRUE(record.contains("view QConnectionBeginView"));
    EXPECT_TRUE(startingWith(record, "input ").isEmpty());
}

TEST_F(ConsoleAgainstServer, ALockedAddressIsToldAsSuchAndTheBuiltInFirstTryIsNotCounted)
{
    // With another rescue password set, the console's built-in first try is refused and the prompt
    // appears.
    setRescuePassword(m_server->localPort(), "trimbelvax", "Rescue-pw-2");
    // The built-in first try, five wrong passwords (the fifth locks the
    // address), then the right one.
    QStringList script {"box Ok"};
    for (int i = 1; i <= 5; ++i)
        script << QStringLiteral("text wrong-%1").arg(i) << "box Ok";
    // That makes 14 steps: one box for the first try, five pairs of wrong password and box, then
    // the right password, its box and the cancel that ends the run.
    script << "text Rescue-pw-2"
           << "box Ok"
           << "cancel";
    ConsoleRun run(m_server->localPort(), script);
    EXPECT_EQ(run.finish(), 1);
    const QStringList record = run.record();
    const QStringList boxes = startingWith(record, "box ");
    // One box for the first try, five for the wrong passwords and one for the right password at
    // the locked address.
    ASSERT_EQ(boxes.size(), 7) << qPrintable(record.join('\n'));
    EXPECT_TRUE(
        boxes.at(0).startsWith("box Tolmarc connection error ! | Authorization required !"));
    // The fifth wrong password still gets the ordinary answer. The lock shows only at the next
    // try, so had the first try been counted, the fifth box would already carry the other text.
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(boxes.at(i).startsWith(
            "box Tolmarc connection error ! | Authorization error ! Contact your network "
            "administrator."))
            << qPrintable(boxes.at(i));
    // Even the right password is turned away now. The number of seconds left varies, so only the
    // text around it is checked.
    EXPECT_TRUE(boxes.at(6).startsWith(
        "box Tolmarc connection error ! | Too many failed logins: try again in "))
        << qPrintable(boxes.at(6));
    EXPECT_TRUE(boxes.at(6).endsWith(" s")) << qPrintable(boxes.at(6));
}

TEST_F(ConsoleAgainstServer, ACancelledPasswordPromptEndsWithOneAndNoWindow)
{
    setRescuePassword(m_server->localPort(), "trimbelvax", "Rescue-pw-2");
    // The box tells of the refused first try; the prompt that follows it is cancelled, without a
    // password ever being entered.
    ConsoleRun run(m_server->localPort(), {"box Ok", "cancel"}, kNoConnectingScreen);
    EXPECT_EQ(run.finish(), 1);
    const QStringList record = run.record();
    EXPECT_EQ(startingWith(record, "input "),
        (QStringList {"input Password protection | Enter password: | echo 2"}))
        << qPrintable(record.join('\n'));
    EXPECT_TRUE(
        startingWith(record, "box Tolmarc connection error ! | Authorization required !").size()
        == 1);
    EXPECT_TRUE(startingWith(record, "window ").isEmpty());
}

TEST_F(ConsoleAgainstServer, TheOperatorConsoleLogsAUserInFromTheConnectScreenAndClosingEndsIt)
{
    {
        // This client exists only to create the user. It disconnects, and the block destroys it,
        // before the console under test starts.
        tolmarc::test::KivFixture local;
        ASSERT_TRUE(tolmarc::test::logInLocally(local, *m_server));
        ASSERT_TRUE(tolmarc::test::createServerUser(local, "olga", "Olga-pw-1", false));
        local.shell().connection()->disconnect();
    }
    // The profile behind the tile. It names the server's command port and the new user, while the
    // -serverManager.localPort option still carries the local port.
    const QVariantHash site {{"id", "north"}, {"serverManager", true}, {"address", "127.0.0.1"},
        {"port", m_server->commandPort()}, {"login", "olga"}, {"password", "Olga-pw-1"},
        {"description", "Site north"}, {"proxy", true}};
    // No answer to a box is scripted: in this mode "close" is expected to end the program without
    // asking.
    ConsoleRun run(m_server->localPort(), {"tile", "close"}, {"-operator"}, {}, {site});
    EXPECT_EQ(run.finish(), 0);
    const QStringList record = run.record();
    // No configuration window, no wizard, no box: the operator window's
    // connect screen, the login of the tile's profile, the main view.
    const int screen = record.indexOf("view QConnectionView");
    const int tile = record.indexOf("tile");
    const int main = record.indexOf("view QMainViewWidget");
    // Anchors the chain of positions: connect screen, tile, main view, close. Each later index
    // must be greater than the one before, so none of them can be missing.
    ASSERT_GE(screen, 0) << qPrintable(record.join('\n'));
    EXPECT_GT(tile, screen);
    EXPECT_GT(main, tile) << qPrintable(record.join('\n'));
    EXPECT_GT(record.indexOf("close"), main);
    EXPECT_TRUE(record.contains("state 2"));
    EXPECT_TRUE(startingWith(record, "box ").isEmpty()) << qPrintable(record.join('\n'));
    EXPECT_TRUE(startingWith(record, "wizard ").isEmpty());
    EXPECT_FALSE(record.contains("active QMainConfigurationWindow"));
}
