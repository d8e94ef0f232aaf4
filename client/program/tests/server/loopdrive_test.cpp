// Every loop that a view of the composed console runs, reached as a user
// reaches it and with the real server lost under it. Each view type is
// opened on the configuration window's page against the real server and
// explored: its context menus (and each entry of them), a double click on the
// first row of its lists, its buttons and its actions; a dialog that opens
// has its own buttons pressed and its OK tried. Every loop that opens is
// named by the call site on its stack (the rows of loopsites.h); the first
// one of a call site not driven yet is held while the server stops. The
// console must live on until the loop has returned, with the page it returns
// into whole, then show the loss and end; the sanitizers report nothing.
// Then the server starts again and the view is explored anew, until a pass
// reaches no call site that was not driven. Every row that the table says
// this view drives must have been driven.
//
// The pages that read a connected recorder (the video servers' list, a
// recorder's POS manager and POS browser, the backup page, the local
// archive's storage, the layout tree's recorder entries, the player's AVI
// export) are driven over the recorder stand-in "pelk.drive", registered
// as the wizard registers a recorder and reached straight by the console's
// video-server plug-in (recorderNeed says which types, and what the
// stand-in serves them). Under a page of the recorder's own the recorder is
// lost too, once, after the server: the console goes on the same.

#include "client/program/kiventry.h"
#include "client/program/tests/server/loopsites.h"
#include "client/shell/adminmanager.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/messagecenter.h"
#include "client/shell/prompt.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionaddress.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/connectionlistitemwidget.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainconfigurationwindow.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmdservermessages.h"
#include "media/ifchannels.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "messages/door_messages/doormessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/localarchive_messages/localarchivemessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/report_messages/reportmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/window/answerrelay.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <execinfo.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

const char kLossTitle[] = "Tolmarc connection error !";
const char kLossText[] = "Network error !";
const char kOperatorLossText[] = "Tolmarc: Network error !";
// The operator window as a whole, explored in administrator mode.
const char kOperatorWindow[] = "OperatorWindow";
const char kAdministrator[] = "drive";
const char kAdministratorPassword[] = "Drive-pw-1";
// A user of its own logged in on the command port beside the console.
const char kPeer[] = "peer.drive";
const char kPeerPassword[] = "Peer-pw-1";
// The console's own scheduler, which keeps its tasks in the console's
// folder.
const char kConsoleScheduler[] = "SchedulerConfigView.scheduler..kiv";
// Passes over one view; each drives one call site.
const int kMostPasses = 24;
// Entries of one menu that are tried, and buttons of one dialog.
const int kMostEntries = 16;
// How long a list that showed rows in an earlier pass may take to show them
// again: the server's answer, late on a loaded machine.
const int kRefillMs = 5000;

// The recorder stand-in of the view types whose pages need a connected
// recorder: what it serves, and whether the page is the recorder's own (the
// recorder is then lost too, once, while a loop is held).
const char kRecorderDvr[] = "pelk.drive";
// The toolbox with its buttons that add and remove video servers.
const char kToolboxServers[] = "ToolboxView.servers";
struct RecorderNeed
{
    bool needed = false;
    bool ownPage = false;
    // The console's backup manager beside the video-server plug-in.
    bool backup = false;
    // The console's local archive engine, which records the recorder's
    // cameras on this machine.
    bool localArchive = false;
    // The recorder's object that the page reads, served before it opens.
    QString object;
    // Further groups of the stand-in's settings.
    QString groups;
    // The recorder's camera is made current before the page opens, as a
    // click on its tile makes it.
    bool camera = false;
    // Further settings of the recorder's camera; presets: the names it
    // keeps, which the console's channel holds before the page opens.
    QString cameraLines;
    int presets = 0;
    // Settings of the recorder itself (its alarm inputs).
    QString recorderLines;
    // A critical event of the recorder is pending at the server, which
    // the recorder list asks an operator to confirm.
    bool alarm = false;
    // The server's reports collected from the recorder (an active one, with
    // a second camera: a report's result has a row per camera).
    bool reports = false;
};

RecorderNeed recorderNeed(const QString &type)
{
    RecorderNeed need;
    if (type == "PelkBackupConfig")
        need.needed = need.ownPage = need.backup = true;
    if (type == "ArchiveStorageView")
        need.needed = need.localArchive = true;
    // The archive player's export of the recorder's camera.
    if (type == "ArchPlayerView.export") {
        need.needed = need.ownPage = need.camera = true;
        need.object = QStringLiteral("object.pelkAviExport.0..") + kRecorderDvr;
    }
    // The layout tree holds the recorders that the console has connected.
    if (type == "GridLayoutManager")
        need.needed = true;
    // The recorder list with an alarm of the recorder's: a task of its own
    // tells the server a critical event when its alarm input trips.
    if (type == "DvrListView") {
        need.needed = need.alarm = true;
        need.recorderLines = QStringLiteral("inputs=1\ninput.0.name=Yard door\n");
    }
    if (type == "ReportDataView") {
        need.needed = need.reports = true;
        need.groups = QStringLiteral("[camera.1]\nname=Yard\nurl={clip}\n");
    }
    const QString served = QStringLiteral("..") + kRecorderDvr;
    if (type == "PelkManagerConfig.object.PelkConnectionManager..kiv") {
        need.needed = need.ownPage = true;
    } else if (type.endsWith(served)) {
        // A page of the recorder's object, or a browser of its data.
        need.needed = need.ownPage = true;
        const QString path = type.section('.', 1);
        if (path.startsWith("object."))
            need.object = path;
    }
    // The page of the recorder's camera, with a preset that the recorder
    // keeps: its table has a row to edit and remove.
    if (type.startsWith("PelkCameraConfig.video..")) {
        need.needed = need.ownPage = true;
        need.cameraLines = QStringLiteral("pelk.presets\\3=Yard gate\n");
        need.presets = 1;
    }
    if (type.startsWith("PosManagerView.") || type.startsWith("PosBrowserView.")) {
        // A terminal not wired to a port yet (its form refuses it as it
        // stands), and one on a virtual file port.
        need.groups = QStringLiteral("[serial.port.0]\nkind=file\nname=Receipts\n"
                                     "fileName=receipts.txt\ninterval=1500\n"
                                     "[pos.terminal.0]\nprotocol=Receipt printer\n"
                                     "description=Till 1\n"
                                     "[pos.terminal.1]\nserialPort=object.serial.port.0..%1\n"
                                     "protocol=Receipt printer\ndescription=Till 2\n")
                          .arg(kRecorderDvr);
    }
    // The toolbox's server buttons, over a server entry of its device list.
    if (type == kToolboxServers)
        need.needed = true;
    return need;
}

// The console's settings in configuration mode (a backup manager's or a
// local archive's state among them): a folder of the test's own, the same
// for every pass.
QString driveSettingsPath(const QString &appPath)
{
    return appPath + "/settings";
}

// A backup of the recorder's camera that ended, as the backup manager keeps
// it: the page lists it, its menu plays it. Its folder was never made, so
// that nothing of the desktop opens it.
void seedBackupTask(const QString &appPath, const ServedRecorder &recorder)
{
    QDir().mkpath(driveSettingsPath(appPath) + "/core");
    QFile file(driveSettingsPath(appPath) + "/core/PelkBackupTasks.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject task {{"queue", 0}, {"taskId", "backupTask-drive"}, {"name", "Drive backup"},
        {"dvrId", recorder.dvrId()}, {"address", "127.0.0.1"}, {"login", "pelk-admin"},
        {"password", ""}, {"port", recorder.port()}, {"beginTime", QString::number(now - 3600000)},
        {"endTime", QString::number(now)}, {"channels", QJsonArray {0}},
        {"destination", appPath + "/backup-never-made"}, {"number", 0}, {"text", ""},
        {"addPlayer", true}, {"size", "0"}, {"files", "0"}, {"progress", 100},
        {"startTime", QString::number(now)}, {"finishTime", QString::number(now)}, {"state", 2},
        {"message", ""}, {"done", QJsonArray {0}}};
    file.write(QJsonDocument(QJsonArray {task}).toJson());
}

// The stand-in of a view type's drive, registered with the server as the
// wizard registers a recorder.
struct DriveRecorder
{
    RecorderNeed need;
    QTemporaryDir folder;
    std::unique_ptr<ServedRecorder> recorder;
    // It was lost under a held loop once and runs again since.
    bool lost = false;
    // The server's record of it was removed under an open page; it is
    // registered again before the next pass.
    bool withdrawn = false;
};

// Whether the demangled frame is the function: "Class::member" by its full
// name, a namespace's own function ("execCheckListMenu") by its name after
// any namespaces (lower-case, or anonymous), never as a class's member.
bool namesFunction(const QByteArray &frame, const char *function)
{
    const QByteArray call = QByteArray(function) + '(';
    if (frame.startsWith(call))
        return true;
    if (call.contains("::"))
        return false;
    const int at = frame.indexOf("::" + call);
    if (at < 0 || (frame.left(at).contains(' ') && !frame.left(at).endsWith(')')))
        return false;
    const int scope = frame.lastIndexOf("::", at - 1);
    const char first = frame.at(scope < 0 ? 0 : scope + 2);
    // A namespace named as a class is (the local archive's pages' helpers).
    static const QByteArrayList namespaces {"QLocalArchiveView"};
    const QByteArray owner = frame.mid(scope < 0 ? 0 : scope + 2, at - (scope < 0 ? 0 : scope + 2));
    return first == '(' || (first >= 'a' && first <= 'z') || namespaces.contains(owner);
}

// A function of a file's own (an anonymous namespace's) has no name on the
// stack: the members that call it stand for it.
struct StandIn
{
    const char *caller;
    const char *file;
    const char *function;
};
const StandIn kStandIns[] = {
    {"QDoorLayoutDialog::accept", "client/plugins/doorcontrol/doorlayoutdialog.cpp", "warn"},
    {"QLayoutEditDialog::addCamera", "client/plugins/doorcontrol/doorlayoutdialog.cpp", "warn"},
    {"QLayoutEditDialog::accept", "client/plugins/doorcontrol/doorlayoutdialog.cpp", "warn"},
};

// The row of the function that the frame's stand-in is for, or -1.
int standInRow(const QByteArray &frame)
{
    for (const StandIn &standIn : kStandIns) {
        if (!namesFunction(frame, standIn.caller))
            continue;
        int index = 0;
        for (const LoopSite &site : kLoopSites) {
            if (qstrcmp(site.file, standIn.file) == 0
                && qstrcmp(site.function, standIn.function) == 0)
                return index;
            ++index;
        }
    }
    return -1;
}

// The row whose function is innermost on the calling stack, or -1.
int rowOnStack()
{
    void *frames[160];
    const int count = backtrace(frames, 160);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return -1;
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
        // "/path/lib.so(_ZN...+0x1a) [0x...]"
        const char *open = strchr(symbols[i], '(');
        const char *plus = open ? strchr(open, '+') : nullptr;
        if (!open || !plus || plus == open + 1)
            continue;
        const std::string mangled(open + 1, plus);
        int status = 0;
        char *demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (!demangled)
            continue;
        const QByteArray name(demangled);
        free(demangled);
        int index = 0;
        for (const LoopSite &site : kLoopSites) {
            if (namesFunction(name, site.function)) {
                found = index;
                break;
            }
            ++index;
        }
        if (found < 0)
            found = standInRow(name);
    }
    free(symbols);
    return found;
}

// The calling stack, demangled, for a loop that no row names.
void printStack(const QString &kind)
{
    void *frames[40];
    const int count = backtrace(frames, 40);
    char **symbols = backtrace_symbols(frames, count);
    fprintf(stderr, "stack of %s:\n", qPrintable(kind));
    for (int i = 0; symbols && i < count; ++i) {
        const char *open = strchr(symbols[i], '(');
        const char *plus = open ? strchr(open, '+') : nullptr;
        std::string name = symbols[i];
        if (open && plus && plus > open + 1) {
            int status = 0;
            char *demangled = abi::__cxa_demangle(
                std::string(open + 1, plus).c_str(), nullptr, nullptr, &status);
            if (demangled)
                name = demangled;
            free(demangled);
        }
        fprintf(stderr, "  %s\n", name.c_str());
    }
    free(symbols);
}

QString rowName(int row)
{
    return row < 0 ? QStringLiteral("(no row)") : QString::fromLatin1(kLoopSites[row].function);
}

// Where the passes' configuration consoles log in: the server's local port,
// or a relay in front of it while a case sets one.
int g_consolePort = 0;
int consoleLocalPort(const TolmarcServer &server)
{
    return g_consolePort ? g_consolePort : server.localPort();
}
struct ConsolePortOverride
{
    explicit ConsolePortOverride(int port) { g_consolePort = port; }
    ~ConsolePortOverride() { g_consolePort = 0; }
};

// Whether the row of the function was driven.
bool drivenSite(const QSet<int> &driven, const char *function)
{
    int row = 0;
    for (const LoopSite &site : kLoopSites) {
        if (qstrcmp(site.function, function) == 0 && driven.contains(row))
            return true;
        ++row;
    }
    return false;
}

QApplication &consoleApplication()
{
    return *qobject_cast<QApplication *>(QCoreApplication::instance());
}

// What the passes over one view learn of its lists (and of its tool areas,
// by their items), each named by its place in the view: the ones that showed rows when the explore
// came to them (a later pass waits for their rows before it explores them, as a user waits for a
// list to fill), and the ones among them that did not show them again in time (filled by something
// that the explore did after it passed them): these are not waited for again.
struct ListMemory
{
    // How long the first pass waits for any list of the view to fill; 0
    // once a pass found them all empty.
    int firstWaitMs = 2000;
    QSet<QString> filled;
    QSet<QString> unreliable;
};

// One pass over a view in a configuration window of its own program.
class Pass
{
public:
    Pass(TolmarcServer &server, const QString &folder, const QString &type, QSet<int> &driven,
        ListMemory &lists)
        : m_server(server)
        , m_type(type)
        , m_driven(driven)
        , m_lists(lists)
        , m_operator(type == kOperatorWindow)
        , m_program(consoleApplication(), folder,
              m_operator ? QStringList {"TolmarcConfig", "-operator", "-settings_path",
                  m_settings.filePath("settings"), "-log_path", m_settings.filePath("log")}
                         : QStringList {"TolmarcConfig", "-serverManager.localPort",
                             QString::number(consoleLocalPort(server)), "-settings_path",
                             driveSettingsPath(folder), "-log_path", folder + "/log"})
    {
        QSettingsLocal("wizard").setValue("show", false);
    }

    // The row that this pass drove, -1 when it reached none that was not
    // driven before.
    int run()
    {
        const auto menus = QPopupRunner::setMenuResponder(
            [&](QMenu *menu) -> QAction * { return onMenu(menu); });
        const auto dialogs
            = QPopupRunner::setDialogResponder([&](QDialog *dialog) { return onDialog(dialog); });
        // A drag that this pass does not hold is dropped where the view
        // takes it, as a user drops it.
        const auto drags = QPopupRunner::setDragResponder([&](QDrag *drag) {
            if (reached("drag") || m_holding)
                return Qt::IgnoreAction;
            return drop(drag);
        });
        const auto prompts = QPrompt::setResponder(
            [&](const QPromptRequest &request) { return onPrompt(request); });
        // A wait runs its own loop, and a dialog of the caller's own runs
        // outside the responders: they are met from the event loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { onWatch(); });
        watch.start(50);

        if (m_operator)
            openOperatorWindow();
        else
            openPage();
        if (m_view && m_afterOpen)
            m_afterOpen(m_program.shell(), m_view);
        if (m_view && m_viewProbe)
            m_viewProbe(m_view, m_program.shell(), [this] { return over(); });
        if (m_view && !over())
            explore();
        learnLateLists();
        if (m_operator)
            closeOperatorWindow();
        else
            closePage();
        watch.stop();
        QPrompt::setResponder(prompts);
        QPopupRunner::setMenuResponder(menus);
        QPopupRunner::setDialogResponder(dialogs);
        QPopupRunner::setDragResponder(drags);
        if (m_drove >= 0) {
            const std::string row = rowName(m_drove).toStdString();
            EXPECT_TRUE(m_lost) << row;
            if (!m_operator) {
                EXPECT_TRUE(m_page.isNull()) << row;
            }
            EXPECT_TRUE(m_lossTold.contains(m_operator ? kOperatorLossText : kLossText))
                << row << ": " << m_lossTold.toStdString();
        }
        if (m_program.shell().connection()->connectionState() != Disconnected)
            m_program.shell().connection()->disconnect();
        return m_drove;
    }

    // The loops met that no row names.
    const QStringList &unnamed() const { return m_unnamed; }
    // What runs before the server is stopped under a loop.
    void setBeforeStop(std::function<void()> run) { m_beforeStop = std::move(run); }
    // What runs on the pass's console before its page opens.
    void setBeforeOpen(std::function<void(QKiv &)> run) { m_beforeOpen = std::move(run); }
    // Whether a list that was empty when the explore came to it filled
    // later in the pass: another pass explores it.
    bool learnt() const { return m_learnt; }
    // The recorder stand-in that the view's pages read.
    void useRecorder(DriveRecorder *recorder) { m_recorder = recorder; }
    // What a dialog of the view is tried with after its own buttons, before
    // its OK.
    void setDialogProbe(std::function<void(QDialog *)> run) { m_dialogProbe = std::move(run); }
    // What runs on the pass's console once its view shows, before the
    // explore.
    void setAfterOpen(std::function<void(QKiv &, QWidget *)> run) { m_afterOpen = std::move(run); }
    // What the view is tried with before it is explored (a row that the
    // explore's first rows do not reach).
    using ViewProbe
        = std::function<void(QWidget *, QKiv &shell, const std::function<bool()> &over)>;
    void setViewProbe(ViewProbe run) { m_viewProbe = std::move(run); }

private:
    bool over() const
    {
        return m_drove >= 0 || !m_view
            || m_program.shell().connection()->connectionState() != Connected;
    }

    // The view on the configuration window's page.
    void openPage()
    {
        auto *window = new QMainConfigurationWindow(&m_program.shell());
        m_window = window;
        EXPECT_EQ(m_program.shell().connection()->connectionState(), Connected);
        window->resize(1200, 900);
        window->show();
        if (m_beforeOpen)
            m_beforeOpen(m_program.shell());
        m_page = window->currentView();
        EXPECT_FALSE(m_page.isNull());
        if (m_recorder)
            waitForRecorder();
        if (m_recorder && m_recorder->need.camera) {
            m_program.shell().current()->setDevice(kRecorderDvr);
            m_program.shell().current()->setVideoChannel(
                QStringLiteral("video..live..0..%1..0").arg(kRecorderDvr));
            // The player's time bar over the last hour, which holds the
            // recording, as a user picks it.
            KivInterface &shell = m_program.shell();
            if (ArchivePlayerInterface *player
                = shell.archive() ? shell.archive()->player(0) : nullptr) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                player->setMapRange(now - 3600 * 1000, now + 60 * 1000);
            }
        }
        if (m_page)
            m_view
                = m_program.shell().viewManager()->createView(m_page, m_type, nullptr, nullptr, {});
        if (m_view) {
            m_view->setGeometry(m_page->rect());
            m_view->show();
        }
    }
    // The console's video-server plug-in has the recorder connected (it
    // reaches it straight, with the record's account), and the object that
    // the page reads is served.
    void waitForRecorder()
    {
        IfApp *app = m_program.shell().app();
        registerPelkMessages(app->ioManager());
        QIfHolder<IfObjectProxy> manager
            = app->objectManager()->object<IfObjectProxy>("object.PelkConnectionManager..kiv");
        ASSERT_TRUE(manager && manager->isAttached()) << "no video-server plug-in";
        QString state;
        EXPECT_TRUE(waitFor(
            [&] {
                QIfHolder<QPelkGetServerStates2> states
                    = qIoCreate<QPelkGetServerStates2>(app->ioManager());
                manager->request(states.get());
                if (!waitFor([&] { return states->isFinished(); }, 5000))
                    return false;
                const auto &answer = states->responseRecord();
                state = answer.serverStates.value(answer.ids.indexOf(kRecorderDvr));
                return state == "Connected";
            },
            30000))
            << state.toStdString();
        if (m_recorder->need.presets > 0) {
            QIfHolder<IfVideoChannel> camera = app->objectManager()->object<IfVideoChannel>(
                QStringLiteral("video..live..0..%1..0").arg(kRecorderDvr));
            EXPECT_TRUE(waitFor(
                [&] { return camera && camera->presets().size() == m_recorder->need.presets; },
                30000))
                << "the recorder's presets did not reach the console";
        }
        const QString object = m_recorder->need.object;
        if (!object.isEmpty()) {
            EXPECT_TRUE(waitFor(
                [&] {
                    QIfHolder<IfObjectProxy> proxy
                        = app->objectManager()->object<IfObjectProxy>(object);
                    return proxy && proxy->isAttached();
                },
                30000))
                << object.toStdString();
        }
    }

    // The configuration console ends with the loss, else as a user closes it.
    void closePage()
    {
        if (m_drove < 0 && m_window)
            m_window->close();
        EXPECT_TRUE(waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return m_window.isNull();
            },
            30000));
    }

    // The operator console logged in from its connect screen as the
    // server's administrator, in administrator mode: the whole window is
    // explored.
    void openOperatorWindow()
    {
        QConnectionAddress site;
        site.id = "drive";
        site.serverManager = true;
        site.address = "127.0.0.1";
        site.port = m_server.commandPort();
        site.login = kAdministrator;
        site.password = kAdministratorPassword;
        site.description = "Drive site";
        EXPECT_TRUE(m_program.shell().connection()->addressBook()->add(site));
        m_program.openOperatorConsole();
        if (m_program.operatorWindows().empty())
            return;
        QMainApplicationWindow *window = m_program.operatorWindows().front().get();
        m_window = window;
        for (auto *tile : window->findChildren<QConnectionListItemWidget *>())
            if (tile->address().description == site.description)
                QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_TRUE(waitFor(
            [&] {
                return m_program.shell().connection()->isConnected()
                    && operatorPage() == "MainView";
            },
            60000))
            << operatorPage().toStdString();
        EXPECT_TRUE(m_program.shell().admin()->logIn(QString()));
        m_page = window->page();
        m_view = window;
    }
    QString operatorPage() const
    {
        auto *window = qobject_cast<QMainApplicationWindow *>(m_window.data());
        auto *view = window ? qobject_cast<QViewWidget *>(window->page()) : nullptr;
        return view ? view->name() : QString();
    }
    // The operator console returns to its connect screen with the loss.
    void closeOperatorWindow()
    {
        if (m_drove < 0)
            return;
        const std::string row = rowName(m_drove).toStdString();
        EXPECT_TRUE(waitFor(
            [&] {
                return m_program.shell().connection()->connectionState() == Disconnected
                    && operatorPage() == "ConnectionView";
            },
            30000))
            << row << ": " << operatorPage().toStdString();
        m_lossTold = m_program.shell().message()->currentMessage();
    }

    // A loop opened: true when this pass drove it (the server is gone).
    bool reached(const QString &kind)
    {
        if (m_drove >= 0 || m_holding)
            return m_drove >= 0;
        const int row = rowOnStack();
        if (row < 0) {
            if (!m_unnamed.contains(kind))
                m_unnamed << kind;
            if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_STACKS"))
                printStack(kind);
            return false;
        }
        if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TRACE"))
            fprintf(stderr, "loop %s in %s\n", qPrintable(kind), kLoopSites[row].function);
        if (m_driven.contains(row))
            return false;
        m_drove = row;
        m_driven.insert(row);
        m_holding = true;
        const std::string name = rowName(row).toStdString();
        if (m_beforeStop)
            m_beforeStop();
        EXPECT_EQ(m_server.stop(), 0) << name;
        m_lost = waitFor([&] { return QPopupRunner::isEndingLoops(); }, 30000);
        EXPECT_EQ(m_program.shell().connection()->connectionState(), Connected) << name;
        EXPECT_FALSE(m_page.isNull()) << name;
        if (m_recorder && m_recorder->need.ownPage && !m_recorder->lost) {
            // Its recorder goes too, as a recorder's own page sees it.
            m_recorder->recorder->stop();
            m_recorder->lost = true;
            fprintf(stderr, "drive %s: the recorder is lost too\n", qPrintable(m_type));
        }
        fprintf(stderr, "drive %s: %s in %s\n", qPrintable(m_type), qPrintable(kind),
            kLoopSites[row].function);
        // What the user sees with the loop held: TOLMARC_LOOP_DRIVE_SHOTS
        // names a folder for a picture of the screen per row.
        if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_SHOTS"))
            if (QScreen *screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(qEnvironmentVariable("TOLMARC_LOOP_DRIVE_SHOTS") + "/"
                    + QString::fromLatin1(kLoopSites[row].function).replace("::", "-") + ".png");
        m_holding = false;
        return true;
    }

    QAction *onMenu(QMenu *menu)
    {
        if (reached("menu") || m_holding || m_inDialog > 1)
            return nullptr;
        if (m_menuDepth++ > 0) {
            --m_menuDepth;
            return nullptr;
        }
        const QList<QAction *> entries = menuEntries(menu);
        m_menuEntries = qMax(m_menuEntries, int(entries.size()));
        --m_menuDepth;
        return m_choice >= 0 && m_choice < entries.size() ? entries.at(m_choice) : nullptr;
    }

    int onDialog(QDialog *dialog)
    {
        const QString kind = QStringLiteral("dialog ") + dialog->metaObject()->className();
        if (reached(kind) || m_holding)
            return QDialog::Rejected;
        // A dialog that opens with another title (a picker of cameras or
        // of layouts) is another one to probe.
        const QString probe = kind + ' ' + dialog->windowTitle();
        if (m_inDialog > 0 || m_probed.contains(probe))
            return QDialog::Rejected;
        // Its own buttons first, then its OK, each once in this pass.
        m_probed.insert(probe);
        ++m_inDialog;
        QPointer<QDialog> alive(dialog);
        m_probing.insert(dialog);
        dialog->show();
        QList<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            if (!qobject_cast<QDialogButtonBox *>(button->parentWidget()))
                buttons << button;
        int pressed = 0;
        for (const QPointer<QAbstractButton> &button : buttons) {
            if (over() || !alive || pressed >= kMostEntries)
                break;
            // A button that closed the dialog does not end its probe.
            if (alive && !dialog->isVisible())
                dialog->show();
            // The row that a button acts on is chosen first.
            for (QAbstractItemView *list : dialog->findChildren<QAbstractItemView *>())
                if (alive && list->isVisible() && list->model() && !list->currentIndex().isValid()
                    && list->model()->index(0, 0).isValid() && !qobject_cast<QHeaderView *>(list))
                    list->setCurrentIndex(list->model()->index(0, 0));
            if (button && button->isVisible() && button->isEnabled() && !button->isCheckable()) {
                ++pressed;
                button->click();
            }
        }
        if (m_dialogProbe && !over() && alive)
            m_dialogProbe(dialog);
        // Its OK pressed as a user presses it (what the form stores runs on
        // its button box's OK), or the dialog accepted where it has none.
        const auto pressOk = [&] {
            if (alive && !dialog->isVisible())
                dialog->show();
            for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
                QPushButton *ok = box->button(QDialogButtonBox::Ok);
                if (ok && ok->isVisible() && ok->isEnabled()) {
                    ok->click();
                    return;
                }
            }
            if (alive)
                dialog->accept();
        };
        int result = QDialog::Rejected;
        if (!over() && alive) {
            pressOk();
            if (alive)
                result = dialog->result();
        }
        // Refused as it stood: once more with a name in every empty field.
        if (!over() && alive && result != QDialog::Accepted) {
            for (QLineEdit *field : dialog->findChildren<QLineEdit *>())
                if (field->isVisible() && field->isEnabled() && !field->isReadOnly()
                    && field->text().isEmpty())
                    field->setText(field->echoMode() == QLineEdit::Normal
                            ? QStringLiteral("Drive")
                            : QStringLiteral("Drive-pw-1"));
            pressOk();
            if (alive)
                result = dialog->result();
        }
        if (alive)
            dialog->hide();
        m_probing.remove(dialog);
        --m_inDialog;
        return result;
    }

    // A dialog of a recorder's pages is tried with its OK button, which
    // checks its fields before it accepts (the backup task's form), as a
    // user presses it.
    void acceptDialog(QDialog *dialog)
    {
        if (m_recorder)
            for (auto *box : dialog->findChildren<QDialogButtonBox *>()) {
                QPushButton *ok = box->button(QDialogButtonBox::Ok);
                if (ok && ok->isVisible() && ok->isEnabled()) {
                    ok->click();
                    return;
                }
            }
        dialog->accept();
    }

    QPromptAnswer onPrompt(const QPromptRequest &request)
    {
        QPromptAnswer answer;
        if (request.title == kLossTitle) {
            m_lossTold = request.text;
            answer.button = QMessageBox::Ok;
            return answer;
        }
        if (request.text == "Close the application?" && !m_operator) {
            // The configuration window's close, which ends every pass that
            // drove nothing; ended by the loss, it closes nothing.
            if (reached("question " + request.title)) {
                answer.button = QMessageBox::Cancel;
                return answer;
            }
            answer.button = QMessageBox::Ok;
            return answer;
        }
        reached("question " + request.title);
        // A name asked for is given, so that what it names is there for the
        // next pass's menus; a number too.
        if (m_drove < 0 && request.kind == QPromptRequest::Text) {
            answer.accepted = true;
            answer.text = request.echo == QLineEdit::Normal ? QStringLiteral("Drive")
                                                            : QStringLiteral("Drive-pw-1");
            return answer;
        }
        // A file to save a recorder's data in is one of the drive's own,
        // below the recorder's export folder (where it writes AVI files).
        // Once an export the recorder takes has been driven, the file lies
        // beyond its export root, and the recorder refuses it.
        if (m_drove < 0 && request.kind == QPromptRequest::SaveFile && m_recorder) {
            answer.accepted = true;
            const bool refused = drivenSite(m_driven, "QExportAviDialog::onExportMessage");
            const QString folder = m_recorder->folder.path() + (refused ? "/outside" : "/export");
            QDir().mkpath(folder);
            answer.text = folder + "/saved.avi";
            return answer;
        }
        // A folder that the local archive's page asks for is a new one of
        // the drive's own.
        if (m_drove < 0 && request.kind == QPromptRequest::Directory && m_recorder
            && m_recorder->need.localArchive) {
            answer.accepted = true;
            answer.text = m_recorder->folder.path() + "/archive";
            QDir().mkpath(answer.text);
            return answer;
        }
        if (m_drove < 0 && request.kind == QPromptRequest::Integer) {
            answer.accepted = true;
            answer.number = request.number;
            return answer;
        }
        // A task is disabled to open its items, as a user lets it be.
        if (m_drove < 0 && request.title == "Task is not disabled!") {
            answer.button = QMessageBox::Yes;
            return answer;
        }
        // The safe answer: nothing is removed, nothing is chosen.
        answer.button = request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
            : request.buttons.testFlag(QMessageBox::No)               ? QMessageBox::No
                                                                      : QMessageBox::Ok;
        return answer;
    }

    void onWatch()
    {
        if (m_holding || m_watching)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        QWidget *popup = QApplication::activePopupWidget();
        QWidget *open = popup ? popup : modal;
        // A dialog that a responder is probing is shown without a loop.
        if (!open || !open->isVisible() || m_probing.contains(open))
            return;
        m_watching = true;
        const QString kind = QStringLiteral("modal %1 \"%2\"")
                                 .arg(open->metaObject()->className(), open->windowTitle());
        if (!reached(kind) && !chooseInOwnMenu(qobject_cast<QMenu *>(open))) {
            if (auto *dialog = qobject_cast<QDialog *>(open))
                dialog->reject();
            else
                open->close();
        }
        m_watching = false;
    }

    // The entries a menu offers, its submenus' included: the enabled and
    // shown ones, at most kMostEntries.
    static QList<QAction *> menuEntries(QMenu *menu)
    {
        QList<QAction *> entries;
        std::function<void(QMenu *)> collect = [&](QMenu *from) {
            for (QAction *action : from->actions()) {
                if (action->isSeparator() || !action->isEnabled() || !action->isVisible())
                    continue;
                if (action->menu())
                    collect(action->menu());
                else if (entries.size() < kMostEntries)
                    entries << action;
            }
        };
        collect(menu);
        return entries;
    }

    // A menu that a call site runs on its own (the log view's, below the
    // popup runner) has its entries counted and the chosen one clicked, as
    // the runner's menus have: true when one was.
    bool chooseInOwnMenu(QMenu *menu)
    {
        if (!menu || m_drove >= 0 || rowOnStack() < 0)
            return false;
        const QList<QAction *> entries = menuEntries(menu);
        m_menuEntries = qMax(m_menuEntries, int(entries.size()));
        if (m_choice < 0 || m_choice >= entries.size())
            return false;
        const QPointer<QAction> chosen = entries.at(m_choice);
        menu->hide();
        if (chosen)
            chosen->trigger();
        return true;
    }

    // Runs the trigger once without choosing in a menu, then once for each
    // entry of the menu it opened.
    void tryTrigger(const std::function<void()> &trigger)
    {
        m_menuEntries = 0;
        m_choice = -1;
        trigger();
        const int entries = m_menuEntries;
        for (int choice = 0; choice < entries && !over(); ++choice) {
            m_choice = choice;
            trigger();
        }
        m_choice = -1;
    }

    void explore()
    {
        // A view whose opening drove a loop is being retired with the loss.
        if (over())
            return;
        // Lists that the server fills have their rows first (or none at the
        // deadline, and then the later passes wait no more).
        const QList<QAbstractItemView *> lists = m_view->findChildren<QAbstractItemView *>();
        if (!lists.isEmpty() && m_lists.firstWaitMs > 0
            && !waitFor(
                [&] {
                    for (QAbstractItemView *list : lists)
                        if (list->model() && list->model()->rowCount() > 0)
                            return true;
                    return false;
                },
                m_lists.firstWaitMs))
            m_lists.firstWaitMs = 0;
        // The tabs' pages that show (a view may open on the tab it showed
        // last), then each other page of its tabs in turn.
        QList<QPointer<QTabWidget>> tabs;
        QList<int> shown;
        for (auto *tab : m_view->findChildren<QTabWidget *>()) {
            tabs << tab;
            shown << tab->currentIndex();
        }
        exploreArea(m_view);
        for (int t = 0; t < tabs.size(); ++t)
            for (int index = 0; tabs[t] && index < tabs[t]->count() && !over(); ++index) {
                const QPointer<QTabWidget> &tab = tabs[t];
                if (index == shown[t])
                    continue;
                tab->setCurrentIndex(index);
                if (QWidget *page = tab->widget(index))
                    exploreArea(page);
            }
        exploreOwnWindows();
        if (over())
            return;
        // The host's Apply, as the pages join it.
        QList<QPointer<QWidget>> pages {m_view.data()};
        for (QWidget *page : m_view->findChildren<QWidget *>())
            pages << page;
        for (const QPointer<QWidget> &page : pages) {
            if (over())
                return;
            if (page && page->metaObject()->indexOfMethod("applyChanges()") >= 0)
                tryTrigger([&] {
                    if (page && !over())
                        QMetaObject::invokeMethod(page, "applyChanges");
                });
        }
        QList<QPointer<QAction>> actions;
        for (auto *action : m_view->findChildren<QAction *>())
            actions << action;
        for (const QPointer<QAction> &action : actions) {
            if (over())
                return;
            if (action && action->isEnabled() && !action->isSeparator())
                tryTrigger([&] {
                    if (action && !over())
                        action->trigger();
                });
        }
    }

    // A window of its own that the view opened from its buttons (the POS
    // manager's protocol editor, the player's export dialog, which runs no
    // loop), explored as the view is.
    void exploreOwnWindows()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *widget : m_view->findChildren<QWidget *>())
            if (widget->isWindow() && widget->isVisible() && !widget->isModal()
                && !m_probing.contains(widget) && !qobject_cast<QMenu *>(widget))
                windows << widget;
        for (const QPointer<QWidget> &window : windows) {
            if (!window || over())
                continue;
            auto *dialog = qobject_cast<QDialog *>(window.data());
            // A dialog's own buttons, then its OK, and what it went on with
            // (an export started) is waited for until it ends it: its Cancel
            // would end that at once.
            exploreArea(window, dialog != nullptr);
            if (!dialog)
                continue;
            if (window && window->isVisible() && !over())
                acceptDialog(dialog);
            waitFor([&] { return over() || !window || !window->isVisible(); }, 30000);
        }
    }

    // The context menus, double clicks and buttons of what the area shows
    // (of a dialog, as a dialog is probed, only its own push buttons: not
    // those of its button box, nor its check boxes).
    void exploreArea(QWidget *root, bool ownButtons = false)
    {
        // Context menus: on the area and in each scrolled area's middle.
        QList<QPair<QPointer<QWidget>, QPoint>> places {{root, root->rect().center()}};
        for (auto *area : root->findChildren<QAbstractScrollArea *>())
            places.append({area->viewport(), area->viewport()->rect().center()});
        // A view that is a scrolled area itself (a log's output) takes its
        // menu in its own viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(root))
            places.append({area->viewport(), area->viewport()->rect().center()});
        for (const auto &place : places) {
            if (over())
                return;
            tryTrigger([&] {
                QWidget *area = place.first;
                if (!area || !area->isVisible() || over())
                    return;
                QContextMenuEvent event(
                    QContextMenuEvent::Mouse, place.second, area->mapToGlobal(place.second));
                QApplication::sendEvent(area, &event);
            });
        }
        // A list's first rows (in a tree the first one's first and last child
        // too):
        // each chosen, clicked, right-clicked, asked for its menu and double-clicked.
        QList<QPointer<QAbstractItemView>> lists;
        for (auto *list : root->findChildren<QAbstractItemView *>())
            lists << list;
        // The rows that a list lets be dragged are dragged away first, while
        // no click has chosen anything yet: the first row, in a tree its
        // first child too.
        for (const QPointer<QAbstractItemView> &list : lists) {
            if (over())
                return;
            if (!list || !list->model() || !list->isVisible() || !list->dragEnabled())
                continue;
            awaitRows(list);
            for (int child = 0; child < 2; ++child)
                tryTrigger([&] {
                    if (!list || !list->model() || over())
                        return;
                    QAbstractItemModel *model = list->model();
                    if (auto *tree = qobject_cast<QTreeView *>(list.data()))
                        tree->expandAll();
                    const QModelIndex index
                        = child == 0 ? model->index(0, 0) : model->index(0, 0, model->index(0, 0));
                    if (!index.isValid())
                        return;
                    list->scrollTo(index);
                    dragFrom(list->viewport(), list->visualRect(index).center());
                });
        }
        for (const QPointer<QAbstractItemView> &list : lists) {
            if (list && qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TRACE")) {
                QStringList children;
                QAbstractItemModel *model = list->model();
                for (int child = 0; model && child < model->rowCount(model->index(0, 0)); ++child)
                    children << model->index(child, 0, model->index(0, 0)).data().toString();
                fprintf(stderr, "list %s visible %d rows %d: %s\n", qPrintable(list->objectName()),
                    list->isVisible(), model ? model->rowCount() : -1,
                    qPrintable(children.join(", ")));
            }
            if (!list || !list->model() || !list->isVisible())
                continue;
            awaitRows(list);
            if (!list || !list->model() || over())
                continue;
            // Rows by their place (a parent's row, -1 at the top, and the
            // row): a list that the server refills keeps no index.
            QList<QPair<int, int>> rows;
            QAbstractItemModel *model = list->model();
            if (model->index(0, 0).isValid()) {
                rows << qMakePair(-1, 0);
                if (auto *tree = qobject_cast<QTreeView *>(list.data())) {
                    tree->expandAll();
                    if (model->index(0, 0, model->index(0, 0)).isValid())
                        rows << qMakePair(0, 0);
                    // its second and its last one, which may be of another
                    // kind (a recorder after a group, a group that the
                    // explore added after the recorders).
                    const int children = model->rowCount(model->index(0, 0));
                    if (children > 1)
                        rows << qMakePair(0, 1);
                    if (children > 2)
                        rows << qMakePair(0, children - 1);
                }
                if (model->index(1, 0).isValid())
                    rows << qMakePair(-1, 1);
                // and the last one, of another kind where the list holds a
                // few (a task's actions).
                if (model->rowCount() > 2)
                    rows << qMakePair(-1, model->rowCount() - 1);
            }
            for (const QPair<int, int> &row : rows) {
                const auto at = [&]() -> QPoint {
                    if (!list || !list->model())
                        return {-1, -1};
                    if (auto *tree = qobject_cast<QTreeView *>(list.data()))
                        tree->expandAll();
                    QAbstractItemModel *now = list->model();
                    const QModelIndex index = row.first < 0
                        ? now->index(row.second, 0)
                        : now->index(row.second, 0, now->index(row.first, 0));
                    if (!index.isValid())
                        return {-1, -1};
                    list->setCurrentIndex(index);
                    list->scrollTo(index);
                    return list->visualRect(index).center();
                };
                const auto onRow = [&](const std::function<void(QWidget *, QPoint)> &act) {
                    tryTrigger([&] {
                        const QPoint point = at();
                        if (list && !over() && point.x() >= 0)
                            act(list->viewport(), point);
                    });
                };
                if (over())
                    return;
                // Chosen by a click, as a user chooses it (a page shows what
                // belongs to the clicked row).
                onRow([](QWidget *port, QPoint point) {
                    QTest::mouseClick(port, Qt::LeftButton, {}, point);
                });
                if (over())
                    return;
                onRow([](QWidget *port, QPoint point) {
                    QTest::mousePress(port, Qt::RightButton, {}, point);
                    QTest::mouseRelease(port, Qt::RightButton, {}, point);
                });
                if (over())
                    return;
                onRow([](QWidget *port, QPoint point) {
                    QContextMenuEvent event(
                        QContextMenuEvent::Mouse, point, port->mapToGlobal(point));
                    QApplication::sendEvent(port, &event);
                });
                if (over())
                    return;
                onRow([](QWidget *port, QPoint point) {
                    QTest::mouseDClick(port, Qt::LeftButton, {}, point);
                });
            }
        }
        // A list that lost its chosen row (a double click or a button may
        // have reloaded it) has its first row chosen again, as a user
        // chooses the row that a button acts on.
        const auto chooseAgain = [&] {
            for (const QPointer<QAbstractItemView> &list : lists)
                if (list && list->model() && list->isVisible() && !list->currentIndex().isValid()
                    && list->model()->index(0, 0).isValid()
                    && !qobject_cast<QHeaderView *>(list.data()))
                    list->setCurrentIndex(list->model()->index(0, 0));
        };
        // What a tool area holds (a button, or the widget of an action) is
        // dragged to another place and asked for its menu, before a click
        // may rebuild the area.
        QList<QPointer<QWidget>> items;
        for (QWidget *area : root->findChildren<QWidget *>())
            if (area->inherits("QToolAreaView") && area->isVisible()) {
                const QPointer<QWidget> held(area);
                awaitItems(held);
                if (held)
                    items << visibleItems(held);
            }
        for (const QPointer<QWidget> &item : items) {
            if (over())
                return;
            if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TRACE") && item)
                fprintf(stderr, "tool area item %s\n", item->metaObject()->className());
            tryTrigger([&] {
                if (item && !over())
                    dragFrom(item, item->rect().center());
            });
            tryTrigger([&] {
                if (!item || over())
                    return;
                QTest::mousePress(item, Qt::RightButton, {}, item->rect().center());
                if (item)
                    QTest::mouseRelease(item, Qt::RightButton, {}, item->rect().center());
            });
        }
        QList<QPointer<QAbstractButton>> buttons;
        for (auto *button : root->findChildren<QAbstractButton *>())
            if (!ownButtons
                || (!qobject_cast<QDialogButtonBox *>(button->parentWidget())
                    && !button->isCheckable()))
                buttons << button;
        for (const QPointer<QAbstractButton> &button : buttons) {
            if (over())
                return;
            chooseAgain();
            if (!over() && button && button->isVisible() && button->isEnabled())
                tryTrigger([&] {
                    if (button && !over()) {
                        if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TRACE"))
                            fprintf(stderr, "button %s \"%s\"\n", qPrintable(button->objectName()),
                                qPrintable(button->text()));
                        button->click();
                    }
                });
        }
    }

    // A drag as a user starts it: pressed, moved past the drag distance in a
    // few steps with the button held, released.
    static void dragFrom(QWidget *widget, QPoint from)
    {
        const QPointer<QWidget> alive(widget);
        const int step = QApplication::startDragDistance() + 2;
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        QPoint at = from;
        for (int moves = 0; moves < 3 && alive; ++moves) {
            at += QPoint(step, step);
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        }
        if (alive)
            QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }

    // The drag dropped on the first place of the view that takes it (its own
    // source aside); what it was dropped as, or none.
    Qt::DropAction drop(QDrag *drag)
    {
        QWidget *root = m_operator ? m_window.data() : m_view.data();
        auto *source = qobject_cast<QWidget *>(drag->source());
        if (!root || m_dropping || over())
            return Qt::IgnoreAction;
        m_dropping = true;
        Qt::DropAction result = Qt::IgnoreAction;
        QList<QPointer<QWidget>> places;
        for (QWidget *place : root->findChildren<QWidget *>())
            if (place->acceptDrops() && place->isVisible() && place != source
                && !(source && source->isAncestorOf(place)))
                places << place;
        const QPointer<QDrag> alive(drag);
        for (const QPointer<QWidget> &place : places) {
            if (!place || !alive || over())
                break;
            const QPoint at = place->rect().center();
            const Qt::DropActions actions = drag->supportedActions();
            QDragEnterEvent enter(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(place, &enter);
            if (!place || !alive || !enter.isAccepted())
                continue;
            QDragMoveEvent move(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(place, &move);
            if (!place || !alive)
                continue;
            if (!move.isAccepted()) {
                QDragLeaveEvent leave;
                QApplication::sendEvent(place, &leave);
                continue;
            }
            if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TRACE"))
                fprintf(stderr, "drop \"%s\" on %s %s\n", qPrintable(drag->mimeData()->text()),
                    place->metaObject()->className(), qPrintable(place->objectName()));
            QDropEvent dropped(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(place, &dropped);
            if (dropped.isAccepted())
                result = dropped.dropAction();
            break;
        }
        m_dropping = false;
        return result;
    }

    // A widget's place in the view: the class and name of it and of each
    // widget above it.
    QString placeOf(QWidget *widget) const
    {
        QStringList names;
        for (QObject *at = widget; at && at != m_view; at = at->parent())
            names.prepend(
                QString::fromLatin1(at->metaObject()->className()) + ':' + at->objectName());
        return names.join('/');
    }

    // The list's place in the view and its number among the lists of the
    // same place.
    QString listKey(QAbstractItemView *list) const
    {
        const QString own = placeOf(list);
        int number = 0;
        for (QAbstractItemView *other : m_view->findChildren<QAbstractItemView *>()) {
            if (other == list)
                break;
            if (placeOf(other) == own)
                ++number;
        }
        return own + '#' + QString::number(number);
    }

    // The explore has come to the list: one that showed rows in an earlier
    // pass shows them again first.
    void awaitRows(const QPointer<QAbstractItemView> &list)
    {
        // A header shows its list's rows.
        if (qobject_cast<QHeaderView *>(list.data()))
            return;
        const QString key = listKey(list);
        const auto rows = [&] { return list && list->model() && list->model()->rowCount() > 0; };
        if (!rows() && m_lists.filled.contains(key) && !m_lists.unreliable.contains(key)
            && !waitFor([&] { return !list || over() || rows(); }, kRefillMs)) {
            m_lists.unreliable.insert(key);
            fprintf(stderr, "drive %s: list %s did not fill again\n", qPrintable(m_type),
                qPrintable(key));
        }
        if (rows())
            m_lists.filled.insert(key);
        else if (list)
            m_emptyWhenExplored.insert(key);
    }

    // What a tool area holds and shows.
    static QList<QPointer<QWidget>> visibleItems(QWidget *area)
    {
        QList<QPointer<QWidget>> items;
        for (QWidget *item : area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (item->isVisible())
                items << item;
        return items;
    }

    // A tool area's place in the view, as a list's.
    QString areaKey(QWidget *area) const { return QStringLiteral("area/") + placeOf(area); }

    // The explore has come to a tool area: one that held items in an
    // earlier pass holds them again first (the window's tool bars fill from
    // the settings the server sends, late on a loaded machine).
    void awaitItems(const QPointer<QWidget> &area)
    {
        const QString key = areaKey(area);
        const auto held = [&] { return area && !visibleItems(area).isEmpty(); };
        if (!held() && m_lists.filled.contains(key) && !m_lists.unreliable.contains(key)
            && !waitFor([&] { return !area || over() || held(); }, kRefillMs)) {
            m_lists.unreliable.insert(key);
            fprintf(stderr, "drive %s: tool area %s did not fill again\n", qPrintable(m_type),
                qPrintable(key));
        }
        if (held())
            m_lists.filled.insert(key);
        else if (area)
            m_emptyWhenExplored.insert(key);
    }

    // The lists and tool areas that were empty when the explore came to
    // them and hold rows or items now.
    void learnLateLists()
    {
        if (!m_view || over())
            return;
        for (QWidget *area : m_view->findChildren<QWidget *>()) {
            if (!area->inherits("QToolAreaView"))
                continue;
            const QString key = areaKey(area);
            if (m_emptyWhenExplored.contains(key) && !visibleItems(area).isEmpty()
                && !m_lists.filled.contains(key) && !m_lists.unreliable.contains(key)) {
                m_lists.filled.insert(key);
                m_learnt = true;
            }
        }
        for (QAbstractItemView *list : m_view->findChildren<QAbstractItemView *>()) {
            if (qobject_cast<QHeaderView *>(list))
                continue;
            const QString key = listKey(list);
            if (m_emptyWhenExplored.contains(key) && list->model() && list->model()->rowCount() > 0
                && !m_lists.filled.contains(key) && !m_lists.unreliable.contains(key)) {
                m_lists.filled.insert(key);
                m_learnt = true;
            }
        }
    }

    TolmarcServer &m_server;
    const QString m_type;
    QSet<int> &m_driven;
    ListMemory &m_lists;
    std::function<void()> m_beforeStop;
    std::function<void(QKiv &)> m_beforeOpen;
    std::function<void(QDialog *)> m_dialogProbe;
    std::function<void(QKiv &, QWidget *)> m_afterOpen;
    ViewProbe m_viewProbe;
    QSet<QString> m_emptyWhenExplored;
    bool m_learnt = false;
    const bool m_operator;
    // The operator console's settings, its address book among them: each
    // pass's own. The configuration console's are the case's, in its
    // application folder (what a pass stored there, such as the console's
    // own scheduler tasks, is there for the next), and never the user's.
    QTemporaryDir m_settings;
    DriveRecorder *m_recorder = nullptr;
    QKivProgram m_program;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_view;
    QSet<QString> m_probed;
    QSet<QWidget *> m_probing;
    QStringList m_unnamed;
    QString m_lossTold;
    int m_drove = -1;
    int m_choice = -1;
    int m_menuEntries = 0;
    int m_menuDepth = 0;
    int m_inDialog = 0;
    bool m_holding = false;
    bool m_watching = false;
    bool m_dropping = false;
    bool m_lost = false;
};

// The view types whose call sites the table names, in the table's order but
// the operator window first: the longest, it then runs in another of the
// suite's parts (tests of consecutive cases) than the toolbox, the next
// longest, which comes last. TOLMARC_LOOP_DRIVE_TYPES (comma-separated)
// explores others.
QStringList drivenTypes()
{
    QStringList types {kOperatorWindow};
    if (qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_TYPES"))
        return qEnvironmentVariable("TOLMARC_LOOP_DRIVE_TYPES").split(',', Qt::SkipEmptyParts);
    for (const LoopSite &site : kLoopSites) {
        const QString how = QString::fromLatin1(site.how);
        if (how.startsWith("view ") && !types.contains(how.mid(5)))
            types << how.mid(5);
    }
    return types;
}

// Two scheduler tasks: a disabled one, and an enabled one below it with an
// event and its actions (a program started, a mail sent, an output switched),
// so that the page has a task to edit or remove and the items of an enabled
// task to open.
// The console's own scheduler gets the same tasks, with its own actions (a
// message shown, a sound played) for the enabled one.
void seedSchedulerTasks(QKiv &shell, const QString &scheduler, const QStringList &actions)
{
    IfIoManager *registry = shell.app()->ioManager();
    registerSchedulerMessages(registry);
    const auto run = [&](IfCmd *command) {
        return QCmdDialog::runObjectCommand(
            scheduler, command, nullptr, *shell.app(), shell.appLog(), "DEFAULT_MESSAGE");
    };
    const auto store = [&](const char *id, const char *name, bool enabled) {
        QIfHolder<QSchedulerSetTaskItem> task = qIoCreate<QSchedulerSetTaskItem>(registry);
        task->requestRecord().info.id = id;
        task->requestRecord().info.name = name;
        task->requestRecord().info.status = enabled;
        EXPECT_TRUE(run(task.get())) << id;
    };
    store("task.001", "Drive disabled", false);
    store("task.002", "Drive enabled", false);
    QIfHolder<QSchedulerAddEvent> event = qIoCreate<QSchedulerAddEvent>(registry);
    event->requestRecord().taskId = "task.002";
    event->requestRecord().factoryId = "SchedulerDatesEvent";
    EXPECT_TRUE(run(event.get()));
    for (const QString &kind : actions) {
        QIfHolder<QSchedulerAddAction> action = qIoCreate<QSchedulerAddAction>(registry);
        action->requestRecord().taskId = "task.002";
        action->requestRecord().factoryId = kind;
        EXPECT_TRUE(run(action.get())) << kind.toStdString();
    }
    store("task.002", "Drive enabled", true);
}

// The local archive opened in a folder of the drive's own, recording the
// recorder's camera, on a data path of its own: the storage page lists the
// camera, whose menu turns its recording off, and the path. Before the page opens, on the pass's
// console.
void seedLocalRecording(QKiv &shell, const QString &folder)
{
    IfApp *app = shell.app();
    QIfHolder<IfObjectProxy> storage
        = app->objectManager()->object<IfObjectProxy>(localArchiveStorageObjectName(QString()));
    QIfHolder<IfObjectProxy> status
        = app->objectManager()->object<IfObjectProxy>(localArchiveStatusObjectName(QString()));
    ASSERT_TRUE(storage && status);
    const auto run = [&](IfObjectProxy *proxy, IfCmd *command) {
        proxy->request(command);
        return waitFor([&] { return command->isFinished(); }, 10000) && command->isSucceeded();
    };
    const QString path = folder + "/archive";
    QDir().mkpath(path);
    const auto settled = [&] {
        return waitFor(
            [&] {
                QIfHolder<QLocalArchiveGetStatus> state
                    = qIoCreate<QLocalArchiveGetStatus>(app->ioManager());
                return run(status.get(), state.get()) && !state->responseRecord().busy
                    && state->responseRecord().path == path;
            },
            20000);
    };
    QIfHolder<QLocalArchiveOpen> open = qIoCreate<QLocalArchiveOpen>(app->ioManager());
    open->requestRecord().path = path;
    ASSERT_TRUE(run(storage.get(), open.get()));
    EXPECT_TRUE(settled());
    QIfHolder<QLocalArchiveSetChannelConfig> record
        = qIoCreate<QLocalArchiveSetChannelConfig>(app->ioManager());
    record->requestRecord().channel = QStringLiteral("video..live..0..%1..0").arg(kRecorderDvr);
    record->requestRecord().name = "Gate";
    EXPECT_TRUE(run(storage.get(), record.get()));
    // A data path of its own, whose size the page's list offers to change.
    QDir().mkpath(folder + "/archive-data");
    QIfHolder<QLocalArchiveAddPath> data = qIoCreate<QLocalArchiveAddPath>(app->ioManager());
    data->requestRecord().path = folder + "/archive-data";
    EXPECT_TRUE(run(storage.get(), data.get()));
    EXPECT_TRUE(settled());
}

// A blockade on the command server, a day long.
void seedBlockade(KivFixture &local)
{
    registerCmdServerMessages(local.app().ioManager());
    QIfHolder<QNetBlockUser> block = qIoCreate<QNetBlockUser>(local.app().ioManager());
    block->requestRecord().user.login = "blocked.drive";
    block->requestRecord().user.blockEndTime
        = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000LL;
    EXPECT_TRUE(QCmdDialog::runObjectCommand("object.network.server..tolmarc", block.get(), nullptr,
        *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
}

// The server's "Recording time" report active and collected now from the
// recorder (its update, as the reports page runs it), once the recorder
// recorded something of both cameras.
void seedReports(KivFixture &local)
{
    IfApp *app = local.shell().app();
    registerReportMessages(app->ioManager());
    const auto run = [&](IfCmd *command) {
        return QCmdDialog::runObjectCommand("object.reports..tolmarc", command, nullptr, *app,
            local.shell().appLog(), "DEFAULT_MESSAGE");
    };
    QIfHolder<QReportSetInfo> set = qIoCreate<QReportSetInfo>(app->ioManager());
    set->requestRecord().hour = "00:00:00";
    QReportActiveInfo recording;
    recording.id = 2;
    recording.active = true;
    set->requestRecord().active = {recording};
    ASSERT_TRUE(run(set.get()));
    QString states;
    EXPECT_TRUE(waitFor(
        [&] {
            QIfHolder<QReportUpdateData> update = qIoCreate<QReportUpdateData>(app->ioManager());
            if (!run(update.get()))
                return false;
            return waitFor(
                [&] {
                    QIfHolder<QReportGetStatus> status
                        = qIoCreate<QReportGetStatus>(app->ioManager());
                    status->requestRecord().from
                        = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0))
                              .toMSecsSinceEpoch();
                    if (!run(status.get()))
                        return false;
                    states.clear();
                    for (const QReportStatusInfo &item : status->responseRecord().status) {
                        states += item.deviceId + " " + item.error + "; ";
                        if (item.deviceId == kRecorderDvr && item.reportId == 2 && item.status
                            && item.error == "OK")
                            return true;
                    }
                    return false;
                },
                5000);
        },
        30000))
        << states.toStdString();
}

// The report table over the recorder's cameras, as an operator asks for
// it (the recording time per camera over the last days), and the menus of
// its rows and of its chart.
void probeReportRows(QWidget *view, QKiv &, const std::function<bool()> &over)
{
    auto *reports = view->findChild<QComboBox *>(QStringLiteral("reportComboBox"));
    auto *groups = view->findChild<QListWidget *>(QStringLiteral("groupWidget"));
    auto *columns = view->findChild<QComboBox *>(QStringLiteral("columnComboBox"));
    auto *scale = view->findChild<QComboBox *>(QStringLiteral("scaleComboBox"));
    auto *from = view->findChild<QDateEdit *>(QStringLiteral("dateEdit1"));
    QPointer<QPushButton> refresh = view->findChild<QPushButton *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(reports && groups && columns && scale && from && refresh);
    // What the view chose before, which the explore goes on with.
    const int wasReport = reports->currentIndex();
    const int wasColumn = columns->currentIndex();
    const int wasScale = scale->currentIndex();
    const QDate wasFrom = from->date();
    QList<Qt::CheckState> wasGroups;
    for (int i = 0; i < groups->count(); ++i)
        wasGroups << groups->item(i)->checkState();
    const QPointer<QWidget> alive(view);
    const auto restore = [&] {
        if (over() || !alive)
            return;
        reports->setCurrentIndex(wasReport);
        for (int i = 0; i < wasGroups.size() && i < groups->count(); ++i)
            groups->item(i)->setCheckState(wasGroups.at(i));
        columns->setCurrentIndex(wasColumn);
        scale->setCurrentIndex(wasScale);
        from->setDate(wasFrom);
    };
    reports->setCurrentIndex(reports->findData(2));
    ASSERT_EQ(reports->currentData().toInt(), 2);
    ASSERT_GE(groups->count(), 4);
    for (int i = 0; i < groups->count(); ++i)
        groups->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
    columns->setCurrentIndex(0);
    scale->setCurrentIndex(3);
    from->setDate(QDate::currentDate().addDays(-3));
    QPointer<QTableWidget> table = view->findChild<QTableWidget *>();
    ASSERT_TRUE(table);
    refresh->click();
    if (over() || !table)
        return;
    EXPECT_GE(table->rowCount(), 2) << "a row per camera";
    const auto rightClick = [&](QWidget *area) {
        if (over() || !area || !area->isVisible())
            return;
        const QPoint at = area->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
        QApplication::sendEvent(area, &event);
    };
    QPointer<QListWidget> added
        = view->findChild<QListWidget *>(QStringLiteral("additionalRowsWidget"));
    if (added)
        rightClick(added->viewport());
    QPointer<QTabWidget> tabs = view->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    if (over() || !tabs)
        return;
    tabs->setCurrentIndex(1);
    rightClick(view->findChild<QWidget *>(QStringLiteral("plotWidget")));
    if (!over() && tabs)
        tabs->setCurrentIndex(0);
    restore();
}

// The stand-in started and registered with the server over the local
// console's connection, and the console's plug-ins that reach it put into
// the drive's application folder.
void startDriveRecorder(
    DriveRecorder &drive, KivFixture &local, const TolmarcServer &server, const QString &appPath)
{
    // "{clip}" in the groups: the clip of the stand-in's first camera.
    QString groups = drive.need.groups;
    groups.replace("{clip}", drive.folder.filePath("clip.mp4"));
    drive.recorder = std::make_unique<ServedRecorder>(QStringLiteral(TOLMARC_RECORDER_PROGRAM),
        drive.folder.path(), kRecorderDvr, drive.need.cameraLines, groups,
        drive.need.recorderLines);
    if (drive.need.reports)
        drive.recorder->setActive(true);
    ASSERT_NE(drive.recorder->port(), 0) << drive.recorder->output().constData();
    ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), appPath);
    if (drive.need.backup)
        QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR "/libpelkbackupplugin.so"),
            appPath + "/coreplugins/libpelkbackupplugin.so");
    if (drive.need.localArchive)
        QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR "/liblocalarchiveplugin.so"),
            appPath + "/coreplugins/liblocalarchiveplugin.so");
    QString why;
    ASSERT_TRUE(drive.recorder->addTo(local, server, &why)) << why.toStdString();
    // Beside the bare recorders in the root group, where the explore's rows
    // reach it.
    QIfHolder<QDvrMove> move = qIoCreate<QDvrMove>(local.app().ioManager());
    move->requestRecord().itemId = kRecorderDvr;
    move->requestRecord().newParentId = "group.root";
    EXPECT_TRUE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", move.get(), nullptr,
        *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
    if (drive.need.backup)
        seedBackupTask(appPath, *drive.recorder);
    if (drive.need.reports)
        seedReports(local);
}

// A stand-in lost under a held loop starts again, and the server's record
// follows its new port.
void reviveDriveRecorder(DriveRecorder &drive, const TolmarcServer &server)
{
    if (!drive.recorder || drive.recorder->isRunning())
        return;
    ASSERT_TRUE(drive.recorder->start()) << drive.recorder->output().constData();
    KivFixture local;
    ASSERT_TRUE(logInLocally(local, server));
    EXPECT_TRUE(drive.recorder->storePort(local));
    local.shell().connection()->disconnect();
}

// The recorder's alarm, raised as an installer wires one: on the pass's
// console (whose video-server plug-in reaches the recorder), a task of the
// recorder's scheduler that sends a critical event when its alarm input
// trips, then the input tripped through the recorder's control file. The
// console's recorder controller has the alarm before the page opens.
void raiseRecorderAlarm(QKiv &shell, const DriveRecorder &drive)
{
    IfApp *app = shell.app();
    registerSchedulerMessages(app->ioManager());
    const QString scheduler = QStringLiteral("scheduler..") + kRecorderDvr;
    ASSERT_TRUE(waitFor(
        [&] {
            QIfHolder<IfObjectProxy> proxy = app->objectManager()->object<IfObjectProxy>(scheduler);
            return proxy && proxy->isAttached();
        },
        30000))
        << "the recorder's scheduler is not reached";
    const auto run = [&](IfCmd *command) {
        return QCmdDialog::runObjectCommand(
            scheduler, command, nullptr, *app, shell.appLog(), "DEFAULT_MESSAGE");
    };
    const char task[] = "task.alarm";
    QIfHolder<QSchedulerSetTaskItem> store = qIoCreate<QSchedulerSetTaskItem>(app->ioManager());
    store->requestRecord().info.id = task;
    store->requestRecord().info.name = "Yard door alarm";
    store->requestRecord().info.status = true;
    ASSERT_TRUE(run(store.get()));
    QIfHolder<QSchedulerAddEvent> event = qIoCreate<QSchedulerAddEvent>(app->ioManager());
    event->requestRecord().taskId = task;
    event->requestRecord().factoryId = "InputEvent";
    ASSERT_TRUE(run(event.get()));
    QIfHolder<QSchedulerSetInputEvent> input = qIoCreate<QSchedulerSetInputEvent>(app->ioManager());
    input->requestRecord().taskId = task;
    input->requestRecord().eventId = event->responseRecord().eventId;
    input->requestRecord().input = QStringLiteral("input..live..0..%1..0").arg(kRecorderDvr);
    ASSERT_TRUE(run(input.get()));
    QIfHolder<QSchedulerAddAction> action = qIoCreate<QSchedulerAddAction>(app->ioManager());
    action->requestRecord().taskId = task;
    action->requestRecord().factoryId = "PelkServerManagerSendReport";
    ASSERT_TRUE(run(action.get()));
    QIfHolder<QPelkSetPelkServerManagerSendReport> tell
        = qIoCreate<QPelkSetPelkServerManagerSendReport>(app->ioManager());
    tell->requestRecord().taskId = task;
    tell->requestRecord().actionId = action->responseRecord().actionId;
    tell->requestRecord().severity = 3;
    tell->requestRecord().source_num = 0;
    tell->requestRecord().source_name = "Yard door";
    tell->requestRecord().message = "Door forced";
    ASSERT_TRUE(run(tell.get()));
    QFile control(drive.folder.filePath("control"));
    ASSERT_TRUE(control.open(QIODevice::Append));
    control.write("input 0\n");
    control.close();
    void *face = nullptr;
    ASSERT_TRUE(app->pluginManager()
        && app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face));
    auto *controller = static_cast<IfDvrController *>(face);
    EXPECT_TRUE(waitFor([&] { return controller->dvrInfo(kRecorderDvr).lastAlarmId != 0; }, 30000))
        << "no alarm of the recorder reached the console";
}

// The recorder list's row of the recorder with the alarm, right-clicked as
// the operator asks to confirm it.
void rightClickAlarmedRow(QWidget *view, QKiv &, const std::function<bool()> &)
{
    auto *list = view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"));
    ASSERT_TRUE(list);
    QTreeWidgetItem *row = nullptr;
    EXPECT_TRUE(waitFor(
        [&] {
            const QList<QTreeWidgetItem *> found
                = list->findItems(kRecorderDvr, Qt::MatchExactly | Qt::MatchCaseSensitive, 0);
            row = found.value(0);
            return row != nullptr;
        },
        kRefillMs));
    if (!row)
        return;
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// The storage page's data path chosen and its size changed, once the page
// shows its tools (no storage operation runs).
void changeDataPathSize(QWidget *view, QKiv &, const std::function<bool()> &over)
{
    auto *paths = view->findChild<QTableWidget *>(QStringLiteral("pathTable"));
    QPointer<QAbstractButton> size
        = view->findChild<QAbstractButton *>(QStringLiteral("sizeButton"));
    ASSERT_TRUE(paths && size);
    EXPECT_TRUE(waitFor(
        [&] { return over() || (size && size->isVisible() && paths->rowCount() > 0); }, 20000))
        << "the page shows no data path to size";
    if (over() || !size || !size->isVisible() || paths->rowCount() == 0)
        return;
    paths->setCurrentCell(0, 0);
    size->click();
}

// The camera page's preset row removed after the recorder was withdrawn
// (its record removed from the server) under the open page: the page cannot
// remove the preset from a camera that is no longer served, and says so.
void removePresetOfAWithdrawnCamera(
    QWidget *view, QKiv &shell, DriveRecorder &drive, const std::function<bool()> &over)
{
    auto *presets = view->findChild<QTableWidget *>(QStringLiteral("presetsWidget"));
    QPushButton *remove = nullptr;
    for (QPushButton *button : view->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Remove preset"))
            remove = button;
    ASSERT_TRUE(presets && remove);
    ASSERT_GT(presets->rowCount(), 0);
    presets->setCurrentCell(0, 0);
    IfApp *app = shell.app();
    QIfHolder<QDvrDel> withdraw = qIoCreate<QDvrDel>(app->ioManager());
    withdraw->requestRecord().dvrId = kRecorderDvr;
    ASSERT_TRUE(QCmdDialog::runObjectCommand(
        "object.dvrs..tolmarc", withdraw.get(), nullptr, *app, shell.appLog(), "DEFAULT_MESSAGE"));
    drive.withdrawn = true;
    QIfHolder<IfVideoChannel> camera = shell.app()->objectManager()->object<IfVideoChannel>(
        QStringLiteral("video..live..0..%1..0").arg(kRecorderDvr));
    EXPECT_TRUE(waitFor([&] { return !camera || !camera->isAttached(); }, 30000))
        << "the camera is still served";
    if (!over())
        remove->click();
}

// The door controllers' and the alarm panel's view types: the fake
// installation of door controllers that the server's door service reaches
// (its doors in the door list, its controllers on the service's page), and
// the server's alarm-panel configuration with an action in its list.
const char kDoorControlPage[] = "OnvifDoorControlView.object.doors.onvif..tolmarc";
const char kAlarmPanelPage[] = "BolidConfigView.object.network.bolid..tolmarc";
struct DoorNeed
{
    bool installation = false;
    bool alarmPanel = false;
};

DoorNeed doorNeed(const QString &type)
{
    DoorNeed need;
    need.installation = type == "DoorListView" || type == kDoorControlPage;
    need.alarmPanel = type == kAlarmPanelPage;
    return need;
}

// The server's door service pointed at the installation, over the local
// console's connection; the server keeps the address across its restarts.
std::unique_ptr<DoorInstallation> startDriveDoors(KivFixture &local)
{
    registerDoorMessages(local.app().ioManager());
    auto installation = std::make_unique<DoorInstallation>();
    EXPECT_GT(installation->port(), 0);
    EXPECT_TRUE(installation->connectServer(&local.shell()));
    return installation;
}

// The pass's console has the installation's doors (its door listener read
// them from the server, which reads them anew after each restart) before
// the page opens, as a user finds them.
void waitForDoors(QKiv &shell)
{
    IfDeviceManager *devices = shell.app()->deviceManager();
    QIfHolder<IfDeviceInfo> device;
    EXPECT_TRUE(waitFor(
        [&] {
            if (!device && devices)
                devices->device(QStringLiteral("tolmarc"), device.slot());
            return device && device->mask(QStringLiteral("door"), 3, -1).count(true) > 0;
        },
        30000))
        << "no doors";
}

// A door's layout picker is tried on its first row too: the right click
// asks for the row's menu (new layouts in a group).
void rightClickFirstRows(QDialog *dialog)
{
    QList<QPointer<QAbstractItemView>> lists;
    for (QAbstractItemView *list : dialog->findChildren<QAbstractItemView *>())
        if (!qobject_cast<QHeaderView *>(list))
            lists << list;
    for (const QPointer<QAbstractItemView> &list : lists) {
        if (!list || !list->isVisible() || !list->model())
            continue;
        const QModelIndex first = list->model()->index(0, 0);
        if (!first.isValid())
            continue;
        const QPoint at = list->visualRect(first).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        if (list)
            QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
    }
}

// The server's alarm panel configured with one action, which the page
// lists and opens on a double click.
void seedAlarmPanel(KivFixture &local)
{
    registerBolidMessages(local.app().ioManager());
    QIfHolder<QBolidSetConfiguration> set
        = qIoCreate<QBolidSetConfiguration>(local.app().ioManager());
    QBolidConfiguration &configuration = set->requestRecord().configuration;
    configuration.interfaceAddr = QStringLiteral("127.0.0.1");
    configuration.orionInterfaceAddr = QStringLiteral("http://127.0.0.1");
    QBolidActionItem action;
    action.id = 0;
    action.actionText = QStringLiteral("ShowCamera");
    action.dvrId = QStringLiteral("pelk.a");
    action.camera = 1;
    action.messageCode = QStringLiteral("2");
    action.addrElement = QStringLiteral("7");
    configuration.bolidActionsList = {action};
    EXPECT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.network.bolid..tolmarc"),
        set.get(), nullptr, *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
}

// The toolbox shows its server buttons from the next change of the
// administrator's mode on: the administrator leaves the mode and enters it
// again, as a user does.
void toggleAdministratorMode(QKiv &shell, QWidget *)
{
    shell.admin()->logOut();
    EXPECT_TRUE(shell.admin()->logIn(QString()));
}

// The web view's bookmark manager: a bookmark renamed in its table's cell,
// as a user edits it, to the name of another is refused. A lone bookmark
// is renamed to a free name first, and another one added beside it.
void renameBookmarkInCell(QTableWidget *table, int row, const QString &name)
{
    QTableWidgetItem *cell = table->item(row, 0);
    ASSERT_NE(cell, nullptr);
    table->setCurrentItem(cell);
    table->editItem(cell);
    QLineEdit *editor = nullptr;
    for (QLineEdit *open : table->viewport()->findChildren<QLineEdit *>())
        if (open->isVisible())
            editor = open;
    ASSERT_NE(editor, nullptr) << "the bookmark's cell opened no editor";
    editor->selectAll();
    QTest::keyClicks(editor, name);
    // The table takes the edit after the editor's Return has been handled.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

void renameBookmarkToOneInUse(QDialog *dialog)
{
    if (qstrcmp(dialog->metaObject()->className(), "QBrowserFavoritesDialog") != 0)
        return;
    const QPointer<QTableWidget> table
        = dialog->findChild<QTableWidget *>(QStringLiteral("favoritesTableWidget"));
    auto *add = dialog->findChild<QPushButton *>(QStringLiteral("addNewPushButton"));
    ASSERT_TRUE(table && add);
    if (table->rowCount() == 1) {
        renameBookmarkInCell(table, 0, QStringLiteral("Drive 2"));
        // The table refills after the edit has ended.
        QCoreApplication::processEvents();
        if (table)
            add->click();
    }
    if (!table || table->rowCount() < 2 || !table->item(0, 0))
        return;
    renameBookmarkInCell(table, 1, table->item(0, 0)->text());
}

// The database backup page, whose commands the console waits for as it
// opens: the server's answers are held while it opens (they come late, as
// from a slow server), so that its wait box shows; once the wait box has
// been driven it is cancelled, as a user cancels it, and the refusal that
// follows is.
const char kSlowAnswersPage[] = "DatabaseBackupConfigView.object.database.backup..tolmarc";

// The user manager's forms with a domain account: a user's type set to a
// domain one and a group's domain box ticked, and their domain buttons
// pressed, as a user picks an account of the domain. The server reads no
// domain here, and says why.
void pickDomainAccounts(QDialog *dialog)
{
    const QPointer<QDialog> alive(dialog);
    auto *type = dialog->findChild<QComboBox *>(QStringLiteral("typeComboBox"));
    if (type && type->isEnabled() && type->count() > 1)
        type->setCurrentIndex(1);
    auto *domain = dialog->findChild<QAbstractButton *>(QStringLiteral("activeDirectoryCheckBox"));
    if (domain && domain->isEnabled() && !domain->isChecked())
        domain->click();
    for (const char *name : {"domainUserPushButton", "activeDirectoryGroupPushButton"}) {
        auto *button = alive ? dialog->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
        if (button && button->isVisible() && button->isEnabled())
            button->click();
    }
}

// A view added to a side panel of the operator window with the panel's add
// button, as an administrator adds one, and its panel item closed again:
// the panel asks before it removes it. (The explore presses an item's add
// button before its close button, and then only a tab is removed.)
void addAndClosePanelView(QWidget *window)
{
    const auto items = [](QWidget *panel) {
        QSet<QWidget *> found;
        for (QWidget *item : panel->findChildren<QWidget *>())
            if (item->inherits("QMainViewPanelItem"))
                found.insert(item);
        return found;
    };
    const auto shown = [](QWidget *in, const QStringList &names) -> QAbstractButton * {
        for (const QString &name : names)
            for (auto *button : in->findChildren<QAbstractButton *>(name))
                if (button->isVisible() && button->isEnabled())
                    return button;
        return nullptr;
    };
    for (QWidget *found : window->findChildren<QWidget *>(QStringLiteral("MainViewPanel"))) {
        const QPointer<QWidget> panel(found);
        QAbstractButton *add = panel->isVisible()
            ? shown(
                panel, {QStringLiteral("horizontalAddButton"), QStringLiteral("verticalAddButton")})
            : nullptr;
        if (!add)
            continue;
        const QSet<QWidget *> before = items(panel);
        add->click();
        if (!panel)
            return;
        for (QWidget *item : items(panel))
            if (!before.contains(item)) {
                item->show();
                QAbstractButton *close = shown(item,
                    {QStringLiteral("horizontalCloseButton"),
                        QStringLiteral("verticalCloseButton")});
                ASSERT_NE(close, nullptr) << "the added panel item has no close button";
                close->click();
                return;
            }
        return;
    }
}

} // namespace

class LoopDrive : public TolmarcServerTest, public ::testing::WithParamInterface<QString>
{
protected:
    QTemporaryDir m_appDir;
};

TEST_P(LoopDrive, EveryCallSiteOfTheViewOutlivesTheServerGoingUnderIt)
{
    const QString type = GetParam();
    // The rows that another drive covers are only passed through here
    // (TOLMARC_LOOP_DRIVE_DISCOVER: the rows that no drive reaches are
    // driven too, to find the views that reach them).
    const bool discover = qEnvironmentVariableIsSet("TOLMARC_LOOP_DRIVE_DISCOVER");
    QSet<int> driven;
    int row = 0;
    for (const LoopSite &site : kLoopSites) {
        const QString how = QString::fromLatin1(site.how);
        if (!how.isEmpty() && how != "view " + type && !(discover && how.startsWith("not: ")))
            driven.insert(row);
        ++row;
    }
    const QSet<int> elsewhere = driven;
    DriveRecorder recorder;
    recorder.need = recorderNeed(type);
    const DoorNeed doors = doorNeed(type);
    // The console's own scheduler offers the local archive's record action
    // with the local archive engine beside the console.
    if (type == kConsoleScheduler) {
        QDir(m_appDir.path()).mkpath("coreplugins");
        QFile::copy(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR "/liblocalarchiveplugin.so"),
            m_appDir.path() + "/coreplugins/liblocalarchiveplugin.so");
    }
    std::unique_ptr<DoorInstallation> installation;
    {
        // What the lists show: two recorders in a group of their own and a
        // user who administers the server (the operator window logs in as
        // that user).
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, *m_server));
        registerDvrManagerMessages(local.app().ioManager());
        QIfHolder<QDvrAddGroup> group = qIoCreate<QDvrAddGroup>(local.app().ioManager());
        group->requestRecord().groupId = "group.drive";
        group->requestRecord().parentId = "group.root";
        group->requestRecord().name = "Drive group";
        EXPECT_TRUE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", group.get(), nullptr,
            *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
        for (const char *id : {"pelk.a", "pelk.b"}) {
            QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(local.app().ioManager());
            add->requestRecord().groupId = "group.root";
            add->requestRecord().dvr.dvrId = id;
            add->requestRecord().dvr.name = QString(id).toUpper();
            add->requestRecord().dvr.type = 1;
            ASSERT_TRUE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", add.get(), nullptr,
                *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
        }
        ASSERT_TRUE(createServerUser(local, kAdministrator, kAdministratorPassword, true));
        if (type == "SchedulerConfigView.scheduler..tolmarc")
            seedSchedulerTasks(local.shell(), "scheduler..tolmarc",
                {"SchedulerStartProgram", "QSmtpScheduler", "SchedulerOutputAction"});
        if (type.startsWith("CmdServerConfigView.")) {
            seedBlockade(local);
            EXPECT_TRUE(createServerUser(local, kPeer, kPeerPassword, false));
        }
        if (recorder.need.needed) {
            startDriveRecorder(recorder, local, *m_server, m_appDir.path());
            ASSERT_TRUE(recorder.recorder && recorder.recorder->isRunning());
        }
        if (doors.installation)
            installation = startDriveDoors(local);
        if (doors.alarmPanel)
            seedAlarmPanel(local);
        local.shell().connection()->disconnect();
    }
    std::unique_ptr<AnswerRelay> relay;
    if (type == kSlowAnswersPage) {
        relay = std::make_unique<AnswerRelay>();
        ASSERT_NE(relay->port(), 0);
    }
    const ConsolePortOverride consolePort(relay ? relay->port() : 0);
    QStringList unnamed;
    ListMemory lists;
    bool peerRefused = false;
    bool localRecording = false;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        if (!m_server->isRunning()) {
            ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
        }
        reviveDriveRecorder(recorder, *m_server);
        if (relay)
            relay->setTarget(quint16(m_server->localPort()));
        if (recorder.withdrawn) {
            recorder.withdrawn = false;
            KivFixture local;
            ASSERT_TRUE(logInLocally(local, *m_server));
            QString why;
            ASSERT_TRUE(recorder.recorder->addTo(local, *m_server, &why)) << why.toStdString();
            local.shell().connection()->disconnect();
        }
        int drove = -1;
        bool learnt = false;
        // The command server's page lists the users logged in on its port:
        // one is when each pass opens it, and logs out before the server
        // goes (only the console under test is to lose it).
        // Once the explore has blocked that user through the page, it is let
        // in no more: the refusal is answered, and it is not tried again.
        std::unique_ptr<KivFixture> peer;
        if (type.startsWith("CmdServerConfigView.") && !peerRefused) {
            peer = std::make_unique<KivFixture>();
            const auto answer = QPrompt::setResponder([](const QPromptRequest &) {
                QPromptAnswer refused;
                refused.button = QMessageBox::Ok;
                return refused;
            });
            if (!logInOnCommandPort(*peer, *m_server, kPeer, kPeerPassword)) {
                fprintf(stderr, "drive %s: %s is not let in\n", qPrintable(type), kPeer);
                peerRefused = true;
                peer.reset();
            }
            QPrompt::setResponder(answer);
        }
        {
            Pass one(*m_server, m_appDir.path(), type, driven, lists);
            // Once the page's own archive choice is driven (it asks for a
            // folder only while none is open), the archive records the
            // camera.
            if (type == "ArchiveStorageView" && !localRecording
                && drivenSite(driven, "QArchiveStorageView::checkArchive")
                && drivenSite(driven, "askDirectory")) {
                localRecording = true;
                one.setBeforeOpen(
                    [&](QKiv &shell) { seedLocalRecording(shell, recorder.folder.path()); });
            }
            if (type == "ArchiveStorageView" && localRecording && !drivenSite(driven, "askSize"))
                one.setViewProbe(&changeDataPathSize);
            if (type == kConsoleScheduler && pass == 0)
                one.setBeforeOpen([](QKiv &shell) {
                    seedSchedulerTasks(shell, "scheduler..kiv",
                        {"SchedulerMessageAction", "SchedulerPlaySoundAction", "ArchiveRecord"});
                });
            // The local archive's record action tried with its time left
            // empty, as a user may leave it.
            if (type == kConsoleScheduler)
                one.setDialogProbe([](QDialog *dialog) {
                    if (dialog->objectName() != QLatin1String("ArchiveSchedulerConfig"))
                        return;
                    if (auto *time = dialog->findChild<QLineEdit *>(QStringLiteral("timeEdit")))
                        time->clear();
                });
            if (peer)
                one.setBeforeStop([&] { peer->shell().connection()->disconnect(); });
            if (recorder.recorder)
                one.useRecorder(&recorder);
            if (recorder.need.alarm) {
                if (pass == 0)
                    one.setBeforeOpen([&](QKiv &shell) { raiseRecorderAlarm(shell, recorder); });
                one.setViewProbe(&rightClickAlarmedRow);
            }
            if (recorder.need.reports)
                one.setViewProbe(&probeReportRows);
            // Once its row was edited with the recorder lost under it.
            if (recorder.need.presets > 0
                && drivenSite(driven, "QPelkCameraConfigurationView1::editPreset")
                && !drivenSite(driven, "QPelkCameraConfigurationView1::removePreset"))
                one.setViewProbe(
                    [&](QWidget *view, QKiv &shell, const std::function<bool()> &over) {
                        removePresetOfAWithdrawnCamera(view, shell, recorder, over);
                    });
            if (doors.installation) {
                one.setBeforeOpen(&waitForDoors);
                one.setDialogProbe(&rightClickFirstRows);
            }
            if (relay) {
                one.setBeforeOpen([&](QKiv &) { relay->setHolding(true); });
                one.setAfterOpen([&](QKiv &, QWidget *) { relay->setHolding(false); });
            }
            if (type == kToolboxServers)
                one.setAfterOpen(&toggleAdministratorMode);
            if (type == "UserManagerView.object.users.manager..tolmarc")
                one.setDialogProbe(&pickDomainAccounts);
            if (type == kOperatorWindow)
                one.setAfterOpen([&](QKiv &shell, QWidget *window) {
                    // The mode protected by the administrator's password,
                    // as the local password page sets it: the mode is
                    // entered again through its login dialog.
                    shell.admin()->setPassword(kAdministratorPassword);
                    shell.admin()->setEnabled(true);
                    // Once the add button's own dialog has been driven.
                    if (drivenSite(driven, "QMainViewPanelItem::addFirstView")
                        && !drivenSite(driven, "QMainViewPanel::removeView"))
                        addAndClosePanelView(window);
                });
            if (type == "WebView")
                one.setDialogProbe(&renameBookmarkToOneInUse);
            drove = one.run();
            if (relay)
                relay->setHolding(false);
            learnt = one.learnt();
            for (const QString &kind : one.unnamed())
                if (!unnamed.contains(kind))
                    unnamed << kind;
        }
        if ((drove < 0 && !learnt) || HasFailure())
            break;
    }
    if (!unnamed.isEmpty())
        fprintf(stderr, "drive %s: loops that no row names: %s\n", qPrintable(type),
            qPrintable(unnamed.join(", ")));
    // What the table says this view drives, it drove; what it drove beyond,
    // the table is told.
    int index = 0;
    for (const LoopSite &site : kLoopSites) {
        if (QString::fromLatin1(site.how) == "view " + type)
            EXPECT_TRUE(driven.contains(index)) << site.function << " was not reached";
        else if (driven.contains(index) && !elsewhere.contains(index))
            fprintf(stderr, "drive %s: also reached %s (%s)\n", qPrintable(type), site.function,
                site.how);
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(ComposedConsole, LoopDrive, ::testing::ValuesIn(drivenTypes()),
    [](const ::testing::TestParamInfo<QString> &info) {
        // A server object's page is named with its object path:
        // "HttpConfigView.object.network.http..tolmarc" runs as
        // "HttpConfigView_object_network_http__tolmarc".
        std::string name = info.param.toStdString();
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });
