// The plug-in with and without the backup manager, the page's texts, and
// the page against the backup manager simulator: the queues, status
// messages, a connection error put last, moves by queue position, removing,
// failures, the player and the destination folder.

#include "backupfixture.h"

#include "client/plugins/pelkbackup/addbackuptaskdialog.h"
#include "client/shell/contextdata.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifobjectmanager.h"
#include "tests/support/client/plugins/pelkbackup/stubscript.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>

using namespace tolmarc::test;

namespace {

using View = QPelkBackupConfigurationView;
using BackupPluginTest = BackupFixture;

// Adds to the shared fixture a check of the peer's queue order and a way to add tasks without the
// page knowing. Tests combine these with takeStatus(), which feeds the page a status directly.
class BackupViewTest : public BackupFixture
{
protected:
    // The default argument keeps the class default constructible, as TEST_F needs, while a derived
    // fixture can still pass shell options.
    explicit BackupViewTest(const QStringList &options = {})
        : BackupFixture(true, options)
    { }

    // The peer's queue 0 becomes the ids (its output is read as it comes).
    bool queueIs(const QStringList &ids)
    {
        const bool same = waitFor([&] { return m_peer->queue(0) == ids; }, 5000);
        // The caller's expectation would only report false, so the order really found is added to
        // the failure.
        if (!same)
            ADD_FAILURE() << m_peer->queue(0).join(',').toStdString();
        return same;
    }
    // A task of channel 0 into the folder, added by another client of the
    // backup manager (not through the page).
    void addTaskElsewhere(const QString &id, const QString &name, const QString &destination)
    {
        // Only these four fields are set; everything else keeps the values of a newly created
        // message.
        QIfHolder<QPelkBackupAddTask> add = qIoCreate<QPelkBackupAddTask>(app()->ioManager());
        add->requestRecord().taskId = id;
        add->requestRecord().name = name;
        add->requestRecord().channels = {0};
        add->requestRecord().destination = destination;
        // The request goes straight to the manager's object, so the page can learn of the task
        // only from the manager's messages.
        app()
            ->objectManager()
            ->object<IfObjectProxy>("object.PelkBackupManager..kiv")
            ->request(add.get());
    }
};

// Reads the names in row order and relies on every row having a name item.
QStringList names(View &view)
{
    QStringList texts;
    for (int row = 0; row < view.table()->rowCount(); ++row)
        texts << view.table()->item(row, View::NameColumn)->text();
    return texts;
}

// Gives an empty text for a missing cell, so tests can wait on row 0 while the table is still
// empty.
QString text(View &view, int row, int column)
{
    QTableWidgetItem *item = view.table()->item(row, column);
    return item ? item->text() : QString();
}

// Chooses the named action from the page's context menu on row 0.
QString chooseFromMenu(View &view, const char *action, int row = 0)
{
    QString entries;
    // Besides choosing the action, the responder writes down the menu: each entry is followed by
    // ";" and a separator becomes a bare "|", so one string comparison checks both texts and
    // order.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *entry : menu->actions())
            entries += entry->isSeparator() ? QStringLiteral("|") : entry->text() + ";";
        return menu->findChild<QAction *>(QLatin1String(action));
    });
    const QRect cell = view.table()->visualItemRect(view.table()->item(row, View::NameColumn));
    view.showContextMenu(cell.center());
    // The responder refers to local variables and must not stay installed after the return.
    QPopupRunner::setMenuResponder({});
    return entries;
}

// Builds a status with just the id, state and progress set. Of the states used here, 1 is shown as
// "Running ..." and 4 as "Connection error!".
QPelkBackupTask status(const QString &id, int state, int progress = 0)
{
    QPelkBackupTask task;
    task.taskId = id;
    task.state = state;
    task.progress = progress;
    return task;
}

} // namespace

TEST_F(BackupPluginTest, WithTheBackupManagerTheBackupPageIsAnOtherView)
{
    EXPECT_EQ(m_plugin->objectName(), "PelkBackup");
    // qt_metacast() looks the interface up by its name, so a non-null result shows that the class
    // declares it to Qt's meta-object system.
    EXPECT_NE(m_plugin->qt_metacast("KivPluginInterface"), nullptr);
    EXPECT_TRUE(m_initialized);
    ViewManagerInterface *views = shell()->viewManager();
    // The two checks pin the flags from both sides: 7 must be reported as present and 8 as absent.
    EXPECT_TRUE(views->hasFlags("PelkBackupConfig", 7));
    EXPECT_FALSE(views->hasFlags("PelkBackupConfig", 8));
    // The console registered none of the types; the stand-in did.
    QIfHolder<IfMsgBase> probe;
    // A message can be created by id only once its type is registered, so this tells whether the
    // types are there; the test without the manager expects the opposite.
    EXPECT_TRUE(app()->ioManager()->createById(IfPelkBackupGetStatus::kId, probe.slot()));
}

TEST_F(BackupWithoutManager, WithoutTheBackupManagerNothingIsRegistered)
{
    EXPECT_FALSE(m_initialized);
    // No flag is asked for here, so a false answer means that the view itself is unknown.
    EXPECT_FALSE(shell()->viewManager()->hasFlags("PelkBackupConfig", 0));
    QIfHolder<IfMsgBase> probe;
    EXPECT_FALSE(app()->ioManager()->createById(IfPelkBackupGetStatus::kId, probe.slot()));
    QWidget *made = shell()->viewManager()->createView(
        nullptr, QStringLiteral("PelkBackupConfig"), nullptr, nullptr, {});
    EXPECT_EQ(made, nullptr);
    // Does nothing for the expected null pointer and frees the widget if the expectation above
    // failed.
    delete made;
}

TEST(PelkBackupTexts, SizesAndTimes)
{
    // The values sit on the edges of the units: 1048575 is one byte short of a megabyte and is cut
    // to 0 MB, and 1073741823 stays 1023 MB instead of rounding up. Gigabytes are the largest
    // unit, so 5 << 40 bytes give 5120.00 GB; the cast keeps that shift from overflowing an int.
    const struct
    {
        qint64 bytes;
        const char *text;
    } sizes[] = {{0, "0 MB"}, {1048575, "0 MB"}, {1048576, "1 MB"}, {1073741823, "1023 MB"},
        {1073741824, "1.00 GB"}, {qint64(1536) << 20, "1.50 GB"}, {qint64(5) << 40, "5120.00 GB"}};
    for (const auto &size : sizes)
        EXPECT_EQ(View::sizeText(size.bytes), size.text) << size.bytes;

    // Zero and negative times count as not set and give an empty text.
    EXPECT_TRUE(View::timeText(0).isEmpty());
    EXPECT_TRUE(View::timeText(-5).isEmpty());
    // One second after midnight is on today's date at whatever hour the test runs. A time of today
    // is shown without its date, while one from three days ago carries both.
    const QDateTime today(QDate::currentDate(), QTime(0, 0, 1));
    EXPECT_EQ(View::timeText(today.toMSecsSinceEpoch()), today.time().toString(Qt::TextDate));
    const QDateTime earlier = today.addDays(-3);
    EXPECT_EQ(View::timeText(earlier.toMSecsSinceEpoch()), earlier.toString(Qt::TextDate));
}

// The peer is paused, so no task runs by itself and the rows change only through the statuses
// given here. Seed ids count on across the queues, which makes Other, in queue 1, seed3.
TEST_F(BackupViewTest, ShowsTheChosenQueueAndUpdatesRowsFromStatusMessages)
{
    ASSERT_TRUE(
        startPeer({"--paused", "--seed", "0:First", "--seed", "0:Second", "--seed", "1:Other"}))
        << m_peer->errors().toStdString();
    auto view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Backup");
    EXPECT_TRUE(view->table()->isColumnHidden(View::TaskIdColumn));
    EXPECT_EQ(view->table()->columnCount(), 11);
    EXPECT_EQ(names(*view), QStringList({"First", "Second"}));
    EXPECT_EQ(text(*view, 0, View::TaskIdColumn), "seed1");
    EXPECT_EQ(text(*view, 0, View::SizeColumn), "0 MB");
    EXPECT_EQ(text(*view, 0, View::StateColumn), "Waiting ...");
    EXPECT_TRUE(text(*view, 0, View::StartColumn).isEmpty());
    EXPECT_EQ(view->table()->item(0, View::SizeColumn)->textAlignment(),
        int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(view->table()->item(0, View::NameColumn)->flags() & Qt::ItemIsEditable);

    view->findChild<QComboBox *>(QStringLiteral("queueBox"))->setCurrentIndex(1);
    EXPECT_EQ(names(*view), QStringList({"Other"}));
    // Back on queue 0, seed2 is in row 1 again and seed3 is a task the page does not show; the
    // steps below need both.
    view->findChild<QComboBox *>(QStringLiteral("queueBox"))->setCurrentIndex(0);

    // A status in place.
    QPelkBackupTask running = status("seed2", 1, 40);
    running.size = qint64(3) << 30;
    running.files = 12;
    running.message = "Copying";
    running.startTime = QDateTime::currentMSecsSinceEpoch();
    // Counted after the queue changes, so that a status for a row already shown can be proved to
    // read nothing again.
    const int reloads = view->reloads();
    view->takeStatus(running);
    EXPECT_EQ(view->reloads(), reloads);
    EXPECT_EQ(text(*view, 1, View::StateColumn), "Running ...");
    // The item keeps the state's number beside its text.
    EXPECT_EQ(view->table()->item(1, View::StateColumn)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(text(*view, 1, View::SizeColumn), "3.00 GB");
    EXPECT_EQ(text(*view, 1, View::FilesColumn), "12");
    EXPECT_EQ(text(*view, 1, View::MessageColumn), "Copying");
    EXPECT_FALSE(text(*view, 1, View::StartColumn).isEmpty());
    EXPECT_EQ(view->progressBar(1)->value(), 40);
    // A longer count of files widens its column.
    running.files = 1234567890123;
    view->takeStatus(running);
    EXPECT_GE(view->table()->columnWidth(View::FilesColumn),
        view->table()->fontMetrics().horizontalAdvance("1234567890123"));

    // A task of another queue reloads once; its later messages do not.
    view->takeStatus(status("seed3", 1, 10));
    EXPECT_EQ(view->reloads(), reloads + 1);
    for (int i = 0; i < 20; ++i)
        view->takeStatus(status("seed3", 1, 10 + i));
    EXPECT_EQ(view->reloads(), reloads + 1);
    // Until the queue is read again for another reason.
    view->getBackupStatus(0);
    view->takeStatus(status("seed3", 1, 50));
    EXPECT_EQ(view->reloads(), reloads + 3);
}

TEST_F(BackupViewTest, OneReloadRunsAtATimeAndStatusesDuringItAreMergedIntoIt)
{
    // Every read of the queue fails: its box, a loop as its wait box is, is
    // where the manager's messages of tasks not shown come in.
    ASSERT_TRUE(startPeer({"--paused", "--fail", "PelkBackupGetStatus"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    const int reloads = view->reloads();
    int boxes = 0;
    // While the error box of the failed read is open, three statuses of unknown tasks arrive. The
    // first box sends new3, new4 and new5, from 1 * 3 + i, and new3 is used again below.
    const QPrompt::Responder before = QPrompt::setResponder([&](const QPromptRequest &) {
        // Bounded, so that nested reloads end.
        if (++boxes <= 20)
            for (int i = 0; i < 3; ++i)
                view->takeStatus(status(QStringLiteral("new%1").arg(boxes * 3 + i), 1));
        QPromptAnswer answer;
        answer.button = QMessageBox::Ok;
        return answer;
    });
    view->getBackupStatus(0);
    EXPECT_EQ(view->reloads(), reloads + 1);
    // A single box means that none of the three statuses started a read inside the one still
    // running.
    EXPECT_EQ(boxes, 1);
    // The tasks it did not show are another queue's: their next messages
    // reload nothing.
    view->takeStatus(status("new3", 1, 20));
    EXPECT_EQ(view->reloads(), reloads + 1);
    // The responder refers to local variables, so the earlier one is put back before they go.
    QPrompt::setResponder(before);
}

TEST_F(BackupViewTest, MessagesOfTheManagerReachThePageOnTheGuiThread)
{
    QTemporaryDir target;
    ASSERT_TRUE(startPeer({"--steps", "3", "--step-ms", "20"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    // The table starts empty and takeStatus() is not called in this test, so whatever appears
    // later came through the manager's own messages.
    EXPECT_EQ(view->table()->rowCount(), 0);
    // A task added elsewhere: its first message reloads the queue.
    addTaskElsewhere("elsewhere", "Elsewhere", target.path());
    ASSERT_TRUE(waitFor([&] { return text(*view, 0, View::StateColumn) == "Finished"; }, 10000));
    EXPECT_EQ(names(*view), QStringList({"Elsewhere"}));
    EXPECT_EQ(view->progressBar(0)->value(), 100);
    EXPECT_FALSE(text(*view, 0, View::FinishColumn).isEmpty());
    // The files counted and the last part on disk both match the three steps given to the peer.
    EXPECT_EQ(text(*view, 0, View::FilesColumn), "3");
    EXPECT_TRUE(QFile::exists(target.filePath("part003.bin")));
}

TEST_F(BackupViewTest, AConnectionErrorGoesLastAndMovesUseQueuePositions)
{
    ASSERT_TRUE(startPeer(
        {"--paused", "--seed", "0:A", "--seed", "0:B", "--seed", "0:C", "--seed", "0:D"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    QPelkBackupTask failed = status("seed2", 4);
    failed.message = "Connection refused";
    failed.progress = 30;
    // Moves B behind D in the table only: the rows become A, C, D, B while the manager still has
    // A, B, C, D.
    view->takeStatus(failed);
    EXPECT_EQ(names(*view), QStringList({"A", "C", "D", "B"}));
    EXPECT_EQ(text(*view, 3, View::StateColumn), "Connection error!");
    EXPECT_EQ(view->table()->item(3, View::StateColumn)->data(Qt::UserRole).toInt(), 4);
    EXPECT_EQ(text(*view, 3, View::MessageColumn), "Connection refused");
    // The bar has to travel with its task: 30 is now in the last row, and row 1, which B left,
    // shows C's 0.
    EXPECT_EQ(view->progressBar(3)->value(), 30);
    EXPECT_EQ(view->progressBar(1)->value(), 0);
    EXPECT_EQ(view->rowOf("seed2"), 3);
    EXPECT_EQ(view->rowOf("seed3"), 1);
    // The manager's order is unchanged.
    EXPECT_TRUE(m_peer->queues().isEmpty());

    // "Move up" on D (row 2, queue position 3) sends position 2.
    view->table()->selectRow(2);
    view->moveUp();
    EXPECT_TRUE(queueIs({"seed1", "seed2", "seed4", "seed3"}));
    // The rows follow the manager's order again, so B returns to row 1. D, though moved up in the
    // queue, is therefore still in row 2 and stays the current row.
    EXPECT_EQ(names(*view), QStringList({"A", "B", "D", "C"}));
    EXPECT_EQ(view->table()->currentRow(), 2);

    // The first row up and the last row down send nothing.
    const int forwarded = m_peer->forwarded();
    view->table()->selectRow(0);
    view->moveUp();
    view->table()->selectRow(3);
    view->moveDown();
    view->table()->clearSelection();
    // Clearing the selection leaves the current cell as it was, so that is reset too; without a
    // current row the move must send nothing.
    view->table()->setCurrentCell(-1, -1);
    view->moveDown();
    EXPECT_EQ(m_peer->forwarded(), forwarded);

    view->table()->selectRow(0);
    view->moveDown();
    // A goes from position 0 to 1 and changes places with B, and the current row goes along with
    // it to row 1.
    EXPECT_TRUE(queueIs({"seed2", "seed1", "seed4", "seed3"}));
    EXPECT_EQ(view->table()->currentRow(), 1);
}

// A move waits as long as the shell option says.
class BackupViewShortMoveWait : public BackupViewTest
{
protected:
    // A short wait keeps the test quick and lets the elapsed time show that the option was really
    // read.
    BackupViewShortMoveWait()
        : BackupViewTest({"-pelkBackup.moveWaitMs", "200"})
    { }
};

TEST_F(BackupViewShortMoveWait, AMoveNeverAnsweredChangesNothing)
{
    // The peer takes the move but holds back its answer, so moveDown() can return only when its
    // wait runs out.
    ASSERT_TRUE(startPeer({"--paused", "--silent-move", "--seed", "0:A", "--seed", "0:B"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    view->table()->selectRow(0);
    const int reloads = view->reloads();
    QElapsedTimer clock;
    clock.start();
    view->moveDown();
    // The lower limit is a little under the 200 ms of the option, to allow for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 3000) << "the option's wait, not the default";
    // Shows that the move did reach the peer, so the unchanged table comes from the missing answer
    // and not from a command that was never sent.
    EXPECT_TRUE(m_peer->waitForLine("did PelkBackupMoveTask held 1"));
    EXPECT_EQ(view->reloads(), reloads);
    EXPECT_EQ(names(*view), QStringList({"A", "B"}));
    // A move that gets no answer in time ends without telling the operator.
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(BackupViewTest, RemoveAsksFirstAndAFailedCommandKeepsTheTable)
{
    ASSERT_TRUE(startPeer({"--paused", "--seed", "0:A", "--seed", "0:B"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    view->table()->selectRow(0);
    const int forwarded = m_peer->forwarded();
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    prompts.queue(cancel);
    view->delTask();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "Backup");
    EXPECT_EQ(prompts.requests().at(0).text,
        "Are you sure you want to remove this task from the list ? Backup files will remain on "
        "disk.");
    // After Cancel nothing may reach the manager, so its count of forwarded commands stays the
    // same.
    EXPECT_EQ(m_peer->forwarded(), forwarded);

    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    prompts.queue(ok);
    // The cancelled attempt left the row selected, so this one acts on the same task.
    view->delTask();
    EXPECT_TRUE(queueIs({"seed2"}));
    EXPECT_EQ(names(*view), QStringList({"B"}));
}

TEST_F(BackupViewTest, AFailedRemoveShowsItsTextAndKeepsTheRows)
{
    ASSERT_TRUE(startPeer({"--paused", "--fail", "PelkBackupDelTask", "--seed", "0:A"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    view->table()->selectRow(0);
    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    prompts.queue(ok);
    const int reloads = view->reloads();
    view->delTask();
    // The peer really handled the command and answered with a failure, so the kept row is not the
    // result of a command that never arrived.
    ASSERT_TRUE(m_peer->waitForLine("did PelkBackupDelTask 2"));
    // The first request is the question before removing and the second is the error text.
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_TRUE(prompts.requests().at(1).text.contains("Unable to remove task!"))
        << prompts.requests().at(1).text.toStdString();
    // A failed removal does not read the queue again; the rows stay simply because nothing touched
    // them.
    EXPECT_EQ(view->reloads(), reloads);
    EXPECT_EQ(names(*view), QStringList({"A"}));
}

TEST_F(BackupViewTest, ATaskForARecorderWithoutAddressIsNotSent)
{
    // The device is known to the console, so the dialog can offer it, but the controller holds no
    // connection for it.
    addDevice("pelk.rec1");
    ASSERT_TRUE(startPeer());
    auto view = open();
    ASSERT_NE(view, nullptr);
    const QString target = m_root.filePath("dest");
    QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        auto *add = qobject_cast<QAddBackupTaskDialog *>(dialog);
        EXPECT_NE(add, nullptr);
        if (!add)
            return 0;
        add->findChild<QLineEdit *>(QStringLiteral("destinationEdit"))->setText(target);
        add->okClicked();
        return add->result();
    });
    const int forwarded = m_peer->forwarded();
    view->addTask();
    // The controller has no such recorder: its address is empty.
    EXPECT_TRUE(QFileInfo(target).isDir());
    // The folder exists, so the dialog was accepted and the task was dropped only afterwards,
    // without a command to the manager or a message to the operator.
    EXPECT_EQ(m_peer->forwarded(), forwarded);
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(BackupViewTest, APageForOneRecorderTakesItsDescriptionFromTheContext)
{
    ASSERT_TRUE(startPeer());
    // The id, schema and name passed in here are all the page has to describe its recorder, as no
    // device is added in this test.
    QHash<QString, QVariant> context {{"dvrId", "pelk.rec7"},
        {"dvrSchema", QString::fromUtf8(kYardSchema)}, {"dvrName", "North gate"}};
    auto view = open(context);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->device(), nullptr);
    EXPECT_EQ(view->device()->id(), "pelk.rec7");
    EXPECT_EQ(view->device()->name(), "North gate");
    // Not registered with the device manager.
    EXPECT_FALSE(app()->deviceManager()->isDeviceActive("pelk.rec7"));
    QString title;
    bool hidden = false;
    QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        auto *add = qobject_cast<QAddBackupTaskDialog *>(dialog);
        title = dialog->windowTitle();
        // The dialog is never shown here, so isVisible() would be false for any child. isHidden()
        // is true only for a widget hidden on purpose, which is what has to be told apart.
        hidden = add && add->findChild<QXmlComboBox *>(QStringLiteral("recorderBox"))->isHidden();
        // A result of 0 rejects the dialog, so no task is made.
        return 0;
    });
    view->addTask();
    EXPECT_EQ(title, "Add backup task North gate");
    EXPECT_TRUE(hidden);
}

TEST_F(BackupViewTest, PlayStartsThePlayerOnTheFolder)
{
    QTemporaryDir target;
    ASSERT_TRUE(startPeer({"--steps", "1", "--step-ms", "10"}));
    auto view = open();
    ASSERT_NE(view, nullptr);
    // The task has an empty name, and its row must still take the menu and start the player.
    addTaskElsewhere("t1", QString(), target.path());
    ASSERT_TRUE(waitFor([&] { return text(*view, 0, View::StateColumn) == "Finished"; }, 10000));

    // The player: the stub in the application folder records its arguments.
    const QString record = m_root.filePath("player-args.txt");
    // The page looks for the player in the "backup" folder below the application's own, so the
    // stub has to be placed exactly there.
    const QString player = m_fixture->applicationPath() + "/backup/KivPlayer";
    writeStub(player, record);
    EXPECT_EQ(chooseFromMenu(*view, "playAction"),
        "Play ...;Open destination folder ...;|Move up;Move down;");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 10000));
    // The player gets the task's folder after "-path" and then "-play", recorded one argument to a
    // line.
    EXPECT_EQ(readAll(record), "-path\n" + target.path() + "\n-play\n");
    EXPECT_TRUE(prompts.requests().isEmpty());
    // Without the program the same action must end in one error message; no prompt had been
    // recorded up to here, so it is the first request.
    QFile::remove(player);
    chooseFromMenu(*view, "playAction");
    EXPECT_EQ(messages(),
        QStringList({"Can't run player! Make sure application is installed correctly."}));
    EXPECT_EQ(prompts.requests().at(0).title, "Error");
}
