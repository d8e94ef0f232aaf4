// The window manager: registered windows, the window states' view chain and
// their persistence while connected, the startup list, and the renderer
// descriptions from several threads.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/applog.h"
#include "client/shell/settingslocal.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/windowmanager.h"
#include "core/app.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/shell/recordinglog.h"
#include "tests/support/client/shell/windowstandin.h"

#include <QApplication>
#include <QDomDocument>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

using tolmarc::test::RecordingLog;

using tolmarc::test::WindowStandIn;

// Builds a window manager on a shell whose settings and connection services belong to the fixture.
// Its local settings go to a temporary folder, so each test starts without stored values. A test
// drives the connection through m_connection and can replace m_windows to play a restart, because
// the shell, the services and the folder stay the same.
class WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // folder.
        ASSERT_TRUE(m_folder.isValid());
        QSettingsLocal::setLocalSettingsPath(m_folder.path());
        // The shell is given its services before the manager is built on it.
        m_shell.settingsService = &m_settings;
        m_shell.connectionService = &m_connection;
        m_windows = std::make_unique<QWindowManager>(m_shell);
    }
    // A key that is not in the file reads as an empty string, which the tests use to show that
    // something was not stored. Booleans read as "true" or "false".
    QString fileValue(const QString &key)
    {
        QSettings file(QSettingsLocal::localSettingsFile(), QSettings::IniFormat);
        return file.value(key).toString();
    }

    QTemporaryDir m_folder;
    QSettingsManager m_settings;
    FakeConnection m_connection;
    FakeShell m_shell;
    // Declared last and so destroyed first, while the shell and the services it was built on still
    // exist.
    std::unique_ptr<QWindowManager> m_windows;
};

} // namespace

TEST_F(WindowManagerTest, ListsOnlyOperatorWindowsAndAnswersFallbacks)
{
    WindowStandIn first("Monitor 1"), other("Other"), toolbox("Toolbox");
    QSignalSpy listChanged(m_windows.get(), &QWindowManager::windowListChanged);
    EXPECT_TRUE(m_windows->addWindow("window.n1", {{"monitor", 1}}, &first));
    // A name that is taken is refused, and the window registered first stays in place.
    EXPECT_FALSE(m_windows->addWindow("window.n1", {}, &other));
    EXPECT_TRUE(m_windows->addWindow("Toolbox", {}, &toolbox));
    // The two successful calls each report a change, the toolbox included. The refused one is
    // silent.
    EXPECT_EQ(listChanged.count(), 2);
    EXPECT_EQ(m_windows->window("window.n1"), &first);
    EXPECT_EQ(m_windows->windowState("window.n1")->values().value("monitor"), 1);

    // The toolbox is registered and can be looked up by name, but is not listed as an operator
    // window.
    EXPECT_EQ(m_windows->windows(), (QStringList {"window.n1"}));
    EXPECT_TRUE(m_windows->hasWindow("Toolbox"));
    EXPECT_EQ(m_windows->window("Toolbox"), &toolbox);
    EXPECT_EQ(m_windows->windowTitle("window.n1"), "Monitor 1");
    // For an unknown name the title falls back to the name itself, the icon to a general one and
    // the window to null.
    EXPECT_EQ(m_windows->windowTitle("window.n9"), "window.n9");
    EXPECT_EQ(m_windows->windowIcon("window.n9"), "windows");
    EXPECT_EQ(m_windows->window("window.n9"), nullptr);
    EXPECT_EQ(m_windows->toObject("window.n1"), nullptr); // not a QObject

    QDomDocument document;
    QDomElement node = document.createElement("item");
    m_windows->writeWindowItems(node);
    // One child only: the items follow the same choice as windows() and leave out the toolbox.
    ASSERT_EQ(node.childNodes().size(), 1);
    EXPECT_EQ(node.firstChildElement().attribute("object"), "window.n1");
    EXPECT_EQ(node.firstChildElement().attribute("text"), "Monitor 1");
    EXPECT_EQ(node.firstChildElement().attribute("icon"), "screen");

    // The first operator window is the current one until another is chosen.
    EXPECT_EQ(m_windows->currentWindow(), "window.n1");
    WindowStandIn second("Monitor 2");
    EXPECT_TRUE(m_windows->addWindow("window.n2", {}, &second));
    EXPECT_EQ(m_windows->currentWindow(), "window.n1");
    QSignalSpy current(m_windows.get(), &QWindowManager::currentWindowChanged);
    m_windows->setCurrentWindow("window.n2");
    m_windows->setCurrentWindow("window.n2");
    // Choosing the window that is already current emits nothing, so two calls give one signal.
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(m_windows->property("current").toString(), "window.n2");
    // The current window goes: another operator window takes its place.
    EXPECT_TRUE(m_windows->removeWindow("window.n2"));
    EXPECT_EQ(m_windows->currentWindow(), "window.n1");

    EXPECT_TRUE(m_windows->removeWindow("window.n1"));
    EXPECT_FALSE(m_windows->removeWindow("window.n1"));
    // The toolbox is still registered here, yet it does not move up to be the current window.
    EXPECT_TRUE(m_windows->currentWindow().isEmpty());
    EXPECT_EQ(m_windows->windowState("window.n1")->values().value("monitor"), 1); // stays
}

namespace {

// An operator window that can take the focus.
class FocusableWindow : public QWidget, public WindowStandIn
{
public:
    explicit FocusableWindow(const QString &title)
        : WindowStandIn(title)
    {
        // The edit is a child of the widget and is deleted with it.
        m_edit = new QLineEdit(this);
    }
    QLineEdit *m_edit;
};

} // namespace

TEST_F(WindowManagerTest, TheWindowTheUserWorksInBecomesTheCurrentOne)
{
    // Comes before the first widget, since widgets cannot be created without a QApplication.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a widget application";
    FocusableWindow first("Monitor 1"), second("Monitor 2");
    QWidget toolbox;
    auto *toolEdit = new QLineEdit(&toolbox);
    ASSERT_TRUE(m_windows->addWindow("window.n1", {}, &first));
    ASSERT_TRUE(m_windows->addWindow("window.n2", {}, &second));
    // The casts give the list a single element type. FocusableWindow and QWidget pointers mixed
    // would not let it be deduced.
    for (QWidget *w : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second), &toolbox})
        w->show();
    second.activateWindow();
    second.m_edit->setFocus();
    // Activation and focus changes may arrive as events, so they are delivered before the result
    // is checked.
    QApplication::processEvents();
    // "window.n1" was current as the first one added, so this result can only come from the focus
    // change.
    EXPECT_EQ(m_windows->currentWindow(), "window.n2");
    // A window that is no operator window leaves the current one as it is.
    toolbox.activateWindow();
    toolEdit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(m_windows->currentWindow(), "window.n2");
    first.activateWindow();
    first.m_edit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(m_windows->currentWindow(), "window.n1");
    // Both windows are locals and go before the fixture's manager does, so they are taken out of
    // it first.
    m_windows->removeWindow("window.n1");
    m_windows->removeWindow("window.n2");
}

TEST_F(WindowManagerTest, VideoViewsKeepTheLastOtherViewToGoBackTo)
{
    QWindowState *state = m_windows->windowStateObject("window.n1");
    QSignalSpy changed(state, &QWindowState::currentViewChanged);
    // One call and the state expected right after it. The field restored is compared only when the
    // call is restoreView.
    struct Step
    {
        const char *view; // null: restoreView
        const char *current;
        const char *previous;
        bool restored;
    };
    // Going from cam1 to cam2 keeps "live", because a video view never becomes the one to go back
    // to. The first restore uses "live" up, so the second returns false and changes nothing.
    // Opening "archive" from a video view also clears the remembered "config".
    const Step steps[] {
        {"live", "live", "", false},
        {"video.cam1", "video.cam1", "live", false},
        {"video.cam2", "video.cam2", "live", false},
        {nullptr, "live", "", true},
        {nullptr, "live", "", false},
        {"config", "config", "", false},
        {"video.cam1", "video.cam1", "config", false},
        {"archive", "archive", "", false},
    };
    for (const Step &s : steps) {
        if (s.view)
            state->setView(s.view);
        else
            EXPECT_EQ(state->restoreView(), s.restored);
        EXPECT_EQ(state->view(), s.current) << (s.view ? s.view : "restore");
        EXPECT_EQ(state->previousView(), s.previous) << (s.view ? s.view : "restore");
    }
    // Taken as a baseline, so the check does not depend on how many signals the steps above
    // caused.
    const int emitted = changed.count();
    state->setView("archive");
    EXPECT_EQ(changed.count(), emitted); // the current view again: silent
}

TEST_F(WindowManagerTest, ViewsArePersistedWhileConnectedAndDroppedOnDisconnect)
{
    // Asked for before the connection comes up, which is what gives this state its settings group.
    QWindowState *early = m_windows->windowStateObject("window.n1");
    m_connection.setState(Connected);
    // A state first asked for while connected has no group until the next connection.
    QWindowState *late = m_windows->windowStateObject("window.n2");
    EXPECT_TRUE(early->hasSettings());
    EXPECT_FALSE(late->hasSettings());
    early->setView("live");
    early->setView("video.cam1");
    late->setView("config");
    m_windows.reset(); // writes the local file
    EXPECT_EQ(fileValue("windows.window.n1/currView"), "video.cam1");
    EXPECT_EQ(fileValue("windows.window.n1/prevView"), "live");
    // Without a group the view of the late state lived in memory only, so there is no such key.
    EXPECT_EQ(fileValue("windows.window.n2/currView"), "");

    // A second manager on the same folder plays the next program start. The state object has to be
    // fetched again from it.
    m_windows = std::make_unique<QWindowManager>(m_shell);
    QWindowState *state = m_windows->windowStateObject("window.n1");
    // In place before the connection is reported, so that the signal sent on loading is caught.
    QSignalSpy changed(state, &QWindowState::currentViewChanged);
    m_connection.setState(Connected);
    EXPECT_EQ(state->view(), "video.cam1");
    EXPECT_EQ(state->previousView(), "live");
    // Current and previous view are both loaded, but with a single signal.
    ASSERT_EQ(changed.count(), 1);
    m_connection.setState(Disconnecting); // changes nothing
    EXPECT_EQ(state->view(), "video.cam1");
    m_connection.setState(Disconnected);
    // Disconnecting empties the views in memory. The last check of this test shows that the stored
    // ones are left alone.
    EXPECT_EQ(state->view(), "");
    EXPECT_EQ(state->previousView(), "");
    EXPECT_FALSE(state->hasSettings());
    EXPECT_EQ(changed.count(), 1); // nothing emitted on disconnect
    state->setView("live"); // not written without a connection
    m_windows.reset();
    // Neither the clearing on disconnect nor the later "live" has reached the file.
    EXPECT_EQ(fileValue("windows.window.n1/currView"), "video.cam1");
}

TEST_F(WindowManagerTest, StartupListIsSavedAndReadBack)
{
    QWindowSettingsList list;
    list.resize(2);
    list[0].enabled = true;
    list[0].title = "Left";
    list[0].monitor = 1;
    list[1].locked = true;
    list[1].title = "Right";
    list[1].marked = true; // memory only
    EXPECT_TRUE(m_windows->saveStartupWindows(list));
    // Only the first record is enabled. The count follows the saved list at once, without a load.
    EXPECT_EQ(m_windows->enabledStartupWindowCount(), 1);
    // Disabled records are stored as well, so the count is 2 and not 1.
    EXPECT_EQ(fileValue("startupWindows/count"), "2");
    EXPECT_EQ(fileValue("startupWindows/window0/title"), "Left");
    EXPECT_EQ(fileValue("startupWindows/window1/locked"), "true");

    QWindowManager reader(m_shell);
    // A new manager does not read the list by itself; it stays empty until loadStartupWindows is
    // called.
    EXPECT_TRUE(reader.startupWindows().isEmpty());
    EXPECT_TRUE(reader.loadStartupWindows());
    const QWindowSettingsList read = reader.startupWindows();
    ASSERT_EQ(read.size(), 2);
    // The lists compare equal although list[1].marked is true and read[1].marked is false, so the
    // comparison does not take that field into account.
    EXPECT_EQ(read, list);
    EXPECT_FALSE(read[1].marked);
    EXPECT_EQ(read[0].monitor, 1);
}

TEST_F(WindowManagerTest, DamagedStartupCountIsCutAndLogged)
{
    {
        // The inner scope matters: QSettings writes its changes out when it is destroyed, before
        // the reader starts.
        QSettings file(QSettingsLocal::localSettingsFile(), QSettings::IniFormat);
        file.setValue("startupWindows/count", 1000000000);
        file.setValue("startupWindows/window0/enabled", true);
        // Records 15 and 16 lie on either side of the limit of 16: the first is the last one read,
        // the second is dropped.
        file.setValue("startupWindows/window15/title", "Last");
        file.setValue("startupWindows/window16/title", "Beyond");
    }
    RecordingLog log;
    m_shell.logService = &log;
    QWindowManager reader(m_shell);
    // A count that is too large is no failure: the load succeeds with the part that was kept.
    EXPECT_TRUE(reader.loadStartupWindows());
    const QWindowSettingsList read = reader.startupWindows();
    // Records 1 to 14 have no keys in the file but still take their places, so the size is the
    // full limit.
    ASSERT_EQ(read.size(), QWindowSettingsList::kMaxRecords);
    EXPECT_TRUE(read[0].enabled);
    EXPECT_EQ(read[15].title, "Last");
    // Comparing the whole list also proves that nothing else was logged.
    EXPECT_EQ(log.lines,
        QStringList {"Startup windows: the settings name 1000000000 records, read the first 16"});
    // The log is a local and the shell outlives it, so the pointer must not stay behind.
    m_shell.logService = nullptr;
}

TEST(WindowManagerRenderer, DescriptionsFromSeveralThreadsAreLoggedOncePerChange)
{
    // The locals are destroyed in reverse order, so the manager goes first and the log and the
    // application it writes to go after it.
    tolmarc::test::AppFixture fixture;
    QApp &app = fixture.build();
    QAppLog log;
    log.setSink(app.log());
    FakeShell shell;
    shell.logService = &log;
    QWindowManager windows(shell);

    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run. The manager can be captured by reference, as the threads are joined before it goes.
        threads.emplace_back([&windows, t] {
            for (int round = 0; round < 50; ++round) {
                windows.setRendererInfo(t, QStringLiteral("OpenGL renderer %1").arg(t));
                // All threads also write the same text to one common index, 4, which makes 200
                // calls that compete for a single log line.
                windows.setRendererInfo(kThreads, QStringLiteral("shared"));
            }
        });
    }
    // The checks below start only when all writers are done, so the counts are final.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(windows.rendererInfo(t), QStringLiteral("OpenGL renderer %1").arg(t));

    const QStringList lines = fixture.logTexts();
    for (int t = 0; t < kThreads; ++t) {
        // The log numbers windows from 1 while the index starts at 0, so index 0 appears as
        // "Window 1". The 50 equal calls of a thread leave one line.
        EXPECT_EQ(lines.count(QStringLiteral("Window %1: OpenGL renderer %2").arg(t + 1).arg(t)), 1)
            << qPrintable(lines.join('\n'));
    }
    EXPECT_EQ(lines.count(QStringLiteral("Window %1: shared").arg(kThreads + 1)), 1);
    // A different text for a known index is a change and is logged again.
    windows.setRendererInfo(0, "changed");
    EXPECT_EQ(fixture.logTexts().count("Window 1: changed"), 1);
}
