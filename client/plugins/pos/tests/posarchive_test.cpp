// The receipt beside archive playback: the events around the player's time
// from the recorder, the line of the playing time, and the questions asked
// again as playback goes on.

#include "client/archive/archiveplayerview.h"
#include "client/plugins/pos/posarchiveview.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "client/shell/inputcontext.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace tolmarc::test;

namespace {

QPosEvent event(qint64 id, int type, qint64 time, const QString &name = "Milk")
{
    QPosEvent e;
    e.id = id;
    e.type = type;
    e.time = time;
    e.name = name;
    // Name and display text are the same, so rows() finds the name given here whichever of the two
    // the view shows.
    e.textOSD = name;
    e.cashier = 7;
    return e;
}

// A recorder "arc.rec" whose "object.pos" keeps each command pending until
// the test finishes it.
class HeldRecorder
{
public:
    explicit HeldRecorder(IfApp *app)
        : m_served(app, QStringLiteral("object.pos..arc.rec"),
            [this](IfMsgBase *command) { held.push_back(QIfHolder<IfMsgBase>(command)); })
    {
        QIfHolder<IfDeviceInfo> device;
        app->deviceManager()->device(QStringLiteral("arc.rec"), device.slot());
        device->setActive(true);
        // The item number comes back as posId 1 in the queries and its name as the text of the
        // till label.
        device->readXml("<device name=\"Arc\"><types><type id=\"video\" liveMask=\"111\" "
                        "archMask=\"111\"/><type id=\"pos\" liveMask=\"111\" archMask=\"111\">"
                        "<item number=\"1\" name=\"Till 2\"/></type></types></device>");
    }
    // The held commands of the interface.
    template <class If> std::vector<IfMsgBase *> of()
    {
        // The pointers are borrowed from held. Answered commands stay in held, so the size is the
        // number of questions asked so far, not of those still open.
        std::vector<IfMsgBase *> found;
        for (auto &command : held)
            if (command->interfaceId() == If::kId)
                found.push_back(command.get());
        return found;
    }
    std::vector<QIfHolder<IfMsgBase>> held;

private:
    // Declared after held, so it is built later and destroyed earlier: its callback never meets a
    // dead list.
    ServedObject m_served;
};

void answer(IfMsgBase *command, const QList<QPosEvent> &events)
{
    // The cast returns a reference of its own, which adopt() takes over and drops on return.
    auto typed = QIfHolder<IfPosGetNextEvents>::adopt(qIfCast<IfPosGetNextEvents>(command));
    // The response must be filled before finish(), which sends the command back as it stands.
    qCmdResponse<QPosGetNextEvents>(typed.get())->events = events;
    typed->finish(QCmdResult::Succeeded);
}

// The row texts, "-" for a gap row.
QStringList rows(QTableWidget *table)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *text = table->item(r, 1);
        // A line carries a positive number at UserRole + 2; a missing cell or a value of 0 counts
        // as a gap.
        texts << (text && text->data(Qt::UserRole + 2).toLongLong() > 0 ? text->text().trimmed()
                                                                        : QStringLiteral("-"));
    }
    return texts;
}

class PosArchiveTest : public ::testing::Test
{
protected:
    PosArchiveTest() { fixture.shell().setArchiveService(nullptr, nullptr, &archive); }
    ~PosArchiveTest() override { fixture.shell().setArchiveService(nullptr, nullptr, nullptr); }
    std::unique_ptr<QPosArchiveView> open()
    {
        // Tied to player 0 by "archnum" and returned hidden; tests that need queries show it
        // themselves.
        return std::make_unique<QPosArchiveView>("tolmarc", fixture.services(), "PosArchiveView",
            nullptr, nullptr, QHash<QString, QVariant> {{"archnum", 0}});
    }

    KivFixture fixture;
    PosArchive archive;
    // Refers into archive and must therefore stay declared after it.
    PosPlayer &player = archive.the();
};

} // namespace

TEST_F(PosArchiveTest, RowsGapsAndTheLineOfThePlayersTime)
{
    auto view = open();
    QTableWidget *table = view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"));
    view->showEvents({event(1, 0, 100, "Open"), event(2, 3, 200, "Line"), event(3, 6, 300, "Close"),
        event(4, 0, 400, "Again")});
    // One gap follows the closing event of type 6 and one ends the list, so four events make six
    // rows.
    EXPECT_EQ(rows(table), QStringList({"Open", "Line", "Close", "-", "Again", "-"}));

    // 120 events without receipt bounds: the last 100 and one gap.
    QList<QPosEvent> many;
    for (int i = 1; i <= 120; ++i)
        many << event(i, 1, i * 10, QString::number(i));
    view->showEvents(many);
    // Events 1 to 20 are cut off: rows 0 to 99 hold 21 to 120 and row 100 is the gap.
    ASSERT_EQ(table->rowCount(), 101);
    EXPECT_EQ(rows(table).first(), QStringLiteral("21"));
    EXPECT_EQ(rows(table).at(99), QStringLiteral("120"));

    // The selected line is the latest one not after the player's time: 250 lies between 200 and
    // 300 and gives row 1. A time before the first line, such as 50, still selects row 0.
    struct Case
    {
        qint64 time;
        int selected;
    } cases[] = {{50, 0}, {100, 0}, {250, 1}, {350, 2}};
    for (const Case &c : cases) {
        // The table is filled anew for each case, so no case starts from the row the last one
        // selected.
        view->showEvents({event(1, 1, 100), event(2, 1, 200), event(3, 1, 300), event(4, 1, 400)});
        player.play(c.time);
        view->followPlayer();
        EXPECT_EQ(view->currentRow(), c.selected) << c.time;
        EXPECT_EQ(table->currentRow(), c.selected) << c.time;
    }
    // A gap row does not seek; a line does.
    view->onCellDoubleClicked(4, 1);
    // The four lines take rows 0 to 3, so row 4 is the closing gap; row 1 below is the event at
    // 200.
    EXPECT_TRUE(player.seeks.isEmpty());
    view->onCellDoubleClicked(1, 1);
    EXPECT_EQ(player.seeks, QList<qint64>({200}));
}

TEST_F(PosArchiveTest, SeeksQueryAStaleAnswerIsDroppedAndHiddenSeeksWait)
{
    HeldRecorder recorder(fixture.shell().app());
    registerPosMessages(fixture.shell().app()->ioManager());
    fixture.shell().current()->setVideoChannel("video..live..0..arc.rec..1");
    auto view = open();
    // Hidden: the seek waits for the show.
    player.seek(kPosDay);
    EXPECT_EQ(view->pendingSeek(), kPosDay);
    EXPECT_TRUE(recorder.of<IfPosGetNextEvents>().empty());
    // The cashiers are asked for even while the view is hidden; only the event query waits.
    ASSERT_EQ(recorder.of<IfPosCashiersQuery>().size(), 1u);
    view->show();
    // Showing the view sends the waiting seek at once, with no turn of the event loop.
    ASSERT_EQ(recorder.of<IfPosGetNextEvents>().size(), 1u);
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("cashierNameLabel"))->text(),
        QStringLiteral("Seeking ..."));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("posNameLabel"))->text(),
        QStringLiteral("Till 2"));
    // The request is copied out, so it stays valid after the reference from the cast is released
    // below.
    const QPosGetNextEventsReq first
        = *qCmdRequest<QPosGetNextEvents>(qIfCast<IfPosGetNextEvents>(recorder.held.back().get()));
    EXPECT_EQ(first.time, kPosDay);
    EXPECT_EQ(first.eventCount, 500);
    EXPECT_EQ(first.groupRange1, 4);
    EXPECT_EQ(first.groupRange2, 4);
    EXPECT_EQ(first.posId, 1);
    recorder.held.back()->release(); // the cast's reference

    // A second seek before the first answer: the first answer is dropped.
    player.seek(kPosDay + 60000);
    // The second question goes out without waiting for the first answer, so both are open now.
    ASSERT_EQ(recorder.of<IfPosGetNextEvents>().size(), 2u);
    answer(recorder.of<IfPosGetNextEvents>().at(0), {event(1, 1, kPosDay, "Stale")});
    // Gives the late answer its chance to arrive; without this the empty table would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))->rowCount(), 0);
    // "Total" has the closing type 6 and is also the last event, yet only one gap follows: three
    // rows in all.
    answer(recorder.of<IfPosGetNextEvents>().at(1),
        {event(2, 1, kPosDay + 60000, "Fresh"), event(3, 6, kPosDay + 61000, "Total")});
    ASSERT_TRUE(waitFor([&] {
        return view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))->rowCount()
            == 3;
    }));
    EXPECT_EQ(rows(view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))),
        QStringList({"Fresh", "Total", "-"}));
    // "Fresh" has exactly the time of the second seek, so its line is the current one.
    EXPECT_EQ(view->currentRow(), 0);
    keepScreenshot(view.get(), "pos_archive_receipt");
}

// The view is built by hand here because open() always passes "archnum". It is shown before the
// seek, so the question goes out at once instead of being kept as pending.
TEST_F(PosArchiveTest, APanelWithoutAPlayerNumberFollowsTheFirstPlayer)
{
    HeldRecorder recorder(fixture.shell().app());
    registerPosMessages(fixture.shell().app()->ioManager());
    fixture.shell().current()->setVideoChannel("video..live..0..arc.rec..1");
    // The context a panel of the archive browser gives: no "archnum".
    QPosArchiveView view("tolmarc", fixture.services(), "PosArchiveView", nullptr, nullptr, {});
    view.show();
    player.seek(kPosDay);
    ASSERT_EQ(recorder.of<IfPosGetNextEvents>().size(), 1u);
    const auto asked = QIfHolder<IfPosGetNextEvents>::adopt(
        qIfCast<IfPosGetNextEvents>(recorder.of<IfPosGetNextEvents>().at(0)));
    EXPECT_EQ(qCmdRequest<QPosGetNextEvents>(asked.get())->time, kPosDay);
}

TEST_F(PosArchiveTest, PlayingPastTheLastLineAsksAgainAndAnEmptyFutureWaits)
{
    HeldRecorder recorder(fixture.shell().app());
    registerPosMessages(fixture.shell().app()->ioManager());
    fixture.shell().current()->setVideoChannel("video..live..0..arc.rec..1");
    auto view = open();
    // Shortens the wait before a repeated question, so that the third one comes quickly.
    view->setRetryDelayMs(50);
    view->show();
    player.seek(kPosDay);
    ASSERT_EQ(recorder.of<IfPosGetNextEvents>().size(), 1u);
    answer(recorder.of<IfPosGetNextEvents>().back(),
        {event(1, 1, kPosDay + 1000), event(2, 1, kPosDay + 2000)});
    ASSERT_TRUE(waitFor([&] {
        return view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))->rowCount()
            == 3;
    }));
    player.playForw();
    EXPECT_TRUE(view->isFollowTimerRunning());
    // Between the lines at 1000 and 2000: the first stays current, and as a line still lies ahead
    // nothing is asked. followPlayer() is called directly so that the check need not wait for the
    // timer.
    player.play(kPosDay + 1500);
    view->followPlayer();
    EXPECT_EQ(view->currentRow(), 0);
    EXPECT_EQ(recorder.of<IfPosGetNextEvents>().size(), 1u);
    // Past the last line: asked again at the player's time.
    player.play(kPosDay + 2500);
    view->followPlayer();
    ASSERT_EQ(recorder.of<IfPosGetNextEvents>().size(), 2u);
    auto *again = qIfCast<IfPosGetNextEvents>(recorder.of<IfPosGetNextEvents>().back());
    // The new question starts from the player's 2500, not from the last line at 2000.
    EXPECT_EQ(qCmdRequest<QPosGetNextEvents>(again)->time, kPosDay + 2500);
    again->release();
    // Nothing later: the next question waits for the retry delay.
    answer(recorder.of<IfPosGetNextEvents>().back(), {event(2, 1, kPosDay + 2000)});
    QCoreApplication::processEvents();
    // The answer ends at 2000, before the player's 2500. Asking again straight away would flood
    // the recorder for as long as nothing new exists.
    EXPECT_EQ(recorder.of<IfPosGetNextEvents>().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return recorder.of<IfPosGetNextEvents>().size() == 3u; }, 5000));
    // Once the player stops, nothing more is asked.
    answer(recorder.of<IfPosGetNextEvents>().back(), {event(2, 1, kPosDay + 2000)});
    // The player stops before events are processed, so an answer handled from here on must not
    // start another retry.
    player.stop();
    EXPECT_FALSE(view->isFollowTimerRunning());
    QCoreApplication::processEvents();
    // 300 ms spans six retry delays of 50 ms, long enough for an unwanted fourth question to show
    // up.
    EXPECT_FALSE(waitFor([&] { return recorder.of<IfPosGetNextEvents>().size() > 3u; }, 300));
}

TEST_F(PosArchiveTest, AgainstTheRecorderPeerTheReceiptFollowsASeek)
{
    PosRecorder recorder(fixture, posReceipts(20, 3));
    ASSERT_TRUE(recorder.start());
    fixture.shell().current()->setVideoChannel("video..live..0..pos.rec..2");
    // Beside the player view, as an archive window shows them.
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *playerView = new QKivArchivePlayerView(fixture.services(), "ArchPlayerView.pos", nullptr,
        nullptr, QHash<QString, QVariant> {{"archnum", 0}}, &window);
    auto view = std::make_unique<QPosArchiveView>("tolmarc", fixture.services(), "PosArchiveView",
        nullptr, nullptr, QHash<QString, QVariant> {{"archnum", 0}}, &window);
    row->addWidget(playerView, 1);
    row->addWidget(view.get());
    window.resize(1000, 657);
    window.show();
    player.seek(kPosDay + 10 * 60000 + 1500);
    // The line logged by the peer ends with till 2, the group ranges 4 and 4, the limit of 500 and
    // 45 events: four receipts on either side and the one at the seek time make nine, with five
    // lines each.
    ASSERT_TRUE(recorder.peer().waitForLine(
        QStringLiteral("c1 pos-next %1 2 4 4 500 45").arg(kPosDay + 10 * 60000 + 1500)));
    // Nine receipts of five lines, each closed by a gap.
    ASSERT_TRUE(waitFor(
        [&] {
            // Five lines and a gap for each of the nine receipts, 54 rows.
            return view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))
                       ->rowCount()
                == 9 * 6;
        },
        10000))
        << view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))->rowCount();
    // UserRole + 3 holds the line's time. The player stands at 1500 ms into the minute, so the
    // line at 1000 ms is the latest one not after it.
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("posArchiveTableWidget"))
                  ->item(view->currentRow(), 1)
                  ->data(Qt::UserRole + 3)
                  .toLongLong(),
        kPosDay + 10 * 60000 + 1000);
    EXPECT_TRUE(waitFor([&] {
        return view->findChild<QLabel *>(QStringLiteral("cashierNameLabel"))->text() == "Anna";
    }));
    keepScreenshot(&window, "pos_archive_beside_player");
    // The window is the view's parent and would delete it too; freeing the view first takes it out
    // of the window's children.
    view.reset();
}
