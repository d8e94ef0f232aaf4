// Every view type of the composed console, opened on the configuration
// window's page against the real server: the first menu, dialog, question,
// wait or drag it opens (from its context menu, its buttons or its actions)
// is held open while the server stops. The console must live on until the
// loop has returned, then show the loss and end, with no report of the
// sanitizers. A modal loop that the view runs outside the pop-up runner is
// ended unharmed and named (the case is then skipped with its name).

#include "client/program/kiventry.h"
#include "client/shell/prompt.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/mainconfigurationwindow.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const char kLostTitle[] = "Tolmarc connection error !";

// Every view type on a page, by name: the first case checks it against the
// types that the composed console registers.
const char *const kSweptTypes[] = {"AccessControlLiveView", "ArchPlayerView",
    "ArchiveCameraConfigView", "ArchiveSchedulerConfig", "ArchiveStorageStatusView",
    "ArchiveStorageView", "BolidConfigView", "BolidSchedulerEventConfig", "CmdClientConfigView",
    "CmdServerConfigView", "CmdServerConfigViewWizard", "ConfigViewSimple",
    "DatabaseBackupConfigView", "DatabaseManagerConfigView", "DatabaseManagerConfigViewWizard",
    "DoorBrowserView", "DoorListView", "DoorLiveView", "DoorSchedulerEventConfig",
    "DvrEventsBrowser", "DvrEventsBrowserConfig", "DvrEventsLiveView", "DvrEventsServerView",
    "DvrListView", "DvrSchedulerEventConfig", "DvrTreeView", "GeneralConfigView",
    "GridLayoutManager", "HttpConfigView", "LayoutsToolBar", "LogView", "OnvifDoorControlView",
    "PCSerialPortConfigView", "PelkCameraConfig", "PelkCameraConfig1", "PelkCameraConfig2",
    "PelkManagerConfig", "PersonListView", "PersonView", "PosArchiveView", "PosBrowserView",
    "PosConfigView", "PosLiveView", "PosManagerView", "PosSchedulerEventConfig", "ReportDataView",
    "ReportsConfigView", "SchedulerAudioActionConfig", "SchedulerConfigView",
    "SchedulerDatesEventConfig", "SchedulerDoorActionConfig", "SchedulerInputEventConfig",
    "SchedulerLayoutActionConfig", "SchedulerMessageActionConfig", "SchedulerNoDeviceConfig",
    "SchedulerOutputActionConfig", "SchedulerOutputEventConfig", "SchedulerPlaySoundActionConfig",
    "SchedulerPtzPresetActionConfig", "SchedulerPtzPresetsActionConfig",
    "SchedulerStartProgramActionConfig", "SchedulerTolmarcSendEventConfig",
    "SerialFuelPosTcpClientConfigView", "SerialPortReadSchedulerConfig",
    "SerialPortWriteSchedulerConfig", "ServersView", "ShortcutConfigView", "SmtpConfigView",
    "SmtpSchedulerConfig", "TcpClientSerialPortConfigView", "TcpServerSerialPortConfigView",
    "TimeTableEventConfig", "TmClientConfigView", "TmeConsoleView", "ToolAreaView", "ToolboxView",
    "UserManagerView", "UserRescuePasswordView", "VarnholtSnifferSerialPortConfigView",
    "VcaDataView", "VcaLiveView", "VcaSchedulerEventConfig", "VideoMotionConfig",
    "VideoNoSignalConfig", "VirtualFileSerialPortConfigView", "WebView", "video"};

// The views that only the windows themselves host, or that need a host of
// their own kind to be built at all.
const QStringList kNotOnAPage {"ConfigView", "ConnectionBeginView", "ConnectionEndView",
    "ConnectionView", "MainView", "LiveView", "ArchView", "WindowMainView"};

class ViewSweep : public TolmarcServerTest
{
protected:
    QTemporaryDir m_appDir;
};

// What the probe of one view met.
struct Probe
{
    QString first; // the kind of the first loop, empty when none came
    QStringList raw; // loops outside the runner
    bool lost = false; // the server stopped inside the first loop
};

// Opens the view on the page of a configuration window of its own program
// and probes it.
Probe probeView(
    QApplication &application, const QString &folder, TolmarcServer &server, const QString &type)
{
    QKivProgram program(application, folder,
        {"TolmarcConfig", "-serverManager.localPort", QString::number(server.localPort())});
    // The settings are the program's own.
    QSettingsLocal("wizard").setValue("show", false);
    Probe probe;
    bool inLoop = false;
    QPointer<QWidget> watchedPage;
    // The first loop holds while the server stops and the loss comes: the
    // connection ends only once the loop has returned, and the page it
    // returns into is still there.
    auto hold = [&](const QString &kind) {
        if (!probe.first.isEmpty() || inLoop)
            return;
        probe.first = kind;
        inLoop = true;
        EXPECT_EQ(server.stop(), 0);
        QConnectionManager *connection = program.shell().connection();
        probe.lost = waitFor([&] { return QPopupRunner::isEndingLoops(); }, 30000);
        EXPECT_EQ(connection->connectionState(), Connected) << kind.toStdString();
        EXPECT_FALSE(watchedPage.isNull()) << kind.toStdString();
        inLoop = false;
    };
    const auto menus = QPopupRunner::setMenuResponder([&](QMenu *) -> QAction * {
        hold("menu");
        return nullptr;
    });
    const auto dialogs = QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        hold(QStringLiteral("dialog ") + dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    const auto drags = QPopupRunner::setDragResponder([&](QDrag *) {
        hold("drag");
        return Qt::IgnoreAction;
    });
    const auto prompts = QPrompt::setResponder([&](const QPromptRequest &request) {
        QPromptAnswer answer;
        if (request.title == kLostTitle || request.text == "Close the application?") {
            answer.button = QMessageBox::Ok;
            return answer;
        }
        hold("question " + request.title);
        answer.button = QMessageBox::Cancel;
        return answer;
    });
    // A wait is held as it runs; a modal loop that nobody counts is named
    // and ended.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QWidget *popup = QApplication::activePopupWidget();
        if (auto *wait = qobject_cast<QCmdDialog *>(modal)) {
            hold("wait");
            wait->reject();
            return;
        }
        if (QPrompt::runningLoops() > 0 || (!modal && !popup))
            return;
        QWidget *open = popup ? popup : modal;
        probe.raw << QStringLiteral("%1 \"%2\"")
                         .arg(open->metaObject()->className(), open->windowTitle());
        if (auto *dialog = qobject_cast<QDialog *>(open))
            dialog->reject();
        else
            open->close();
    });
    watch.start(50);

    QPointer<QMainConfigurationWindow> window = new QMainConfigurationWindow(&program.shell());
    EXPECT_EQ(program.shell().connection()->connectionState(), Connected);
    window->resize(1200, 900);
    window->show();
    QPointer<QWidget> page = window->currentView();
    EXPECT_FALSE(page.isNull());
    watchedPage = page;
    QPointer<QWidget> view = page
        ? program.shell().viewManager()->createView(page, type, nullptr, nullptr, {})
        : nullptr;
    if (view) {
        view->setGeometry(page->rect());
        view->show();
        // Lists that the server fills have their rows before the probe
        // (or none at the deadline); the first row of each is chosen.
        const QList<QAbstractItemView *> lists = view->findChildren<QAbstractItemView *>();
        if (!lists.isEmpty())
            waitFor(
                [&] {
                    for (QAbstractItemView *list : lists)
                        if (list->model() && list->model()->rowCount() > 0)
                            return true;
                    return false;
                },
                2000);
        for (QAbstractItemView *list : view->findChildren<QAbstractItemView *>())
            if (list->model() && list->model()->rowCount() > 0)
                list->setCurrentIndex(list->model()->index(0, 0));
        // Its context menus first, then a double click on a first row,
        // then its buttons, then its actions.
        QList<QWidget *> areas {view};
        for (auto *area : view->findChildren<QAbstractScrollArea *>())
            areas << area->viewport();
        for (QWidget *area : areas) {
            if (!probe.first.isEmpty() || !view)
                break;
            if (!area->isVisible())
                continue;
            const QPoint at = area->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
            QApplication::sendEvent(area, &event);
        }
        const QList<QPointer<QAbstractItemView>> rows = [&] {
            QList<QPointer<QAbstractItemView>> list;
            if (view)
                for (auto *item : view->findChildren<QAbstractItemView *>())
                    list << item;
            return list;
        }();
        for (const QPointer<QAbstractItemView> &list : rows) {
            if (!probe.first.isEmpty() || !view)
                break;
            if (!list || !list->isVisible() || !list->currentIndex().isValid())
                continue;
            const QRect cell = list->visualRect(list->currentIndex());
            if (cell.isValid())
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        }
        const QList<QPointer<QAbstractButton>> buttons = [&] {
            QList<QPointer<QAbstractButton>> list;
            if (view)
                for (auto *button : view->findChildren<QAbstractButton *>())
                    list << button;
            return list;
        }();
        for (const QPointer<QAbstractButton> &button : buttons) {
            if (!probe.first.isEmpty() || !view)
                break;
            if (button && button->isVisible() && button->isEnabled())
                button->click();
        }
        const QList<QPointer<QAction>> actions = [&] {
            QList<QPointer<QAction>> list;
            if (view)
                for (auto *action : view->findChildren<QAction *>())
                    list << action;
            return list;
        }();
        for (const QPointer<QAction> &action : actions) {
            if (!probe.first.isEmpty() || !view)
                break;
            if (action && action->isEnabled() && !action->isSeparator())
                action->trigger();
        }
    }
    if (probe.first.isEmpty() && window) {
        // Nothing asked: the console closes as a user closes it.
        window->close();
    }
    EXPECT_TRUE(waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        },
        30000));
    watch.stop();
    QPrompt::setResponder(prompts);
    QPopupRunner::setMenuResponder(menus);
    QPopupRunner::setDialogResponder(dialogs);
    QPopupRunner::setDragResponder(drags);
    if (!probe.first.isEmpty()) {
        EXPECT_TRUE(probe.lost) << probe.first.toStdString();
        EXPECT_TRUE(page.isNull());
    }
    fprintf(stderr, "sweep %s: %s%s\n", qPrintable(type),
        probe.first.isEmpty() ? "no loop" : qPrintable(probe.first),
        probe.raw.isEmpty() ? "" : qPrintable(" raw " + probe.raw.join(", ")));
    if (program.shell().connection()->connectionState() != Disconnected)
        program.shell().connection()->disconnect();
    return probe;
}

QStringList registeredTypes(QApplication &application, const QString &folder)
{
    QKivProgram program(application, folder, {"TolmarcConfig"});
    QStringList types = program.shell().views()->names();
    for (const QString &type : kNotOnAPage)
        types.removeAll(type);
    types.sort();
    return types;
}

QApplication &application()
{
    return *qobject_cast<QApplication *>(QCoreApplication::instance());
}

class ViewSweepOfType : public ViewSweep, public ::testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_F(ViewSweep, CoversEveryViewTypeThatTheComposedConsoleRegisters)
{
    QStringList swept;
    for (const char *type : kSweptTypes)
        swept << type;
    EXPECT_EQ(registeredTypes(application(), m_appDir.path()), swept);
}

TEST_P(ViewSweepOfType, OutlivesTheServerStoppingUnderItsFirstDialog)
{
    const QString type = QString::fromLatin1(GetParam());
    const Probe probe = probeView(application(), m_appDir.path(), *m_server, type);
    if (!probe.raw.isEmpty())
        GTEST_SKIP() << "modal loop outside the pop-up runner: "
                     << probe.raw.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ComposedConsole, ViewSweepOfType, ::testing::ValuesIn(kSweptTypes),
    [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
