// The recorder tree page end to end against the real server program
// `Tolmarc -c`: an administrator's console, the recorder simulator as an
// Active recorder (it records every set-up and release it is sent), the
// recorder-event simulator for its alarm, and a video-server connection
// manager of the test's own for the states. Each step is checked in the page,
// at the simulator and in the server's database.

#include "client/plugins/dvrs/dvrlistview.h"
#include "client/plugins/dvrs/dvrtreeview.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/shell/iconmanager.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/dvrdialogs.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/newdvranswer.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverdatabase.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace tolmarc::test;

namespace {

const QString kLogin = QStringLiteral("trees69");
const QString kPassword = QStringLiteral("Trees-pw-69");
// Set on the event server in the first step, expected back in the recorder's set-up request, and
// used by the event simulator to deliver its alarm.
const QString kEventPassword = QStringLiteral("events-pw-69");
const QString kEventServer = QStringLiteral("object.events.server..tolmarc");

// Reads the simulator's record afresh on each call, one JSON object per non-empty line. The file
// is cumulative, so the test expects size 1 after the first add and 2 after the removal. A file
// that can't be opened gives an empty array, the same as no requests.
QJsonArray recorded(const QString &file)
{
    QFile record(file);
    QJsonArray requests;
    if (record.open(QIODevice::ReadOnly))
        for (const QByteArray &line : record.readAll().split('\n'))
            if (!line.isEmpty())
                requests.append(QJsonDocument::fromJson(line).object());
    return requests;
}

// Menus and dialogs of the page are answered by responders that look at choose and fill at the
// moment they are called, so a test sets these members before the action that opens the menu or
// dialog.
class DvrTreeServerTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        m_previousMenu = QPopupRunner::setMenuResponder([this](QMenu *menu) -> QAction * {
            // The text must match exactly, with any trailing dots. Null means that no action of
            // the menu was chosen.
            for (QAction *action : menu->actions())
                if (!action->isSeparator() && action->text() == choose)
                    return action;
            return nullptr;
        });
        // Without a fill function a dialog is rejected, so one that a step did not expect can't
        // hold up the test.
        m_previousDialog = QPopupRunner::setDialogResponder(
            [this](QDialog *dialog) { return fill ? fill(dialog) : int(QDialog::Rejected); });
    }
    void TearDown() override
    {
        // The installed responders capture this fixture, so the previous ones go back before it is
        // torn down.
        QPopupRunner::setMenuResponder(m_previousMenu);
        QPopupRunner::setDialogResponder(m_previousDialog);
        TolmarcServerTest::TearDown();
    }
    // Finds an item by its name in the first column, for objects whose generated id the test can't
    // know beforehand. The iterator also visits nested items; the first match wins, and null means
    // none.
    QXmlTreeWidgetItem *itemWithText(QDvrTreeView &view, const QString &text)
    {
        for (QTreeWidgetItemIterator it(view.treeWidget()); *it; ++it)
            if ((*it)->text(0) == text)
                return static_cast<QXmlTreeWidgetItem *>(*it);
        return nullptr;
    }
    // An empty string stands both for an object that is not in the tree and for one at the top
    // level, so the function can be polled while the tree reloads.
    static QString parentOf(QDvrTreeView &view, const QString &object)
    {
        QXmlTreeWidgetItem *item = view.treeWidget()->findItemByObject(object);
        return item && item->parent() ? static_cast<QXmlTreeWidgetItem *>(item->parent())->object()
                                      : QString();
    }
    // One column in another colour is enough for false, so a partly red row does not count as
    // alarmed.
    static bool allRed(QTreeWidgetItem *item)
    {
        for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
            if (item->foreground(c).color() != QColor(Qt::red))
                return false;
        return true;
    }
    static QString firstLine(const QPromptRequest &request)
    {
        return request.text.section(QStringLiteral("\r\n"), 0, 0);
    }

    QString choose;
    // Returns the dialog's result code, as QDialog::result() does.
    std::function<int(QDialog *)> fill;
    QPopupRunner::MenuResponder m_previousMenu;
    QPopupRunner::DialogResponder m_previousDialog;
};

} // namespace

// The steps build on each other and can't be reordered: the Active recorder must be added before
// it can raise an alarm, the alarm must be shown before it is confirmed, and the record sizes 1
// and 2 count requests from the start of the test.
TEST_F(DvrTreeServerTest, RecordersAreAddedEditedMovedAlarmedAndRemovedThroughThePage)
{
    ASSERT_GT(m_server->eventsPort(), 0);
    // The event server's password, and an administrator.
    {
        // This first console lives just for this block and is disconnected at its end, before the
        // administrator's console logs in on the command port.
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(logInLocally(local, *m_server));
        registerDvrEventsMessages(local.app().ioManager());
        QIfHolder<QDvrEventGetServer> get = qIoCreate<QDvrEventGetServer>(local.app().ioManager());
        ASSERT_TRUE(QCmdDialog::runObjectCommand(kEventServer, get.get(), nullptr,
            *local.shell().app(), local.shell().appLog(), QString()));
        // The set command carries interface, port and password together, so the values just read
        // are copied back and the password alone changes.
        QIfHolder<QDvrEventSetServer> set = qIoCreate<QDvrEventSetServer>(local.app().ioManager());
        set->requestRecord().interfaceAddr = get->responseRecord().interfaceAddr;
        set->requestRecord().port = get->responseRecord().port;
        set->requestRecord().password = kEventPassword;
        ASSERT_TRUE(QCmdDialog::runObjectCommand(kEventServer, set.get(), nullptr,
            *local.shell().app(), local.shell().appLog(), QString()));
        // The user is created with the id peer_dvr before such a recorder exists; the add step
        // below brings it into the tree under exactly this id.
        ASSERT_TRUE(createServerUser(local, kLogin, kPassword, true, {"peer_dvr"}));
        local.shell().connection()->disconnect();
    }

    KivFixture console;
    PromptRecorder prompts;
    registerDvrEventsMessages(console.app().ioManager());
    registerTmClientMessages(console.app().ioManager());
    registerPelkMessages(console.app().ioManager());
    auto *plugin = new QKivPluginDvrs(&console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(logInOnCommandPort(console, *m_server, kLogin, kPassword));
    IfDvrController *recorders = nullptr;
    {
        // The interface comes back as an untyped pointer. The cast below is right because kId is
        // the id of that same interface, and the pointer stays null if nothing fills it, which the
        // assertion catches.
        void *face = nullptr;
        console.app().pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face);
        recorders = static_cast<IfDvrController *>(face);
    }
    ASSERT_NE(recorders, nullptr);
    // The connection comes up in its own time after the login, so the page is not opened before
    // the controller reports it.
    ASSERT_TRUE(waitFor([&] { return recorders->isConnected(); }));

    // The video servers' states, answered by the test.
    std::mutex mutex;
    // Parallel lists: the state at an index belongs to the id at that index. The handler reads
    // them while the test body changes them, so each access holds the mutex.
    QStringList stateIds;
    QStringList states;
    // Declared after the console, the mutex and the lists, and so destroyed before them; the
    // handler uses the last three by reference.
    ServedObject connections(
        &console.app(), "object.PelkConnectionManager..kiv", [&](IfMsgBase *message) {
            auto *command = static_cast<IfCmd *>(message);
            if (message->interfaceId() == IfPelkGetServerStates2::kId) {
                std::lock_guard<std::mutex> lock(mutex);
                qCmdResponse<QPelkGetServerStates2>(command)->ids = stateIds;
                qCmdResponse<QPelkGetServerStates2>(command)->serverStates = states;
            }
            // Other messages are finished too, with no response filled in, so that their sender is
            // not left waiting.
            command->finish(1);
        });

    QTemporaryDir folder;
    const QString record = folder.filePath("configure.json");
    // The login and password given here are the ones typed into the "Add DVR" dialog later, and
    // the ones the release must carry at the end.
    nettest::Peer recorder({"recorder", "--login", "pelk-admin", "--password", "pelk-pw",
                               "--schema", "<device/>", "--count", "2", "--record", record},
        "recorderpeer.py");
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();
    // The dialog gets the port one below the simulator's, and the set-up request names the
    // simulator's own port again. With a simulator on 9001, the recorder is entered with 9000 and
    // the request shows 9001.
    const int port = recorder.port() - 1;

    std::unique_ptr<QDvrTreeView> view(
        qobject_cast<QDvrTreeView *>(console.shell().viewManager()->createView(
            nullptr, "DvrTreeView.object.dvrs..tolmarc", nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    // The tree is filled after the view is created, and the next step needs the root group to
    // select it.
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->findItemByObject("group.root"); }));

    // "Add group".
    view->treeWidget()->selectObject("group.root");
    // Queued before the click, because the name is asked for while the click is being handled.
    prompts.queueText("Hall");
    view->button("addGroupButton")->click();
    ASSERT_TRUE(waitFor([&] { return itemWithText(*view, "Hall"); }, 20000));
    const QString hall = itemWithText(*view, "Hall")->object();
    // The id is "group." followed by 32 lowercase hexadecimal digits, 38 characters in all.
    EXPECT_TRUE(QRegularExpression("^group\\.[0-9a-f]{32}$").match(hall).hasMatch());

    // "Add DVR" in Hall: an Active recorder, set up on the simulator.
    fill = [port](QDialog *dialog) {
        // Starting from lastDvr keeps the values of the fields that are not assigned here. Type 0
        // is the Active kind, type 1 further down the Passive one.
        QDvrInfo dvr = QNewDvrDialog::lastDvr;
        dvr.name = "Yard";
        dvr.type = 0;
        dvr.address = "127.0.0.1";
        dvr.port = port;
        dvr.adminLogin = "pelk-admin";
        dvr.adminPassword = "pelk-pw";
        return answerNewDvr(dialog, dvr, "127.0.0.1");
    };
    view->treeWidget()->selectObject(hall);
    // Drops the earlier prompts, so that the last one read below belongs to this add.
    prompts.clear();
    view->button("addDvrButton")->click();
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->findItemByObject("peer_dvr"); }, 20000))
        << recorder.lines().join("\n").toStdString();
    EXPECT_EQ(parentOf(*view, "peer_dvr"), hall);
    EXPECT_EQ(view->treeWidget()->findItemByObject("peer_dvr")->text(0), "Yard");
    // The recorder's own schema, as the server hands it to this user.
    EXPECT_TRUE(recorders->dvrInfo("peer_dvr").schema.startsWith("<device"))
        << qPrintable(recorders->dvrInfo("peer_dvr").schema);
    // last() must not be called on an empty list, so this has to stop the test first.
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_TRUE(firstLine(prompts.requests().last()).startsWith("New DVR was added."));
    QJsonArray requests = recorded(record);
    // Exactly one request: adding the recorder must not set it up twice.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject setUp = requests[0].toObject();
    EXPECT_EQ(setUp["port"].toInt(), recorder.port());
    EXPECT_TRUE(setUp["binEnabled"].toBool());
    EXPECT_EQ(setUp["reportsInterval"].toDouble(), 3600000);
    // The console knew neither: the server put in its event port and password.
    EXPECT_EQ(setUp["binServer"].toObject()["port"].toInt(), m_server->eventsPort());
    EXPECT_EQ(setUp["binServer"].toObject()["password"].toString(), kEventPassword);
    EXPECT_EQ(setUp["binServer"].toObject()["address"].toString(), "127.0.0.1");
    // The queries go to the server's own storage, so they show what was really saved, whatever the
    // page displays.
    ServerDatabase database(m_server->homePath());
    ASSERT_TRUE(database.isValid());
    // Comparing whole lists checks the number of rows as well as their content. The next query
    // takes value(0) instead, which turns into 0 when there is no row and then fails the
    // comparison with 1.
    EXPECT_EQ(database.column("SELECT id FROM dvrList"), QVariantList({"peer_dvr"}));
    // The tree's change is stored, as a row of its own: an addition.
    EXPECT_EQ(
        database.column("SELECT kind FROM dvrTreeChanges WHERE itemId = 'peer_dvr' ORDER BY id")
            .value(0)
            .toInt(),
        1);

    // A Passive recorder next to it.
    fill = [](QDialog *dialog) {
        QDvrInfo dvr = QNewDvrDialog::lastDvr;
        dvr.name = "Gate";
        dvr.type = 1;
        dvr.address = "127.0.0.2";
        dvr.port = 9000;
        return answerNewDvr(dialog, dvr);
    };
    view->treeWidget()->selectObject(hall);
    view->button("addDvrButton")->click();
    ASSERT_TRUE(waitFor([&] { return itemWithText(*view, "Gate"); }, 20000));
    const QString gate = itemWithText(*view, "Gate")->object();
    // A Passive recorder gets a generated id, "pelk." and 32 hexadecimal digits, where the Active
    // one appeared as peer_dvr.
    EXPECT_TRUE(QRegularExpression("^pelk\\.[0-9a-f]{32}$").match(gate).hasMatch());
    // Still the one request from before: adding a Passive recorder sent nothing to the simulator.
    EXPECT_EQ(recorded(record).size(), 1);

    // Its state: green for "Connected", yellow while connecting.
    IconManagerInterface *icons = console.shell().iconManager();
    // Icons have no comparison of their own, so both are rendered at 16 pixels and the images
    // compared. A missing item gives false, which lets waitFor go on polling.
    const auto stateIconIs = [&](const QString &object, const char *name) {
        QXmlTreeWidgetItem *item = view->treeWidget()->findItemByObject(object);
        return item
            && item->icon(QDvrTreeView::StateColumn).pixmap(16).toImage()
            == icons->icon(QString::fromLatin1(name), 0).pixmap(16).toImage();
    };
    {
        // The inner block releases the lock before the wait; holding it would block the handler,
        // and the new state could never reach the page.
        std::lock_guard<std::mutex> lock(mutex);
        stateIds = QStringList {gate};
        states = QStringList {"Connected"};
    }
    ASSERT_TRUE(waitFor([&] { return stateIconIs(gate, "circle_green"); }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The ids stay as they are, so this single entry still belongs to Gate.
        states = QStringList {"Connecting ..."};
    }
    ASSERT_TRUE(waitFor([&] { return stateIconIs(gate, "circle_yellow"); }));

    // "Edit DVR": empty credentials keep the stored ones.
    fill = [](QDialog *dialog) {
        auto *edit = qobject_cast<QEditDvrDialog *>(dialog);
        if (!edit)
            return int(QDialog::Rejected);
        // The stored password is not shown in the dialog. The test leaves the field empty and
        // changes the description alone.
        EXPECT_TRUE(edit->findChild<QLineEdit *>("adminPasswordEdit")->text().isEmpty());
        edit->findChild<QPlainTextEdit *>("descriptionEdit")->setPlainText("north side");
        edit->accept();
        return edit->result();
    };
    choose = "Edit DVR ...";
    view->contextMenuForItem("peer_dvr");
    // The item is looked up again on each poll, because a reload may replace the items and leave a
    // kept pointer dangling.
    ASSERT_TRUE(waitFor(
        [&] {
            QXmlTreeWidgetItem *item = view->treeWidget()->findItemByObject("peer_dvr");
            return item && item->text(QDvrTreeView::DescriptionColumn) == "north side";
        },
        20000));
    // The login survived an edit in which no credentials were typed.
    EXPECT_EQ(database.column("SELECT adminLogin FROM dvrList WHERE id = 'peer_dvr'"),
        QVariantList({"pelk-admin"}));

    // Dropped on the root: moved after the reload.
    view->itemDroppedOnAnother(gate, "group.root");
    ASSERT_TRUE(waitFor([&] { return parentOf(*view, gate) == "group.root"; }, 20000));

    // A critical alarm of the Active recorder: its row in red.
    nettest::Peer events(
        {"send", QString::number(m_server->eventsPort()), "--dvr", "peer_dvr", "--severity", "3",
            "--password", kEventPassword, "--now", "--message", "intruder"},
        "dvreventpeer.py");
    // The simulator must have finished sending before the page is checked; the alarm then still
    // has to travel from the server to the console, hence the second wait.
    ASSERT_TRUE(events.waitForLine("finished", 20000)) << events.lines().join("\n").toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            QXmlTreeWidgetItem *item = view->treeWidget()->findItemByObject("peer_dvr");
            return item && allRed(item);
        },
        20000));
    EXPECT_EQ(view->treeWidget()->findItemByObject("peer_dvr")->text(QDvrTreeView::LastAlarmColumn),
        "intruder");
    // The colour belongs to the alarmed recorder's row, so its neighbour must not turn red with
    // it.
    EXPECT_FALSE(allRed(view->treeWidget()->findItemByObject(gate)));

    // What the administrator sees: groups, the red row, the state icon.
    view->resize(1380, 420);
    view->show();
    // Lets Qt handle the events caused by showing the page before the picture is taken.
    QCoreApplication::processEvents();
    keepScreenshot(view.get(), "dvrtreeview");

    choose = "Confirm alarm";
    view->contextMenuForItem("peer_dvr");
    ASSERT_TRUE(waitFor(
        [&] {
            QXmlTreeWidgetItem *item = view->treeWidget()->findItemByObject("peer_dvr");
            // Both signs of the alarm have to go, the message and the red row.
            return item && item->text(QDvrTreeView::LastAlarmColumn).isEmpty() && !allRed(item);
        },
        20000));
    // Confirming also resets the stored alarm id to 0, so the change is not confined to the page.
    EXPECT_EQ(database.column("SELECT lastAlarmId FROM dvrList WHERE id = 'peer_dvr'"),
        QVariantList({0}));

    // "Remove DVR": the release reaches the recorder with the stored
    // credentials, then the rows go.
    prompts.clear();
    // With the prompts cleared just before, the first one recorded from here on is the removal's
    // question.
    choose = "Remove DVR";
    view->contextMenuForItem("peer_dvr");
    ASSERT_TRUE(waitFor([&] { return !view->treeWidget()->findItemByObject("peer_dvr"); }, 20000));
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests()[0].text, "Do you really want to remove DVR: Yard?");
    // A second prompt would mean that something was reported after the question; its first line is
    // printed in that case.
    EXPECT_EQ(prompts.requests().size(), 1) << qPrintable(firstLine(prompts.requests().last()));
    requests = recorded(record);
    // The second recorded line is the release. It differs from the set-up in that binEnabled is
    // false.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].toObject()["binEnabled"].toBool());
    EXPECT_EQ(requests[1].toObject()["login"].toString(), "pelk-admin");
    EXPECT_EQ(requests[1].toObject()["password"].toString(), "pelk-pw");
    EXPECT_TRUE(recorder.waitForLine("c2 frame-login pelk-admin pelk-pw"));
    // The removal takes just the Active recorder's row; Gate is still stored.
    EXPECT_EQ(database.column("SELECT id FROM dvrList"), QVariantList({gate}));
    // The last stored change of the recorder takes it out of the tree.
    EXPECT_EQ(database
                  .column("SELECT kind FROM dvrTreeChanges WHERE itemId = 'peer_dvr' ORDER BY "
                          "id DESC")
                  .value(0)
                  .toInt(),
        3);

    // "Choose columns": kept for the next page.
    fill = [](QDialog *dialog) {
        auto *columns = qobject_cast<QDvrListColumnDialog *>(dialog);
        if (!columns)
            return int(QDialog::Rejected);
        // The list has no row for the first column, so a column's row is its number less one:
        // column 5 would be row 4.
        columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
            ->item(QDvrTreeView::BackupPortColumn - 1)
            ->setCheckState(Qt::Unchecked);
        columns->accept();
        return columns->result();
    };
    view->button("chooseColumnsButton")->click();
    // No wait is needed, since the dialog is answered and the columns are changed before click()
    // returns.
    EXPECT_TRUE(view->treeWidget()->isColumnHidden(QDvrTreeView::BackupPortColumn));
    std::unique_ptr<LocalSettingsInterface> settings(
        console.shell().settingsManager()->localSettings("DvrTreeView"));
    const QBitArray stored = settings->value("visibleColumns").toBitArray();
    // One bit for each column but the first, numbered like the dialog's rows. The size is checked
    // before testBit, which needs an index within the array.
    ASSERT_EQ(stored.size(), QDvrTreeView::ColumnCount - 1);
    EXPECT_FALSE(stored.testBit(QDvrTreeView::BackupPortColumn - 1));
    // A second page shares no widget with the first, so a hidden column here can come only from
    // the saved settings.
    std::unique_ptr<QDvrTreeView> next(
        qobject_cast<QDvrTreeView *>(console.shell().viewManager()->createView(
            nullptr, "DvrTreeView.object.dvrs..tolmarc", nullptr, nullptr, {})));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->treeWidget()->isColumnHidden(QDvrTreeView::BackupPortColumn));
    // The counter-check: a column that was left ticked stays visible.
    EXPECT_FALSE(next->treeWidget()->isColumnHidden(QDvrTreeView::PortColumn));

    // Both pages are destroyed while the console is still connected, and the connection is closed
    // after them.
    next.reset();
    view.reset();
    console.shell().connection()->disconnect();
}
