// Doors end to end: the real server `Tolmarc -c` reaches the fake
// installation of door controllers (tests/peers/onvifpeer.py) with two doors;
// the console's door event listener mirrors them as door objects, the door
// action sets a door's mode on the installation, and the door list assigns a
// grid layout that comes back from the server as the door's layout.

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/doorcontrol/dooraction.h"
#include "client/plugins/doorcontrol/dooreventbrowser.h"
#include "client/plugins/doorcontrol/dooreventlistener.h"
#include "client/plugins/doorcontrol/dooreventliveview.h"
#include "client/plugins/doorcontrol/doorlayoutdialog.h"
#include "client/plugins/doorcontrol/doorlistview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/viewmanager.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/kivmodule.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverdatabase.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// SetUp creates this account on the server through a local console, then logs the test console in
// with it on the command port.
const QString kLogin = QStringLiteral("doorkeeper");
const QString kPassword = QStringLiteral("Door-keeper-1");

// The installation's "Front" and a second door "Back".
QJsonObject twoDoors()
{
    // Token "D2" has to differ from the first door's "D1", because the peer reports and records
    // its operations by token.
    QJsonObject configuration = onvifInstallationWithAccess();
    QJsonArray doors = configuration.value(QStringLiteral("doors")).toArray();
    doors.append(QJsonObject {{"token", "D2"}, {"name", "Back"}, {"mode", "Locked"},
        {"caps", QJsonObject {{"Lock", "true"}, {"Unlock", "true"}}}});
    // QJsonObject::value hands out a copy, so the longer array has to be inserted again; without
    // this line the peer would start with one door and SetUp would wait in vain for two.
    configuration.insert(QStringLiteral("doors"), doors);
    return configuration;
}

} // namespace

// Each test starts with a running server, a peer offering two doors and a logged-in console whose
// listener already knows both of them. Commands go from the console through the server to the
// peer, and state changes and events come back the same way. The tests therefore check both ends:
// the operations the peer has recorded, and the door objects or views in the console.
class DoorsConsoleTest : public TolmarcServerTest
{
protected:
    // The console of an administrator of the server, with the door plug-in,
    // the grid layouts and the door control service pointed at the peer.
    void SetUp() override
    {
        // The base class comes first, because the lines below take ports from m_server. A failed
        // ASSERT in SetUp makes gtest skip the test body, so the tests can use m_plugin,
        // m_listener and m_device without checking them again.
        TolmarcServerTest::SetUp();
        ASSERT_GT(m_peer.port(), 0);
        {
            // This console exists just to create the account. The block ends its life before the
            // console under test is made, so the two do not overlap.
            KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
            ASSERT_TRUE(logInLocally(local, *m_server));
            ASSERT_TRUE(createServerUser(local, kLogin, kPassword, true));
            local.shell().connection()->disconnect();
        }
        // Made here rather than as a plain member, so that its life starts after the local
        // console's has ended.
        m_console = std::make_unique<KivFixture>();
        QKiv &shell = m_console->shell();
        // The layout tree is a fixed piece of XML with one group, "g1"; the layout test files its
        // layout there as "layoutGroup.g1".
        shell.layouts()->setTreeSource([] {
            return QString("<item object='group.root' group='1' text='Layouts'>"
                           "<item object='g1' group='1' text='Doors'/></item>");
        });
        m_plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &shell);
        // The plug-in is initialized before the login, so it is in place when the connection to
        // the server comes up.
        m_plugin->initialize(QString(), &shell);
        ASSERT_TRUE(logInOnCommandPort(*m_console, *m_server, kLogin, kPassword));
        ASSERT_TRUE(m_peer.connectServer(&shell));
        // The cast gives null if the plug-in returns another kind of listener, which the next line
        // turns into a failure of the setup.
        m_listener = qobject_cast<QDoorEventListener *>(m_plugin->listener());
        ASSERT_NE(m_listener, nullptr);
        // The server lists the installation's doors once it has read them.
        ASSERT_TRUE(waitFor(
            [&] {
                // Exactly two doors are expected, "Front" and "Back"; with one of them listed the
                // wait goes on.
                if (m_listener->doors().size() == 2)
                    return true;
                // A new list is requested on a later turn if the last answer came too early, but
                // not while a request is still running, so requests do not pile up during the 30
                // s.
                if (!m_listener->isLoading())
                    m_listener->getDoorList();
                return false;
            },
            30000));
        ASSERT_TRUE(
            shell.app()->deviceManager()->device(QStringLiteral("tolmarc"), m_device.slot()));
    }

    // Builds the path of the door's channel from its index and looks the object up anew on each
    // call. Callers dereference the result at once, so the index has to be one that the listener
    // has listed.
    QIfHolder<IfDoor> door(int index)
    {
        return m_console->app().objectManager()->object<IfDoor>(
            m_device->channelPath(QStringLiteral("door"), index, -1));
    }
    // The index of the door of that name, or -1.
    int doorNamed(const QString &name)
    {
        // The tests find doors by name instead of assuming that "Front" has a certain index. The
        // comparison is exact and the first match wins.
        for (int index : m_listener->doors())
            if (door(index)->name() == name)
                return index;
        return -1;
    }

    // Members are destroyed in reverse order of declaration: the device holder is released first,
    // then the console goes, then the modules, and the peer last. Keep that order when adding
    // members, so that the console does not outlive what it was set up with.
    DoorInstallation m_peer {twoDoors()};
    // Being a member, this is constructed before SetUp runs and so before either console exists.
    QKivModules m_modules {{qVideoKivModule(), qLiveKivModule()}};
    std::unique_ptr<KivFixture> m_console;
    // Records the prompts the console raises. The tests end by expecting none, so an unexpected
    // message box counts as a failure too.
    PromptRecorder m_prompts;
    QKivPluginDoorControl *m_plugin = nullptr;
    QDoorEventListener *m_listener = nullptr;
    QIfHolder<IfDeviceInfo> m_device;
};

// Follows one command out and its result back: a menu entry of the door action leads to an
// operation at the peer, then a state event from the peer changes the door object and after it the
// action's icon.
TEST_F(DoorsConsoleTest, TheDoorsAreMirroredAndTheirMenuSetsTheModeOnTheInstallation)
{
    EXPECT_EQ(m_device->groupTitle(QStringLiteral("door")), QStringLiteral("Doors"));
    const int front = doorNamed(QStringLiteral("Front"));
    const int back = doorNamed(QStringLiteral("Back"));
    ASSERT_GE(front, 0);
    ASSERT_GE(back, 0);
    EXPECT_EQ(m_device->channelName(QStringLiteral("door"), back), QStringLiteral("Back"));
    // Mode 1 is locked and 2 is unlocked; the wait near the end of this test expects the change
    // from 1 to 2.
    EXPECT_EQ(door(front)->mode(), 1);
    EXPECT_EQ(door(front)->alarmState(), 10);

    const QString path = m_device->channelPath(QStringLiteral("door"), front, -1);
    // The action is made without a parent, so the unique_ptr owns it; the pointer cast from it
    // below just borrows it.
    std::unique_ptr<QAction> created(
        m_console->shell().actionManager()->createAction(nullptr, path, {}));
    auto *action = qobject_cast<QDoorAction *>(created.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Front"));
    // No menu is opened here, so the slot is called by hand before the visibility of its entries
    // is checked.
    action->aboutToShowMenu();
    QAction *unlock = nullptr;
    for (QAction *entry : action->modeEntries())
        if (entry->text() == QStringLiteral("Set unlocked"))
            unlock = entry;
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(unlock->isVisible());
    action->onMenuTriggered(unlock);
    // The peer records an operation as its name and the door's token, so this also proves that the
    // command went to "Front" and not to "Back". On failure the recorded operations are printed.
    ASSERT_TRUE(waitFor([&] { return m_peer.doorOperations().contains("UnlockDoor D1"); }, 20000))
        << m_peer.doorOperations().join(", ").toStdString();
    // The icon follows the mode that the server reports back.
    m_peer.notifyDoorState("tns1:Door/State/DoorMode", "D1", "Unlocked");
    ASSERT_TRUE(waitFor([&] { return door(front)->mode() == 2; }, 20000));
    // The icon has a wait of its own, since the door object may have the new mode before the
    // action has redrawn itself.
    ASSERT_TRUE(waitFor([&] { return action->shown() == QDoorAction::Shown::Open; }));
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

// The layout makes the trip twice. First it is chosen through the menu and dialog of the door
// list; then it is removed from the console and sent in a request filled by hand, so that its
// return can come from the server alone.
TEST_F(DoorsConsoleTest, TheDoorListAssignsAGridLayoutThatTheServerHandsBack)
{
    GridLayoutManagerInterface *grid = m_console->shell().gridLayoutManager();
    // The third argument is the text that grid->text(id) is expected to give at the end; the last
    // one names the group set up in SetUp.
    const QString id
        = grid->addLayout(QStringLiteral("Entrance"), QStringLiteral("layout.grid2x2c4"),
            QStringLiteral("Entrance cams"), 0, QStringLiteral("layoutGroup.g1"));
    ASSERT_FALSE(id.isEmpty());
    // The order matters: the first camera goes to view 0 and the second to view 1, and the rebuilt
    // layout must have them in the same places.
    const QStringList cameras {"video..live..0..cam1..0", "video..live..0..cam1..1"};
    grid->settings(id)->setView(0, cameras[0]);
    grid->settings(id)->setView(1, cameras[1]);

    QContextData context;
    std::unique_ptr<QWidget> created(m_console->shell().viewManager()->createView(
        nullptr, QStringLiteral("DoorListView"), nullptr, nullptr, context.toHash()));
    auto *list = qobject_cast<QDoorListView *>(created.get());
    ASSERT_NE(list, nullptr);
    // No wait is needed, because SetUp has already seen both doors in the listener.
    ASSERT_EQ(list->tree()->topLevelItemCount(), 2);
    const int front = doorNamed(QStringLiteral("Front"));
    // Rows are looked up by the door's index, which need not be the position in the tree.
    QTreeWidgetItem *row = list->row(front);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), QStringLiteral("Front"));
    EXPECT_EQ(row->text(1), QStringLiteral("Locked"));
    EXPECT_FALSE(row->icon(QDoorListView::PhysicalColumn).isNull());
    list->resize(700, 200);
    list->show();

    // "Set layout", then the layout in the door layout dialog.
    QPopupRunner::MenuResponder menus = QPopupRunner::setMenuResponder([](QMenu *menu) {
        for (QAction *entry : menu->actions())
            if (entry->text() == QStringLiteral("Set layout"))
                return entry;
        // The cast gives both return statements the type QAction *; a bare nullptr would make the
        // lambda's return type ambiguous.
        return static_cast<QAction *>(nullptr);
    });
    // Each setter returns the responder it replaces, which is kept so that it can be put back
    // afterwards.
    QPopupRunner::DialogResponder dialogs = QPopupRunner::setDialogResponder([&](QDialog *shown) {
        auto *dialog = qobject_cast<QDoorLayoutDialog *>(shown);
        // Any other dialog is turned down. The int() matches the type of result(), since a lambda
        // without a declared return type needs the same type from each return.
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->tree()->setCurrentItem(dialog->tree()->findItemByObject(id));
        dialog->accept();
        return dialog->result();
    });
    // The menu is requested at the middle of the row for "Front". The list was sized and shown
    // before, so that the row has a place on the screen.
    list->contextMenuRequested(list->tree()->visualItemRect(row).center());
    // The dialog responder holds references to locals of this test and must not stay installed
    // after it.
    QPopupRunner::setMenuResponder(menus);
    QPopupRunner::setDialogResponder(dialogs);
    // The server stores it and hands it back by its notification.
    ASSERT_TRUE(waitFor([&] { return door(front)->layout() == id; }, 20000));
    keepScreenshot(list, QStringLiteral("doorlist"));

    // A console without the layout makes it from the server's record.
    grid->remove(id);
    // Without this check the later wait could be met by the old layout instead of the one made
    // from the server's record.
    ASSERT_FALSE(grid->contains(id));
    // Carries the same id, cameras, group and text that the removed layout had; the checks at the
    // end compare the rebuilt layout with these.
    QIfHolder<QDoorSetLayout> again = qIoCreate<QDoorSetLayout>(m_console->app().ioManager());
    again->requestRecord().index = front;
    again->requestRecord().layout.layout = id;
    again->requestRecord().layout.cameras = cameras;
    again->requestRecord().layout.parentGroup = QStringLiteral("layoutGroup.g1");
    again->requestRecord().layout.layoutText = QStringLiteral("Entrance cams");
    door(front)->request(again.get());
    ASSERT_TRUE(waitFor([&] { return again->isFinished(); }, 20000));
    ASSERT_TRUE(again->isSucceeded()) << again->status();
    // A finished request does not mean that the layout is back in the grid, so this is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return grid->contains(id); }, 20000));
    EXPECT_EQ(grid->text(id), QStringLiteral("Entrance cams"));
    EXPECT_EQ(grid->settings(id)->view(0), cameras[0]);
    EXPECT_EQ(grid->settings(id)->view(1), cameras[1]);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

// One card event is followed through three places: the open live view, a live view opened
// afterwards, and the browser, whose rows are compared with the server's database and then
// exported.
TEST_F(DoorsConsoleTest, AnAccessEventReachesTheLiveViewAndTheBrowser)
{
    const int front = doorNamed(QStringLiteral("Front"));
    std::unique_ptr<QWidget> created(m_console->shell().viewManager()->createView(
        nullptr, QStringLiteral("DoorLiveView"), nullptr, nullptr, {}));
    auto *live = qobject_cast<QDoorEventLiveView *>(created.get());
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->hasEventsObject());
    // The view may already hold rows, so the wait asks for more than this count and does not take
    // an older last row for the new one.
    const int before = live->tree()->topLevelItemCount();
    m_peer.notify("tns1:AccessControl/AccessGranted/Credential");
    ASSERT_TRUE(waitFor(
        [&] {
            // For an empty tree the index is -1 and topLevelItem gives null, hence the test of
            // last before its text is read.
            QTreeWidgetItem *last
                = live->tree()->topLevelItem(live->tree()->topLevelItemCount() - 1);
            return live->tree()->topLevelItemCount() > before && last
                && last->text(3) == QStringLiteral("Access Control");
        },
        30000));
    QTreeWidgetItem *row = live->tree()->topLevelItem(live->tree()->topLevelItemCount() - 1);
    EXPECT_EQ(row->text(1), QStringLiteral("Front"));
    // The cell shows the door's name and keeps its index as user data.
    EXPECT_EQ(row->data(1, Qt::UserRole).toInt(), front);
    EXPECT_EQ(row->text(5), QStringLiteral("A1234"));
    live->resize(900, 300);
    live->show();
    keepScreenshot(live, QStringLiteral("doorliveevents"));

    // Opened again, it loads the event from the server's store.
    std::unique_ptr<QWidget> again(m_console->shell().viewManager()->createView(
        nullptr, QStringLiteral("DoorLiveView"), nullptr, nullptr, {}));
    auto *reopened = qobject_cast<QDoorEventLiveView *>(again.get());
    ASSERT_NE(reopened, nullptr);
    bool found = false;
    // Read without a wait, so the view must have loaded the stored events by the time createView
    // returns. All rows are searched, as their order is not at issue.
    for (int i = 0; i < reopened->tree()->topLevelItemCount(); ++i)
        found = found || reopened->tree()->topLevelItem(i)->text(5) == QStringLiteral("A1234");
    EXPECT_TRUE(found);
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    // The browser finds what the server stored, and exports it.
    std::unique_ptr<QWidget> opened(m_console->shell().viewManager()->createView(
        nullptr, QStringLiteral("DoorBrowserView"), nullptr, nullptr, {}));
    auto *browser = qobject_cast<QDoorEventBrowser *>(opened.get());
    ASSERT_NE(browser, nullptr);
    const QDateTime now = QDateTime::currentDateTime();
    // One hour to either side of now: at 12:00 the search runs from 11:00 to 13:00, which takes in
    // the event just raised.
    browser->findChild<QDateTimeEdit *>("beginDateTimeEdit")->setDateTime(now.addSecs(-3600));
    browser->findChild<QDateTimeEdit *>("endDateTimeEdit")->setDateTime(now.addSecs(3600));
    browser->findChild<QLineEdit *>(QStringLiteral("cardNumberLineEdit"))
        ->setText(QStringLiteral("A1234"));
    QDoorEventQueryReq request;
    // Filled from the same widgets that the search reads, so the SQL below uses the browser's own
    // time limits. It has to come after the filters are set.
    browser->requestFromFilters(request);
    browser->searchEvents();
    ServerDatabase database(m_server->homePath());
    ASSERT_TRUE(database.isValid());
    const QVariantList stored = database.column(
        QStringLiteral("SELECT cardNr FROM doorEvents WHERE \"time\" BETWEEN %1 AND %2"
                       " AND cardNr = 'A1234' ORDER BY \"time\"")
            .arg(request.time1)
            .arg(request.time2));
    // Two empty results would agree with each other and prove nothing; this also ensures that row
    // 0 exists below.
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_EQ(browser->tree()->topLevelItemCount(), stored.size());
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ(browser->tree()->topLevelItem(i)->text(5), stored.at(i).toString());
    EXPECT_EQ(browser->tree()->topLevelItem(0)->text(1), QStringLiteral("Front"));
    browser->resize(1000, 500);
    browser->show();
    keepScreenshot(browser, QStringLiteral("doorbrowser"));

    QTemporaryDir folder;
    const QString csv = folder.filePath(QStringLiteral("doorevents.csv"));
    // The file name is queued before the export, which asks for it while it runs.
    m_prompts.queueText(csv);
    browser->exportCSV();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line end more than there are events: a single stored event gives 2.
    EXPECT_EQ(file.readAll().count("\r\n"), stored.size() + 1);
}
