// Backup tasks end to end: the real server program with a passive recorder,
// the console logged in on its command port with the backup manager's
// stand-in and its simulator, and the "Backup" page as the operator uses it:
// a task defined in the dialog and sent with the recorder's backup
// connection, live progress, a connection error put last, moves, removing,
// the player and the destination folder through the desktop's opener.
// Under an X server of its own: the opener is reached only through a real
// platform.

#include "client/plugins/pelkbackup/addbackuptaskdialog.h"
#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"
#include "client/plugins/pelkbackup/pelkbackupconfigurationview.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "tests/support/client/plugins/pelkbackup/backupmanagerpeer.h"
#include "tests/support/client/plugins/pelkbackup/stubscript.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

using View = QPelkBackupConfigurationView;
// The one recorder id ties the steps together: the user is granted it, the recorder and device are
// registered under it, and the sent task must carry it.
const QString kDvr = QStringLiteral("pelk.rec1");
// The archive mask 101 covers items 0 and 2 but not 1, so the dialog is expected to check Gate and
// Yard and to leave Lane unchecked.
const char *const kSchema
    = "<device name=\"Pelk yard\"><types><type id=\"video\" liveMask=\"111\" archMask=\"101\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"1\" name=\"Lane\"/>"
      "<item number=\"2\" name=\"Yard\"/></type></types></device>";

// Gives an empty text for a missing row or cell, so a wait can poll a row that is not there yet.
QString text(View &view, int row, int column)
{
    QTableWidgetItem *item = view.table()->item(row, column);
    return item ? item->text() : QString();
}

// Names in the order of the table rows, which can differ from the manager's queue order once a
// connection error has been put last.
QStringList names(View &view)
{
    QStringList texts;
    for (int row = 0; row < view.table()->rowCount(); ++row)
        texts << text(view, row, View::NameColumn);
    return texts;
}

// Row of the first task with this name, or -1 if the table has none; callers that poll must test
// for that before they use the row.
int rowNamed(View &view, const QString &name)
{
    return names(view).indexOf(name);
}

// Answers the page's context menu with the action of the given object name. The responder holds
// references to this function's arguments, so it is cleared again before returning.
void chooseFromMenu(View &view, int row, const char *action)
{
    QPopupRunner::setMenuResponder(
        [&](QMenu *menu) { return menu->findChild<QAction *>(QLatin1String(action)); });
    const QRect cell = view.table()->visualItemRect(view.table()->item(row, View::NameColumn));
    view.showContextMenu(cell.center());
    QPopupRunner::setMenuResponder({});
}

using BackupEndToEnd = TolmarcServerTest;

} // namespace

// One continuous scenario: each step starts from the tasks, queue order and files that the earlier
// ones left, so steps cannot be reordered or dropped on their own.
TEST_F(BackupEndToEnd, TasksAreDefinedSentRunReorderedPlayedAndOpened)
{
    TolmarcServer &server = *m_server;
    {
        // A first console exists only to create the user that the second one logs in with; it is
        // disconnected and destroyed at the end of this block, before the second is built.
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "keeper", "Keep-pw-1", true, {kDvr}));
        local.shell().connection()->disconnect();
    }

    KivFixture console({}, [](const QString &path) { installBackupManager(path); });
    // Destroying the temporary QLibrary does not unload the library, so it stays loaded for the
    // rest of the test.
    QLibrary(console.applicationPath() + "/coreplugins/pelkbackupmanagerplugin.so").load();
    QKiv &shell = console.shell();
    IfApp *app = shell.app();
    auto *plugin = new QKivPluginPelkBackup(&shell);
    ASSERT_TRUE(plugin->initialize(QString(), &shell));
    ASSERT_TRUE(logInOnCommandPort(console, server, "keeper", "Keep-pw-1"));

    QDvrInfo pelk;
    pelk.dvrId = kDvr;
    pelk.name = QStringLiteral("Pelk 1");
    pelk.schema = QString::fromLatin1(kSchema);
    pelk.type = 1; // passive
    pelk.address = QStringLiteral("127.0.0.1");
    pelk.port = 7000;
    // The two ports differ, as do the admin and user accounts, so the comparison with the sent
    // task can tell which connection the page really used.
    pelk.backupPort = 7002;
    pelk.adminLogin = QStringLiteral("pelk-admin");
    pelk.adminPassword = QStringLiteral("pelk-pw");
    pelk.userLogin = QStringLiteral("pelk-user");
    pelk.userPassword = QStringLiteral("pelk-user-pw");
    ASSERT_TRUE(addServerRecorder(console, pelk));
    {
        // The dialog is later expected to list this recorder with its channels, so the device gets
        // its schema and is made active before the page is opened. The holder gives up its
        // reference at the end of the block.
        QIfHolder<IfDeviceInfo> device;
        ASSERT_TRUE(app->deviceManager()->device(kDvr, device.slot()));
        ASSERT_TRUE(device->readXml(QString::fromLatin1(kSchema)));
        device->setActive(true);
    }
    void *face = nullptr;
    ASSERT_TRUE(app->pluginManager()->queryPlugin("DvrController", IfDvrController::kId, &face));
    // The expected address, port and login come from the controller itself, so the check below
    // compares the sent task with what the controller hands out for backups.
    const QDvrConnectInfo backup
        = static_cast<IfDvrController *>(face)->connectInfo(kDvr, IfDvrController::Backup);
    // A recorder with an empty address gets no task sent at all, so nothing after this point could
    // work without one.
    ASSERT_FALSE(backup.address.isEmpty());

    // Six steps of 500 ms make a task last about three seconds, long enough for the polling below
    // to catch it halfway. The task named Second is the one whose connection fails.
    BackupManagerPeer peer(app, {"--steps", "6", "--step-ms", "500", "--fail-connect", "Second"});
    ASSERT_TRUE(peer.isReady()) << peer.errors().toStdString();
    PromptRecorder prompts;
    QTemporaryDir root;

    QWidget *made = shell.viewManager()->createView(
        nullptr, QStringLiteral("PelkBackupConfig"), nullptr, nullptr, {});
    // The test owns the page, which was created without a parent. Being declared after the
    // console, the peer and the prompt recorder, it is also destroyed before them when an
    // assertion ends the test early.
    std::unique_ptr<View> view(qobject_cast<View *>(made));
    ASSERT_NE(view, nullptr);
    view->resize(1700, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    // "Add task": the recorder, its archived channels and the player
    // checked; the time range yesterday 00:00 to now (no archive player).
    QStringList listed;
    QStringList checked;
    bool player = false;
    qint64 begin = 0;
    int dialogs = 0;
    // Builds a responder that fills in and accepts the dialog. Name and destination are captured
    // by value because the responder outlives this call; the results go by reference into the
    // variables above, so they describe the latest dialog only.
    const auto fill = [&](const QString &name, const QString &destination) {
        return [&, name, destination](QDialog *dialog) {
            auto *add = qobject_cast<QAddBackupTaskDialog *>(dialog);
            EXPECT_NE(add, nullptr);
            if (!add)
                return 0;
            listed.clear();
            checked.clear();
            listed
                << add->findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->selectedObject();
            for (int i = 0; i < add->findChild<QListWidget *>("channelList")->count(); ++i)
                if (add->findChild<QListWidget *>("channelList")->item(i)->checkState()
                    == Qt::Checked)
                    checked << add->findChild<QListWidget *>("channelList")->item(i)->text();
            player = add->findChild<QCheckBox *>(QStringLiteral("addPlayerBox"))->isChecked();
            begin = add->findChild<QDateTimeEdit *>("beginEdit")->dateTime().toMSecsSinceEpoch();
            add->nameEdit()->setText(name);
            add->findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(destination);
            // The counter is still 0 for the first dialog only, so just that one is shown and
            // captured; the later ones are filled in unseen.
            if (dialogs++ == 0) {
                add->show();
                QTest::qWaitForWindowExposed(add);
                keepScreenshot(add, "backup_add_task_dialog");
            }
            // The slot is called directly, as a click on OK would do, and result() then tells the
            // page whether the dialog accepted its input.
            add->okClicked();
            return add->result();
        };
    };
    const QString first = root.filePath("copies/first");
    QPopupRunner::setDialogResponder(fill("First", first));
    view->addTask();
    EXPECT_EQ(listed, QStringList({kDvr}));
    EXPECT_EQ(checked, QStringList({"Gate", "Yard"}));
    EXPECT_TRUE(player);
    EXPECT_EQ(begin, QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)).toMSecsSinceEpoch());
    // The temporary root started empty, so adding the task must have created both "copies" and the
    // folder inside it.
    EXPECT_TRUE(QFileInfo(first).isDir());
    ASSERT_TRUE(peer.waitForLine("added "));
    // Taking the first entry needs one to be there, which is why the wait above ends the test when
    // it fails.
    const QJsonObject sent = peer.added().at(0);
    EXPECT_EQ(sent["name"].toString(), "First");
    EXPECT_EQ(sent["dvrId"].toString(), kDvr);
    EXPECT_EQ(sent["address"].toString(), backup.address);
    EXPECT_EQ(sent["port"].toInt(), backup.port);
    EXPECT_EQ(sent["login"].toString(), backup.login);
    EXPECT_EQ(sent["password"].toString(), backup.password);
    // The comparison with the controller's login would also hold if both were empty; this rules
    // that out.
    EXPECT_FALSE(sent["login"].toString().isEmpty());
    // These are the item numbers from the schema, not places in the checked list: Gate is 0 and
    // Yard is 2.
    EXPECT_EQ(sent["channels"].toArray(), QJsonArray({0, 2}));
    EXPECT_EQ(sent["destination"].toString(), first);
    EXPECT_TRUE(sent["addPlayer"].toBool());
    EXPECT_EQ(sent["number"].toInt(), 0);
    EXPECT_TRUE(sent["taskId"].toString().startsWith("backupTask"));
    EXPECT_TRUE(waitFor([&] { return peer.queue(0).size() == 1; }));

    // Two more: the second cannot connect and goes last.
    const QString second = root.filePath("copies/second");
    const QString third = root.filePath("copies/third");
    QPopupRunner::setDialogResponder(fill("Second", second));
    // Second has to be added before Third, or its move to the last row would not show.
    view->addTask();
    QPopupRunner::setDialogResponder(fill("Third", third));
    view->addTask();
    QPopupRunner::setDialogResponder({});
    EXPECT_EQ(names(*view).size(), 3);

    // The first runs with its bar moving, then finishes.
    int highest = 0;
    QStringList runningTexts;
    ASSERT_TRUE(waitFor(
        [&] {
            // The row is looked up again on every poll, since rows can move or be rebuilt between
            // two polls.
            const int row = rowNamed(*view, "First");
            if (row < 0)
                return false;
            if (text(*view, row, View::StateColumn) == "Running ...") {
                runningTexts << text(*view, row, View::SizeColumn) + "/"
                        + text(*view, row, View::FilesColumn);
                highest = std::max(highest, view->progressBar(row)->value());
            }
            return text(*view, row, View::StateColumn) == "Finished";
        },
        60000));
    // The highest value is sampled only while the state reads "Running ...", so a value strictly
    // between 0 and 100 proves that the bar moved during the copy and did not just jump to the
    // end.
    EXPECT_GT(highest, 0);
    EXPECT_LT(highest, 100);
    EXPECT_FALSE(runningTexts.isEmpty());
    const int done = rowNamed(*view, "First");
    EXPECT_EQ(view->progressBar(done)->value(), 100);
    EXPECT_FALSE(text(*view, done, View::StartColumn).isEmpty());
    EXPECT_FALSE(text(*view, done, View::FinishColumn).isEmpty());
    // The number of the last part matches the six steps given to the peer, and the player file is
    // there because the dialog's player box was checked.
    EXPECT_TRUE(QFile::exists(first + "/part006.bin"));
    EXPECT_TRUE(QFile::exists(first + "/player.txt"));

    // The second's connection error puts it last; the third runs.
    ASSERT_TRUE(
        waitFor([&] { return text(*view, 2, View::StateColumn) == "Connection error!"; }, 60000));
    EXPECT_EQ(names(*view), QStringList({"First", "Third", "Second"}));
    // Waiting for the running state before the finished one gives the screenshot a finished, a
    // running and a failed task at the same time.
    ASSERT_TRUE(waitFor([&] { return text(*view, 1, View::StateColumn) == "Running ..."; }, 60000));
    keepScreenshot(view.get(), "backup_page_running_and_finished");
    ASSERT_TRUE(waitFor([&] { return text(*view, 1, View::StateColumn) == "Finished"; }, 60000));
    // The manager still holds the order of adding, so ids[0] is First, ids[1] is Second and ids[2]
    // is Third, although the table shows Second last.
    const QStringList ids = peer.queue(0);
    ASSERT_EQ(ids.size(), 3);

    // "Move up" on the third (queue position 2) puts it second at the peer.
    view->table()->selectRow(1);
    chooseFromMenu(*view, 1, "moveUpAction");
    ASSERT_TRUE(waitFor([&] { return peer.queue(0) == QStringList({ids[0], ids[2], ids[1]}); }));
    // The rows look the same as before the move, because Second was already shown last; only the
    // peer's queue proves that anything was sent.
    EXPECT_EQ(names(*view), QStringList({"First", "Third", "Second"}));
    // "Move down" on the first.
    view->table()->selectRow(0);
    chooseFromMenu(*view, 0, "moveDownAction");
    ASSERT_TRUE(waitFor([&] { return peer.queue(0) == QStringList({ids[2], ids[0], ids[1]}); }));
    EXPECT_EQ(names(*view), QStringList({"Third", "First", "Second"}));

    // "Play ...": the stub player records its arguments; without it, the
    // operator is told.
    const QString record = root.filePath("player-args.txt");
    const QString stub = console.applicationPath() + "/backup/KivPlayer";
    // The stub writes its arguments to the record file, one to a line, so the appearance of that
    // file is the sign that the player was started.
    writeStub(stub, record);
    const int firstRow = rowNamed(*view, "First");
    chooseFromMenu(*view, firstRow, "playAction");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 10000));
    EXPECT_EQ(readAll(record), "-path\n" + first + "\n-play\n");
    // With the stub gone the same action cannot start anything. Earlier prompts are cleared next,
    // so that exactly one request is left to check.
    QFile::remove(stub);
    prompts.clear();
    chooseFromMenu(*view, firstRow, "playAction");
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text,
        "Can't run player! Make sure application is installed correctly.");

    // "Open destination folder ...": the desktop's opener gets the URL.
    QTemporaryDir bin;
    const QString opened = bin.filePath("opened.txt");
    writeStub(bin.filePath("xdg-open"), opened);
    const QByteArray path = qgetenv("PATH");
    // The stub's folder goes in front of the old search path, so the stub is found before any
    // xdg-open of the system. The old value is kept and put back below.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    chooseFromMenu(*view, firstRow, "openFolderAction");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(opened); }, 10000));
    // The opener receives a file URL and not a plain path; trimming drops the line end that the
    // stub adds.
    EXPECT_EQ(readAll(opened).trimmed(), QUrl::fromLocalFile(first).toString());
    // A folder that is gone is not handed to the desktop.
    QFile::remove(opened);
    ASSERT_TRUE(QDir(third).removeRecursively());
    chooseFromMenu(*view, rowNamed(*view, "Third"), "openFolderAction");
    // A call that must not happen leaves nothing to wait for, so a fixed half second gives a
    // wrongly started opener time to write its file, which was removed above.
    QTest::qWait(500);
    EXPECT_FALSE(QFile::exists(opened));
    qputenv("PATH", path);

    // "Remove task" after OK: gone at the peer, its files stay.
    view->table()->selectRow(rowNamed(*view, "First"));
    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    // The answer is queued first because delTask() asks its question before it returns.
    prompts.queue(ok);
    view->delTask();
    ASSERT_TRUE(waitFor([&] { return peer.queue(0) == QStringList({ids[2], ids[1]}); }));
    EXPECT_EQ(names(*view), QStringList({"Third", "Second"}));
    EXPECT_TRUE(QFile::exists(first + "/part006.bin"));
    // The page goes while the console, the peer and the prompt recorder it works with are still
    // alive.
    view.reset();
}
