// The recorder tree page against a recorder list served in the test's own
// console and followed by the real recorder controller, with a video-server
// connection manager of the test's own answering the state queries.

#include "client/plugins/dvrs/dvrlistview.h"
#include "client/plugins/dvrs/dvrtreeview.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/shell/iconmanager.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/dvrdialogs.h"
#include "client/widgets/dvrtreecontroller.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/newdvranswer.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolmarc::test;

namespace {

// "Hall" holds a recorder and "Empty" holds nothing, which decides whether a group can be removed.
// The ghost has no record in the fixture. The titles differ from the record names, so the first
// column shows which of the two it takes.
const QString kTreePath
    = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">"
                     " <item text=\"Hall\" object=\"group.hall\" icon=\"folder\" group=\"1\">"
                     "  <item text=\"Active\" object=\"pelk.active\" icon=\"pelk\"/>"
                     " </item>"
                     " <item text=\"Empty\" object=\"group.empty\" icon=\"folder\" group=\"1\"/>"
                     " <item text=\"Passive\" object=\"pelk.passive\" icon=\"pelk\"/>"
                     " <item text=\"Ghost\" object=\"pelk.ghost\" icon=\"pelk\"/>"
                     "</item>");

// The name equals the id and not the title in the tree, so a row reading "Active" has its name
// from the tree. Passive recorders carry a report as well, which their rows must leave out.
QDvrInfo treeRecorder(const QString &id, qint32 type)
{
    QDvrInfo info;
    info.dvrId = id;
    info.name = id;
    info.description = QStringLiteral("desc ") + id;
    info.address = QStringLiteral("10.0.0.1");
    info.port = 9000;
    info.backupPort = 4000;
    info.type = type;
    info.reportInterval = type == 0 ? 60 : 0;
    info.lastReportData = QStringLiteral(
        "<report appUptime=\"125\" sysUptime=\"1500\" recordTime=\"59\" recordSize=\"1536\""
        " recordUsed=\"42\"/>");
    return info;
}

// Takes the texts by column number, whether or not the column is hidden, so the result has
// ColumnCount entries.
QStringList treeRow(QXmlTreeWidgetItem *item)
{
    QStringList texts;
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        texts.append(item->text(c));
    return texts;
}

// The store's owner is a parameter because the page behaves differently for a local console. The
// set-up order matters: message groups and records first, then the controller follows the list,
// and the plug-in registers the page last.
class DvrTreeViewTest : public ::testing::Test
{
protected:
    explicit DvrTreeViewTest(const QString &owner = QStringLiteral("tolmarc"))
        : store(fixture.app(), owner)
    {
        // The tests answer TmConfigureDvr and the query for server states, so both message groups
        // are registered here, before the controller starts.
        registerTmClientMessages(fixture.app().ioManager());
        registerPelkMessages(fixture.app().ioManager());
        store.set(kTreePath, {treeRecorder("pelk.active", 0), treeRecorder("pelk.passive", 1)});
        EXPECT_TRUE(store.follow());
        plugin = new QKivPluginDvrs(&fixture.shell());
        plugin->initialize(QString(), &fixture.shell());
    }
    ~DvrTreeViewTest() override
    {
        // The responders are static and would stay set for the next test, with the one from
        // answerMenu() still holding this fixture's pointer.
        QPopupRunner::setDialogResponder({});
        QPopupRunner::setMenuResponder({});
        delete plugin;
    }

    std::unique_ptr<QDvrTreeView> create()
    {
        return std::unique_ptr<QDvrTreeView>(
            qobject_cast<QDvrTreeView *>(fixture.shell().viewManager()->createView(
                nullptr, "DvrTreeView", nullptr, nullptr, {})));
    }
    // Look the item up again after a reload of the tree, as the reload replaces the items. Inside
    // a wait the result may be null.
    QXmlTreeWidgetItem *item(QDvrTreeView &view, const QString &object)
    {
        return view.treeWidget()->findItemByObject(object);
    }
    // The buttons shown, by their text.
    static QStringList shown(QDvrTreeView &view)
    {
        QStringList texts;
        // isHidden() is used because the page itself is not put on screen: isVisible() would be
        // false for all its buttons. The result follows the order of this list, not the layout.
        for (const char *name : {"addGroupButton", "editGroupButton", "removeGroupButton",
                 "addDvrButton", "editDvrButton", "removeDvrButton", "chooseColumnsButton"})
            if (!view.button(QString::fromLatin1(name))->isHidden())
                texts.append(view.button(QString::fromLatin1(name))->text());
        return texts;
    }
    // Stays in force for later menus until replaced. Each menu overwrites menuEntries with its own
    // titles, without separators, before the answer is picked. An empty entry chooses no titled
    // action, so the menu is only read.
    void answerMenu(const QString &entry)
    {
        QPopupRunner::setMenuResponder([entry, this](QMenu *menu) -> QAction * {
            menuEntries.clear();
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    menuEntries.append(action->text());
            for (QAction *action : menu->actions())
                if (action->text() == entry)
                    return action;
            return nullptr;
        });
    }

    KivFixture fixture;
    RecorderStore store;
    QKivPluginDvrs *plugin = nullptr;
    PromptRecorder prompts;
    QStringList menuEntries;
};

// Differs only in the list's owner, "kiv", which makes the page treat its recorders as those of a
// local console.
class LocalDvrTreeViewTest : public DvrTreeViewTest
{
protected:
    LocalDvrTreeViewTest()
        : DvrTreeViewTest(QStringLiteral("kiv"))
    { }
};

} // namespace

TEST_F(DvrTreeViewTest, RowsShowTheRecordsTheirReportsAndTheAlarmInRed)
{
    auto view = create();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->treeWidget()->headerItem()->text(0), "Name");
    EXPECT_EQ(view->treeWidget()->headerItem()->text(13), "Record space used");
    EXPECT_EQ(view->findChild<QXmlComboBox *>(QStringLiteral("groupComboBox"))->selectedObject(),
        "group.root");
    // Column 5, the state, is empty because nothing answers the state queries in this test, and
    // column 8 because no alarm is pending.
    EXPECT_EQ(treeRow(item(*view, "pelk.active")),
        (QStringList {"Active", "desc pelk.active", "10.0.0.1", "9000", "4000", "", "Active",
            "60 min", "", "2 hours 5 mins", "1 days 1 hours", "59 mins", "1.500 GB", "42%"}));
    EXPECT_EQ(treeRow(item(*view, "pelk.passive")),
        (QStringList {"Passive", "desc pelk.passive", "10.0.0.1", "9000", "4000", "", "Passive", "",
            "", "", "", "", "", ""}));
    // An id the controller does not know: an empty record.
    EXPECT_EQ(treeRow(item(*view, "pelk.ghost")),
        (QStringList {"Ghost", "", "", "0", "0", "", "Active", "", "", "", "", "", "", ""}));
    // The state column has a fixed width, unlike the others, whose texts decide it.
    EXPECT_EQ(view->treeWidget()->columnWidth(QDvrTreeView::StateColumn), 190);

    // A pending alarm: every column red; confirmed: the normal colour again.
    QDvrInfo alarmed = treeRecorder("pelk.active", 0);
    alarmed.lastAlarmId = 7;
    QDvrAlarm alarm;
    alarm.alarmId = 7;
    alarm.message = "Disk failure";
    store.setRecord(alarmed, alarm);
    store.publishChanged("pelk.active");
    // Kept across the record changes below, which update the row in place. After reloadTree() the
    // item is looked up anew.
    QXmlTreeWidgetItem *active = item(*view, "pelk.active");
    // The wait ends on the text and the colours are checked right after, so the page has to set
    // both in one step.
    ASSERT_TRUE(
        waitFor([&] { return active->text(QDvrTreeView::LastAlarmColumn) == "Disk failure"; }));
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        EXPECT_EQ(active->foreground(c).color(), QColor(Qt::red)) << c;
    EXPECT_NE(item(*view, "pelk.passive")->foreground(0).color(), QColor(Qt::red));

    // The responder must be set before the menu opens. The third entry is there for the pending
    // alarm; the passive recorder's menu in a later test ends after "Remove DVR".
    answerMenu("Confirm alarm");
    view->contextMenuForItem("pelk.active");
    EXPECT_EQ(menuEntries, QStringList({"Edit DVR ...", "Remove DVR", "Confirm alarm"}));
    ASSERT_TRUE(waitFor([&] { return store.confirmed() == QStringList({"pelk.active"}); }));
    // The confirmation only reaches the store. The row turns normal when the server's record
    // without the alarm arrives.
    store.setRecord(treeRecorder("pelk.active", 0));
    store.publishChanged("pelk.active");
    ASSERT_TRUE(waitFor([&] { return active->text(QDvrTreeView::LastAlarmColumn).isEmpty(); }));
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        EXPECT_EQ(
            active->foreground(c), view->palette().brush(QPalette::Current, view->foregroundRole()))
            << c;

    // A new report shows at once, and a reload of the page shows it too.
    QDvrInfo reported = treeRecorder("pelk.active", 0);
    reported.lastReportData = "<report appUptime=\"30\" sysUptime=\"61\" recordTime=\"1\" "
                              "recordSize=\"2048\" recordUsed=\"50\"/>";
    store.setRecord(reported);
    store.publishChanged("pelk.active");
    ASSERT_TRUE(waitFor([&] { return active->text(QDvrTreeView::AppUptimeColumn) == "30 mins"; }));
    // 61 minutes give 1 hours 1 mins, and 2048 / 1024 gives 2.000 GB. mid() starts at column 9,
    // which leaves the five figures of the 14 columns.
    const QStringList figures {"30 mins", "1 hours 1 mins", "1 mins", "2.000 GB", "50%"};
    EXPECT_EQ(treeRow(active).mid(QDvrTreeView::AppUptimeColumn), figures);
    view->reloadTree();
    EXPECT_EQ(treeRow(item(*view, "pelk.active")).mid(QDvrTreeView::AppUptimeColumn), figures);
}

TEST_F(DvrTreeViewTest, EachColumnIsAsWideAsItsWidestCellMeasuredAlone)
{
    // One text three times in the first column: first without an object (in
    // italics, without an icon), then as two recorders with their icon; and
    // the same port, interval and texts in the other columns.
    const QString name = QStringLiteral("A recorder of a rather long name");
    // A single arg() call fills all three places of %1. If a width were remembered by text alone,
    // the cell without an icon would decide for the two recorders as well, and the comparison
    // below would fail.
    store.set(
        QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">"
                       " <item text=\"%1\"/>"
                       " <item text=\"%1\" object=\"pelk.active\" icon=\"pelk\"/>"
                       " <item text=\"%1\" object=\"pelk.other\" icon=\"pelk\"/>"
                       "</item>")
            .arg(name),
        {treeRecorder("pelk.active", 0), treeRecorder("pelk.other", 0)});
    store.publishListChanged();
    IfDvrController *controller = store.controller();
    // The page is made only once the controller has the new tree, so its first fill already
    // measures these rows.
    ASSERT_TRUE(waitFor([&] { return controller->dvrTree().contains(name); }));
    auto view = create();
    ASSERT_TRUE(view);
    QXmlTreeWidget *tree = view->treeWidget();
    ASSERT_EQ(item(*view, "pelk.other")->text(0), name);
    // Sized again here, each cell is measured on its own.
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c) {
        // Must be read before resizeColumnToContents() overwrites it. The page adds 15 pixels to
        // the content: if a cell needs 120, the column must have been 135 wide.
        const int shown = tree->columnWidth(c);
        if (c == QDvrTreeView::StateColumn) {
            EXPECT_EQ(shown, 190);
            continue;
        }
        tree->resizeColumnToContents(c);
        EXPECT_EQ(shown, tree->columnWidth(c) + 15) << c;
    }
}

TEST_F(DvrTreeViewTest, ButtonsAndMenusFollowTheSelection)
{
    auto view = create();
    ASSERT_TRUE(view);
    // With nothing selected by the test, the page offers the same as for the root group: things
    // can be added, but the root itself can be neither edited nor removed.
    EXPECT_EQ(shown(*view), QStringList({"Add group", "Add DVR", "Choose columns"}));
    view->treeWidget()->selectObject("group.empty");
    EXPECT_EQ(shown(*view),
        QStringList({"Add group", "Edit group", "Remove group", "Add DVR", "Choose columns"}));
    // The recorder inside keeps the group from being removed, while it can still be edited.
    view->treeWidget()->selectObject("group.hall");
    EXPECT_EQ(shown(*view), QStringList({"Add group", "Edit group", "Add DVR", "Choose columns"}));
    view->treeWidget()->selectObject("pelk.passive");
    EXPECT_EQ(shown(*view), QStringList({"Edit DVR", "Remove DVR", "Choose columns"}));
    // Without an object only the column choice is left, as it depends on no item.
    view->showEditButtonsForItem(QString());
    EXPECT_EQ(shown(*view), QStringList({"Choose columns"}));

    answerMenu(QString());
    // The menu goes by the object passed in and not by the selection, which is still the passive
    // recorder.
    view->contextMenuForItem("group.root");
    EXPECT_EQ(menuEntries, QStringList({"Add group ...", "Add DVR ..."}));
    view->contextMenuForItem("group.empty");
    EXPECT_EQ(menuEntries,
        QStringList({"Add group ...", "Edit group ...", "Remove group", "Add DVR ..."}));
    view->contextMenuForItem("group.hall");
    EXPECT_EQ(menuEntries, QStringList({"Add group ...", "Edit group ...", "Add DVR ..."}));
    view->contextMenuForItem("pelk.passive");
    EXPECT_EQ(menuEntries, QStringList({"Edit DVR ...", "Remove DVR"}));
}

TEST_F(DvrTreeViewTest, RemovingAnUnreachableActiveRecorderAsksAgainAndNoKeepsIt)
{
    // Guards the command list, which the answer function fills and the test body reads.
    std::mutex mutex;
    QStringList commands;
    // Result 1 is success. TmConfigureDvr alone gets 2, which makes the recorder count as
    // unreachable, while a DvrDel would succeed if it were sent.
    store.answer = [&](IfCmd *command) {
        std::lock_guard<std::mutex> lock(mutex);
        commands.append(command->typeName());
        return command->interfaceId() == IfTmConfigureDvr::kId ? 2 : 1;
    };
    auto view = create();
    ASSERT_TRUE(view);
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    QPromptAnswer no;
    no.button = QMessageBox::No;
    // The answers are used up in the order of the prompts: Yes to the removal, Ok to the message
    // in between, No to removing it although it can't be reached.
    prompts.queue(yes);
    prompts.queue(ok);
    prompts.queue(no);
    view->treeWidget()->selectObject("pelk.active");
    view->button("removeDvrButton")->click();
    ASSERT_EQ(prompts.requests().size(), 3);
    EXPECT_EQ(prompts.requests()[0].text, "Do you really want to remove DVR: Active?");
    EXPECT_EQ(prompts.requests()[2].text,
        "Can't connect to DVR. You will have to change its configuration manually. Do you still "
        "want to remove this DVR?");
    {
        // The No has to stop the page before DvrDel. The lock is held in a block of its own
        // because the answer function takes the same mutex; holding it over the next click would
        // block that command.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(commands, QStringList({"TmConfigureDvr"}));
    }
    // Yes the second time: removed anyway.
    prompts.clear();
    prompts.queue(yes);
    prompts.queue(ok);
    prompts.queue(yes);
    view->button("removeDvrButton")->click();
    std::lock_guard<std::mutex> lock(mutex);
    // The list was not cleared, so its first entry belongs to the first attempt. DvrDel comes
    // after the failed TmConfigureDvr of the second.
    EXPECT_EQ(commands, QStringList({"TmConfigureDvr", "TmConfigureDvr", "DvrDel"}));
    // The function refers to locals of this test, so it is taken away before they go.
    store.answer = nullptr;
}

TEST_F(DvrTreeViewTest, TheHintAboutRightsFollowsOnlyARecorderTheServerTook)
{
    std::mutex mutex;
    qint32 addResult = 1;
    QStringList commands;
    // Only DvrAdd depends on addResult, which the test later switches from 1 to 2; other commands
    // succeed.
    store.answer = [&](IfCmd *command) {
        std::lock_guard<std::mutex> lock(mutex);
        commands.append(command->typeName());
        return command->interfaceId() == IfDvrAdd::kId ? addResult : 1;
    };
    auto view = create();
    ASSERT_TRUE(view);
    // Starts from the dialog's last recorder and overrides type, name and address. With type 1, a
    // passive recorder, the only command expected for each attempt is DvrAdd.
    QPopupRunner::setDialogResponder([](QDialog *dialog) {
        QDvrInfo dvr = QNewDvrDialog::lastDvr;
        dvr.type = 1;
        dvr.name = "Gate";
        dvr.address = "10.0.0.5";
        return answerNewDvr(dialog, dvr);
    });
    prompts.clear();
    view->addDvr();
    QStringList texts;
    // Compares the first line only; a text without a line break is taken whole.
    for (const QPromptRequest &request : prompts.requests())
        texts.append(request.text.section(QStringLiteral("\r\n"), 0, 0));
    EXPECT_TRUE(texts.contains("New DVR was added. To make it visible to the users you have to "
                               "configure apropriate access rights in User accounts section."))
        << qPrintable(texts.join('\n'));
    // A DvrAdd that fails says so and gives no hint.
    {
        // Changed under the lock, which is released before addDvr() since answering the command
        // takes it again. The dialog responder is still set and serves the second attempt too.
        std::lock_guard<std::mutex> lock(mutex);
        addResult = 2;
    }
    prompts.clear();
    view->addDvr();
    texts.clear();
    for (const QPromptRequest &request : prompts.requests())
        texts.append(request.text.section(QStringLiteral("\r\n"), 0, 0));
    // An exact comparison here, unlike contains() above: a hint after the error would fail the
    // test.
    EXPECT_EQ(texts, QStringList({"Unable to add DVR!"}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(commands, QStringList({"DvrAdd", "DvrAdd"}));
    store.answer = nullptr;
}

TEST_F(DvrTreeViewTest, StatesOfTheVideoServersAreShownWithTheirIcons)
{
    std::mutex mutex;
    // The two lists belong together by position. They are read anew for each query, so changing
    // them later changes the next answer.
    QStringList ids {"pelk.active", "pelk.passive", "pelk.ghost"};
    QStringList states {"Connected", "Connecting ...", "<b>connecting</b>"};
    // The recorder controller tells it about the servers too.
    ServedObject connections(
        &fixture.app(), "object.PelkConnectionManager..kiv", [&](IfMsgBase *message) {
            std::lock_guard<std::mutex> lock(mutex);
            auto *command = static_cast<IfCmd *>(message);
            if (message->interfaceId() != IfPelkGetServerStates2::kId) {
                command->finish(1);
                return;
            }
            // The response is filled before finish() ends the command and hands the answer back.
            qCmdResponse<QPelkGetServerStates2>(command)->ids = ids;
            qCmdResponse<QPelkGetServerStates2>(command)->serverStates = states;
            command->finish(1);
        });
    // The device title of a connected server, with markup in it.
    IfDeviceInfo *device = nullptr;
    // Name and active flag are set before the page exists, under the id the tree uses. The pointer
    // is given back with release() once that is done.
    ASSERT_TRUE(fixture.app().deviceManager()->device("pelk.active", &device));
    device->setName("<b>Yard</b> & gate");
    device->setActive(true);
    device->release();
    auto view = create();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->statePolling());
    IconManagerInterface *icons = fixture.shell().iconManager();
    // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and their images
    // compared.
    const auto iconIs = [&](const QString &object, const char *name) {
        return item(*view, object)->icon(QDvrTreeView::StateColumn).pixmap(16).toImage()
            == icons->icon(QString::fromLatin1(name), 0).pixmap(16).toImage();
    };
    ASSERT_TRUE(waitFor([&] {
        return item(*view, "pelk.ghost")->text(QDvrTreeView::StateColumn) == "<b>connecting</b>";
    }));
    QXmlTreeWidgetItem *active = item(*view, "pelk.active");
    EXPECT_EQ(active->text(QDvrTreeView::StateColumn), "Connected");
    // "Connected" is green and "Connecting ..." yellow. The ghost's text contains "connecting" but
    // is not that state, so it falls to red like other texts.
    EXPECT_TRUE(iconIs("pelk.active", "circle_green"));
    EXPECT_TRUE(iconIs("pelk.passive", "circle_yellow"));
    EXPECT_TRUE(iconIs("pelk.ghost", "circle_red"));
    // Makes the comparisons above mean something: two icons that could not be loaded would give
    // equal, empty images.
    EXPECT_FALSE(icons->icon("circle_green", 0).isNull());
    // Shown as the text it is, on every column of the row.
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        EXPECT_EQ(active->toolTip(c),
            "<p style='white-space:pre'>&lt;b&gt;Yard&lt;/b&gt; &amp; "
            "gate</p>")
            << c;
    EXPECT_TRUE(item(*view, "pelk.passive")->toolTip(0).isEmpty());

    // The one missing from the answer: red once its column held a text.
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Nothing is published here; the page has to pick up the change with its next query.
        ids = QStringList {"pelk.active", "pelk.passive"};
        states = QStringList {"Connected", "Lost"};
    }
    // Both conditions are met by the same answer: one server left out, the other with a new text.
    ASSERT_TRUE(waitFor([&] {
        return item(*view, "pelk.ghost")->text(QDvrTreeView::StateColumn).isEmpty()
            && item(*view, "pelk.passive")->text(QDvrTreeView::StateColumn) == "Lost";
    }));
    EXPECT_TRUE(iconIs("pelk.ghost", "circle_red"));
    EXPECT_TRUE(iconIs("pelk.passive", "circle_red"));
    // A reload empties the column; a recorder still missing gets no icon.
    QString renamed = kTreePath;
    // The new title marks the reload. Waiting for it together with "Lost" makes sure that a state
    // answer has arrived for the new rows before the ghost is checked.
    renamed.replace("text=\"Passive\"", "text=\"Passive 2\"");
    store.set(renamed, {treeRecorder("pelk.active", 0), treeRecorder("pelk.passive", 1)});
    store.publishListChanged();
    ASSERT_TRUE(waitFor([&] {
        QXmlTreeWidgetItem *passive = item(*view, "pelk.passive");
        return passive && passive->text(0) == "Passive 2"
            && passive->text(QDvrTreeView::StateColumn) == "Lost";
    }));
    // The counterpart to the red icon above: after the reload the ghost's column held no text, so
    // being left out of the answer changes nothing.
    EXPECT_TRUE(item(*view, "pelk.ghost")->icon(QDvrTreeView::StateColumn).isNull());
}

TEST_F(DvrTreeViewTest, TheColumnChoiceIsKeptForTheNextPage)
{
    {
        auto view = create();
        ASSERT_TRUE(view);
        QPopupRunner::setDialogResponder([](QDialog *dialog) {
            auto *columns = qobject_cast<QDvrListColumnDialog *>(dialog);
            EXPECT_NE(columns, nullptr);
            // The name column cannot be hidden and is not listed, which leaves 13 of 14. Entry n
            // is therefore column n + 1: entry 3 is column 4, the backup port.
            EXPECT_EQ(columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->count(), 13);
            EXPECT_EQ(
                columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->item(3)->text(),
                "Backup port");
            columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
                ->item(3)
                ->setCheckState(Qt::Unchecked);
            columns->accept();
            return columns->result();
        });
        view->chooseColumns();
        EXPECT_TRUE(view->treeWidget()->isColumnHidden(QDvrTreeView::BackupPortColumn));
    }
    auto next = create();
    EXPECT_TRUE(next->treeWidget()->isColumnHidden(QDvrTreeView::BackupPortColumn));
    EXPECT_FALSE(next->treeWidget()->isColumnHidden(QDvrTreeView::PortColumn));
    // The flags the plug-in registered the page with.
    EXPECT_TRUE(fixture.shell().viewManager()->hasFlags("DvrTreeView", 3));
}

TEST_F(LocalDvrTreeViewTest, ALocalConsoleOffersOnlyItsColumnsAndKeepsTheServerColumnBits)
{
    // Opened under the page's name and written before the page is made, which reads the choice as
    // it is created.
    std::unique_ptr<LocalSettingsInterface> settings(
        fixture.shell().settingsManager()->localSettings("DvrTreeView"));
    QBitArray stored(13, true);
    // The bits leave out the name column, so a column's bit is its number less one: the record
    // size, column 12, has bit 11.
    stored.clearBit(QDvrTreeView::RecordSizeColumn - 1);
    settings->setValue("visibleColumns", stored);
    auto view = create();
    ASSERT_TRUE(view);
    // Hidden although their bits, except the one just cleared, are set: for a local console the
    // owner outweighs the stored choice.
    for (int c = QDvrTreeView::TypeColumn; c < QDvrTreeView::ColumnCount; ++c)
        EXPECT_TRUE(view->treeWidget()->isColumnHidden(c)) << c;
    QPopupRunner::setDialogResponder([](QDialog *dialog) {
        auto *columns = qobject_cast<QDvrListColumnDialog *>(dialog);
        QStringList titles;
        for (int i = 0;
             i < columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->count(); ++i)
            titles.append(
                columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->item(i)->text());
        // Columns 1 to 5, those before TypeColumn. Entry 0 is thus the description, which is bit 0
        // in the settings.
        EXPECT_EQ(titles, QStringList({"Description", "Address", "Port", "Backup port", "State"}));
        columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
            ->item(0)
            ->setCheckState(Qt::Unchecked);
        columns->accept();
        return columns->result();
    });
    view->chooseColumns();
    EXPECT_TRUE(view->treeWidget()->isColumnHidden(QDvrTreeView::DescriptionColumn));
    // Saving must change only the bits of the columns offered. Type keeps its set bit although it
    // is hidden, and the record size its clear one, so the choice made for server recorders
    // survives.
    const QBitArray kept = settings->value("visibleColumns").toBitArray();
    ASSERT_EQ(kept.size(), 13);
    EXPECT_FALSE(kept.testBit(0));
    EXPECT_TRUE(kept.testBit(1));
    EXPECT_TRUE(kept.testBit(QDvrTreeView::TypeColumn - 1));
    EXPECT_FALSE(kept.testBit(QDvrTreeView::RecordSizeColumn - 1));
}
