// The storage view as a user drives it, against the test engine.

#include "archivefixture.h"

#include "client/plugins/archive/archivestorageview.h"
#include "client/plugins/archive/localarchiveview.h"
#include "client/widgets/xmltreewidget.h"
#include "tests/support/client/shell/screenshot.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Drives the storage view through its buttons, table and menu, and checks both what the page shows
// and which commands reached the engine. Engine state is set up before a view opens, because the
// view asks for it while opening. Storage operations leave the engine busy for a number of status
// polls, so the tests call pollStatus themselves instead of waiting for the timer. Commands are
// normally answered at once, which lets counts be checked right after a click, while change
// messages need the event loop and are waited for.
class StorageView : public ArchiveFixture
{
protected:
    // Polls until the engine's busy polls are used up and the view reloaded.
    void pollUntilIdle(QArchiveStorageView &view)
    {
        // With the default busyPolls of 2, two polls report busy and the third finds the engine
        // idle. The limit of 10 makes an operation that never ends fail at the check below instead
        // of looping for good.
        for (int i = 0; i < 10 && view.isBusy(); ++i)
            view.pollStatus();
        EXPECT_FALSE(view.isBusy());
    }
    // Tests select again before each size or delete step, since a finished operation reloads the
    // view and an earlier selection is not relied on.
    void selectRow(QArchiveStorageView &view, int row)
    {
        view.findChild<QTableWidget *>(QStringLiteral("pathTable"))->setCurrentCell(row, 0);
    }
    // Gives each row as "path=size", for example "/tmp/data1=1024", in table order, so one
    // comparison covers paths, sizes, order and row count. Both cells must be set in each row, as
    // item returns null for an empty one.
    QStringList tablePaths(QArchiveStorageView &view)
    {
        QStringList paths;
        for (int row = 0;
             row < view.findChild<QTableWidget *>(QStringLiteral("pathTable"))->rowCount(); ++row)
            paths.append(
                view.findChild<QTableWidget *>(QStringLiteral("pathTable"))->item(row, 0)->text()
                + QLatin1Char('=')
                + view.findChild<QTableWidget *>(QStringLiteral("pathTable"))
                      ->item(row, 1)
                      ->text());
        return paths;
    }
};

} // namespace

TEST_F(StorageView, IsBusyUntilTheFirstIdlePollThenLoadsConfigurationAndChannels)
{
    engine->indexPath = folder("index");
    engine->dataPaths = QStringList {folder("data1")};
    engine->sizes = {4096};
    engine->channels = {{"video..live..0..pelk.001..1", "Gate"}};
    // The engine is still busy with an operation when the view comes.
    engine->busyPolls = 2;
    // busyPolls is set first because the operation takes its length from it.
    engine->startOperation();
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isBusy());
    // Opening the view has already polled once and used up one of the two busy answers.
    EXPECT_EQ(engine->count("LocalArchiveGetStatus"), 1);
    // While the engine is busy the configuration isn't asked for, which is why the index field
    // below is still empty although the engine has a path.
    EXPECT_EQ(engine->count("LocalArchiveGetConfig"), 0);
    // The view is never shown in this test, so isVisible would be false for every child;
    // isVisibleTo tells whether the button would appear along with the view.
    EXPECT_TRUE(view->findChild<QPushButton *>("cancelButton")->isVisibleTo(view.get()));
    EXPECT_FALSE(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->isEnabled());
    EXPECT_FALSE(view->findChild<QTableWidget *>(QStringLiteral("pathTable"))->isEnabled());
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("indexEdit"))->text(), "");
    // Takes the second and last busy answer; the next poll is the first idle one and triggers the
    // load.
    view->pollStatus();
    EXPECT_TRUE(view->isBusy());
    view->pollStatus();
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("indexEdit"))->text(), engine->indexPath);
    EXPECT_EQ(tablePaths(*view), QStringList {engine->dataPaths.at(0) + "=4096"});
    ASSERT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                  ->findItemByObject("video..live..0..pelk.001..1"),
        nullptr);
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->text(), "Close");
    EXPECT_FALSE(view->findChild<QPushButton *>("cancelButton")->isVisibleTo(view.get()));
    EXPECT_TRUE(view->findChild<QToolButton *>("addButton")->isVisibleTo(view.get()));
    // Exactly one load, made by the first idle poll.
    EXPECT_EQ(engine->count("LocalArchiveGetConfig"), 1);
}

TEST_F(StorageView, OpensANewArchiveAddsAndResizesAndDeletesPathsAndDisablesAChannel)
{
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->text(), "Open");
    EXPECT_FALSE(view->findChild<QToolButton *>("addButton")->isVisibleTo(view.get()));

    // Open in an empty folder: the box, then the open; busy until it ends.
    const QString index = folder("index");
    // The answer is queued before open(), which asks for the folder at once.
    prompts.queue(folderAnswer(index));
    view->open();
    // The folder choice comes first, then the notice that no archive exists there. The notice
    // doesn't stop the open: one path check and one open reach the engine.
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(0).kind, QPromptRequest::Directory);
    EXPECT_EQ(prompts.requests().at(1).title, "KIV");
    EXPECT_EQ(prompts.requests().at(1).text,
        "Archive does not exists on the selected path.To create archive add one or more data "
        "paths.");
    EXPECT_EQ(engine->count("LocalArchiveCheckPath"), 1);
    EXPECT_EQ(engine->count("LocalArchiveOpen"), 1);
    // The view counts as busy as soon as the open is sent, before any further poll.
    EXPECT_TRUE(view->isBusy());
    EXPECT_TRUE(view->findChild<QPushButton *>("cancelButton")->isVisibleTo(view.get()));
    EXPECT_FALSE(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->isEnabled());
    pollUntilIdle(*view);
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("indexEdit"))->text(), index);
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->text(), "Close");

    // Two data paths.
    const QString first = folder("data1");
    const QString second = folder("data2");
    for (const QString &path : {first, second}) {
        prompts.queue(folderAnswer(path));
        view->findChild<QToolButton *>("addButton")->click();
        EXPECT_TRUE(view->isBusy());
        // Each add is brought to idle before the next one starts, so the two operations don't
        // overlap.
        pollUntilIdle(*view);
    }
    // No size was asked for, so 1024 is what a newly added path gets.
    EXPECT_EQ(tablePaths(*view), (QStringList {first + "=1024", second + "=1024"}));

    // A new size for the second: offered its size, in steps of 32.
    prompts.clear();
    selectRow(*view, 1);
    prompts.queue(numberAnswer(2048));
    view->findChild<QToolButton *>(QStringLiteral("sizeButton"))->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    const QPromptRequest &asked = prompts.requests().at(0);
    EXPECT_EQ(asked.kind, QPromptRequest::Integer);
    EXPECT_EQ(asked.title, "Enter new path size:");
    EXPECT_EQ(asked.text, "Size [MB]");
    // The prompt starts from the row's present size, and its upper limit is the signed 32-bit
    // maximum.
    EXPECT_EQ(asked.number, 1024);
    EXPECT_EQ(asked.minimum, 0);
    EXPECT_EQ(asked.maximum, 2147483647);
    EXPECT_EQ(asked.step, 32);
    EXPECT_TRUE(view->isBusy());
    pollUntilIdle(*view);
    EXPECT_EQ(tablePaths(*view), (QStringList {first + "=1024", second + "=2048"}));
    // A refused size sends nothing.
    selectRow(*view, 1);
    prompts.queue(numberAnswer(64, false));
    view->findChild<QToolButton *>(QStringLiteral("sizeButton"))->click();
    // Still 1, from the accepted 2048 above; the refused 64 was never sent.
    EXPECT_EQ(engine->count("LocalArchiveSetPathSize"), 1);
    EXPECT_FALSE(view->isBusy());

    // The first deleted.
    selectRow(*view, 0);
    view->deleteButton()->click();
    pollUntilIdle(*view);
    // The remaining row keeps 2048, so the size stayed with its path when the row above it went.
    EXPECT_EQ(tablePaths(*view), QStringList {second + "=2048"});

    // Recorded channels, one disabled from its menu.
    engine->channels
        = {{"video..live..0..pelk.001..1", "Gate"}, {"video..live..0..pelk.001..2", "Yard"}};
    // Changing the engine's list alone tells the view nothing; the message does, and it arrives
    // through the event loop, hence the wait.
    engine->publishChanged();
    ASSERT_TRUE(waitFor([&] {
        return view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                   ->findItemByObject("video..live..0..pelk.001..2")
            != nullptr;
    }));
    QStringList menuTexts;
    // Returning an action stands for the user choosing it. value(0) gives null for an empty menu,
    // where at(0) would be out of range.
    QPopupRunner::setMenuResponder([&menuTexts](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            menuTexts.append(action->text());
        return menu->actions().value(0);
    });
    emit view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
        ->itemRightClicked("video..live..0..pelk.001..2");
    EXPECT_EQ(menuTexts, QStringList {"Disable recording"});
    EXPECT_EQ(engine->count("LocalArchiveDisableChannel"), 1);
    // Checked without a wait: the channel is gone by the time the signal's handlers return, and
    // the other one stays.
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                  ->findItemByObject("video..live..0..pelk.001..2"),
        nullptr);
    ASSERT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                  ->findItemByObject("video..live..0..pelk.001..1"),
        nullptr);
    // The root item's empty object offers nothing.
    menuTexts.clear();
    emit view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
        ->itemRightClicked(QString());
    EXPECT_TRUE(menuTexts.isEmpty());

    view->resize(640, 620);
    view->show();
    keepScreenshot(view.get(), QStringLiteral("archive_storage_view"));

    // Closing: an empty open.
    view->findChild<QPushButton *>(QStringLiteral("operationButton"))->click();
    // The second open of this test; the first one carried the chosen folder.
    EXPECT_EQ(engine->count("LocalArchiveOpen"), 2);
    pollUntilIdle(*view);
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("indexEdit"))->text(), "");
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("operationButton"))->text(), "Open");
}

TEST_F(StorageView, ListsOfUnequalLengthGiveAnEmptyTableWithTheIndexShown)
{
    engine->indexPath = folder("index");
    engine->dataPaths = QStringList {folder("a"), folder("b")};
    // Two paths but one size can't be paired, so the view lists no row at all rather than only the
    // first path.
    engine->sizes = {100};
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("indexEdit"))->text(), engine->indexPath);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("pathTable"))->rowCount(), 0);
    // Without a row there is no size to change and nothing to delete.
    view->findChild<QToolButton *>(QStringLiteral("sizeButton"))->click();
    view->deleteButton()->click();
    EXPECT_TRUE(prompts.requests().isEmpty());
    // -1 marks a row that doesn't exist and can't be mistaken for a real size, as 0 could.
    EXPECT_EQ(view->sizeAt(0), -1);
    EXPECT_EQ(engine->count("LocalArchiveDelPath"), 0);
}

TEST_F(StorageView, CancelStopsASlowOperationAndPollsAtOnce)
{
    engine->indexPath = folder("index");
    // Set before the add, so that polls alone never end the operation.
    engine->slow = true;
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    prompts.queue(folderAnswer(folder("data")));
    view->findChild<QToolButton *>("addButton")->click();
    // Five polls are more than the default two busy ones, so still being busy afterwards is due to
    // slow.
    for (int i = 0; i < 5; ++i)
        view->pollStatus();
    EXPECT_TRUE(view->isBusy());
    const int polls = engine->count("LocalArchiveGetStatus");
    view->findChild<QPushButton *>("cancelButton")->click();
    // The count is given type and object path together: the cancel travels as a LocalArchiveOpen
    // to the status object, and the path tells it from an open of an archive.
    EXPECT_EQ(engine->count("LocalArchiveOpen object.archive.local.status"), 1);
    // One poll follows the cancel directly, without waiting for the next tick, and it is enough to
    // find the engine idle.
    EXPECT_EQ(engine->count("LocalArchiveGetStatus"), polls + 1);
    EXPECT_FALSE(view->isBusy());
    // The path added before the cancel is listed, so the view reloaded after that poll.
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("pathTable"))->rowCount(), 1);
}

TEST_F(StorageView, TheStatusTextShowsTheArchiveOrTheEnginesMessage)
{
    engine->indexPath = folder("index");
    engine->message = "Archive ready";
    // 14.625 is exact in binary, so the text has no rounding to allow for; the product,
    // 15703474176 bytes, needs 64 bits.
    engine->archiveSize = qint64(14.625 * (1 << 30));
    engine->freePercent = 40;
    // Zero stands for no recording yet and must give a duration of 0, not the time since 1970.
    engine->firstRecordTime = 0;
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->findChild<QPlainTextEdit *>("statusText")->toPlainText(),
        "Archive ready\n\nDuration: 0 days, 0 hours\nSize: 14.625GB\nFree space: 40%");
    // 53 hours and one minute ago: 53 hours are 2 days and 5 hours, and the extra minute keeps the
    // elapsed time off the edge of the hour.
    engine->firstRecordTime
        = QDateTime::currentMSecsSinceEpoch() - (2 * 24 + 5) * 3600000LL - 60000;
    view->pollStatus();
    EXPECT_TRUE(view->findChild<QPlainTextEdit *>("statusText")
                    ->toPlainText()
                    .contains("Duration: 2 days, 5 hours"));
    // Without an index path only the message is shown, although the size and free space set above
    // are still there.
    engine->indexPath.clear();
    engine->message = "No archive";
    view->pollStatus();
    EXPECT_EQ(view->findChild<QPlainTextEdit *>("statusText")->toPlainText(), "No archive");
}

TEST_F(StorageView, OnlyTheChangedMessageReloadsTheChannels)
{
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    // Taken after opening, which loads the channels itself.
    const int loads = engine->count("LocalArchiveGetChannels");
    engine->publishOther();
    // The other message has to be delivered before its lack of effect means anything, so the event
    // loop runs first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->count("LocalArchiveGetChannels"), loads);
    engine->publishChanged();
    // The same route does reload for the changed message, so the unchanged count above is not just
    // a message that never arrived.
    ASSERT_TRUE(waitFor([&] { return engine->count("LocalArchiveGetChannels") > loads; }));
}

// A status tick that comes while the view waits for one of its commands
// (here in the command-wait dialog) is skipped, not run inside that wait.
TEST_F(StorageView, ATickDuringACommandWaitStartsNoPoll)
{
    engine->indexPath = folder("index");
    engine->channels = {{"video..live..0..pelk.001..1", "Gate"}};
    auto view = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(view);
    view->show();
    // Set after the view has opened, so that only the command sent from the menu is left pending.
    engine->held = QStringList {"LocalArchiveDisableChannel"};
    // Longer than the default 1300, to keep the command wait open for a tick to fall into.
    engine->heldMs = 2300;
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().value(0); });
    const int polls = engine->count("LocalArchiveGetStatus");
    emit view->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
        ->itemRightClicked("video..live..0..pelk.001..1");
    EXPECT_EQ(engine->count("LocalArchiveDisableChannel"), 1);
    // The signal returns only once the held command has ended, so an equal count means that no
    // tick polled during the whole wait.
    EXPECT_EQ(engine->count("LocalArchiveGetStatus"), polls);
    // Afterwards the ticks poll again.
    ASSERT_TRUE(waitFor([&] { return engine->count("LocalArchiveGetStatus") > polls; }, 3000));
}
