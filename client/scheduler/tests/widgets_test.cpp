// The week grid painted with the mouse, the task dialog, the task ids and the
// splitting of program arguments.

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerforms.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/scheduler/timetablewidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Tests compare this total as well as single cells, so a stray cell painted elsewhere also fails
// them.
int setBits(const QBitArray &bits)
{
    return bits.count(true);
}

// Each test gets its own fixture object and so a fresh widget whose 672 bits start cleared. The
// helpers take widget pixels, not grid pixels, so the margin of 20 is part of each coordinate.
class TimeTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget.show();
        widget.setFocus();
    }
    void press(int x, int y) { QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(x, y)); }
    // The event is built by hand with the left button listed as held, and sendEvent() delivers it
    // before returning, so `week` can be checked right after the call.
    void move(int x, int y)
    {
        QMouseEvent event(QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&widget, &event);
    }
    void release(int x, int y) { QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(x, y)); }
    // The pixel of day d at quarter q.
    static QPoint at(int day, int quarter) { return {20 + 6 * quarter + 3, 20 + 40 * day + 20}; }
    // The move has to come before the release: only presses and moves paint, so a release at a far
    // cell alone would leave just the first cell set.
    void drag(const QPoint &from, const QPoint &to)
    {
        press(from.x(), from.y());
        move(to.x(), to.y());
        release(to.x(), to.y());
    }

    QTimeTableWidget widget;
};

} // namespace

// Pins the far corner of the hit test. Pixel 595 gives (595 - 20) / 6 = 95 and pixel 299 gives
// (299 - 20) / 40 = 6, which is bit 671, the last one.
TEST_F(TimeTableTest, TheLastPixelsOfTheGridHitTheLastQuarterAndSunday)
{
    EXPECT_EQ(widget.week.size(), 672);
    EXPECT_EQ(widget.size(), QSize(600, 320));
    EXPECT_EQ(widget.focusPolicy(), Qt::StrongFocus);
    press(595, 299);
    release(595, 299);
    EXPECT_TRUE(widget.week.testBit(6 * 96 + 95));
    EXPECT_EQ(setBits(widget.week), 1);
    // Outside the grid and with the right button nothing is painted.
    press(596, 299);
    // Pixel 19 is one short of the left edge, as 596 is one past the right edge.
    press(19, 20);
    // This point lies inside the grid, so the button alone is the reason for refusal.
    QTest::mousePress(&widget, Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(setBits(widget.week), 1);
    EXPECT_FALSE(widget.isDragging());
}

TEST_F(TimeTableTest, MondayEightToFridaySixIsTwoHundredQuarters)
{
    // Friday 17:59 lies in quarter 71.
    drag(QPoint(20 + 6 * 32, 20), QPoint(20 + 6 * 71 + 5, 20 + 40 * 4 + 39));
    // Five days of the 40 quarters from 32 to 71 make 200. The drag ends at grid pixel (431, 199),
    // and 431 / 6 = 71 while 199 / 40 = 4, so both end cells count.
    EXPECT_EQ(setBits(widget.week), 200);
    for (int day = 0; day < 7; ++day)
        for (int quarter = 0; quarter < 96; ++quarter)
            EXPECT_EQ(
                widget.week.testBit(day * 96 + quarter), day <= 4 && quarter >= 32 && quarter <= 71)
                << day << " " << quarter;
}

TEST_F(TimeTableTest, CtrlBeforeThePressErasesAndDuringADragDoesNot)
{
    // Erasing is only visible on a full week, and painting further down only on an empty one,
    // hence the two fills.
    widget.week.fill(true);
    QTest::keyPress(&widget, Qt::Key_Control);
    EXPECT_TRUE(widget.isEraseMode());
    drag(at(0, 0), at(0, 3));
    EXPECT_EQ(setBits(widget.week), 672 - 4);
    QTest::keyRelease(&widget, Qt::Key_Control);
    EXPECT_FALSE(widget.isEraseMode());

    widget.week.fill(false);
    press(at(1, 0).x(), at(1, 0).y());
    // The press has already fixed the mode of this drag, so the late Ctrl changes nothing and the
    // move still sets a second cell.
    QTest::keyPress(&widget, Qt::Key_Control);
    EXPECT_FALSE(widget.isEraseMode());
    move(at(1, 1).x(), at(1, 1).y());
    EXPECT_EQ(setBits(widget.week), 2);
}

// Ctrl was never pressed here: the release by itself stops the drag, whatever the mode was. The
// move to quarter 10 therefore adds nothing to the one cell from the press.
TEST_F(TimeTableTest, ReleasingCtrlEndsTheDrag)
{
    press(at(2, 0).x(), at(2, 0).y());
    QTest::keyRelease(&widget, Qt::Key_Control);
    EXPECT_FALSE(widget.isDragging());
    move(at(2, 10).x(), at(2, 10).y());
    EXPECT_EQ(setBits(widget.week), 1);
}

TEST_F(TimeTableTest, LeavingTheGridAndComingBackKeepsTheAnchor)
{
    press(at(0, 0).x(), at(0, 0).y());
    move(at(0, 4).x(), at(0, 4).y());
    move(590, 310); // below the grid: ignored
    move(2, 50); // left of it: ignored
    // Quarters 0 to 4 are five cells. Had either outside point been clamped to the grid instead of
    // ignored, more cells would be set.
    EXPECT_EQ(setBits(widget.week), 5);
    // The rectangle now runs from the old anchor over Monday and Tuesday, quarters 0 to 2. The
    // three Monday cells were set before, so only three are new.
    move(at(1, 2).x(), at(1, 2).y());
    release(at(1, 2).x(), at(1, 2).y());
    // The first rectangle stays; the new one adds Tuesday 0 to 2.
    EXPECT_EQ(setBits(widget.week), 5 + 3);
}

// The child widgets are looked up by object name. Those names are therefore part of what the test
// relies on: after a rename findChild() returns null and the call through it fails.
TEST(SetTaskItemDialog, HoldsNameAndStateAndAcceptsAnyName)
{
    QSetTaskItemDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Task info");
    EXPECT_EQ(dialog.size(), QSize(392, 107));
    EXPECT_TRUE(dialog.name().isEmpty());
    EXPECT_FALSE(dialog.isTaskEnabled());
    dialog.setName("Night");
    dialog.setTaskEnabled(true);
    EXPECT_EQ(dialog.nameEdit()->text(), "Night");
    EXPECT_TRUE(dialog.isTaskEnabled());
    dialog.setTaskEnabled(false);
    EXPECT_FALSE(dialog.findChild<QCheckBox *>("enabledCheckBox")->isChecked());
    dialog.setName(QString());
    // The name was emptied just before, so this click shows that OK does not insist on one.
    dialog.findChild<QPushButton *>("okButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The dialog is already finished at this point; the second click still replaces the stored
    // result.
    dialog.findChild<QPushButton *>("cancelButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(TaskIds, FollowTheLastListedTaskAndSkipHeldIds)
{
    // The same string fills the first two fields, since the expected results depend on the ids
    // alone.
    const auto list = [](const QStringList &ids) {
        QList<QSchedulerTaskInfo> tasks;
        for (const QString &id : ids)
            tasks.append({id, id, false});
        return tasks;
    };
    struct Case
    {
        const char *what;
        QStringList ids;
        QStringList expected; // three new ids in a row
    };
    const Case cases[] = {
        {"empty list", {}, {"task.001", "task.002", "task.003"}},
        {"task.020 before a last task.017", {"task.020", "task.017"},
            {"task.018", "task.019", "task.021"}},
        {"a non-numeric last id", {"task.005", "task.x"}, {"task.001", "task.002", "task.003"}},
        {"four digits", {"task.1200"}, {"task.1201", "task.1202", "task.1203"}},
    };
    for (const Case &c : cases) {
        QList<QSchedulerTaskInfo> tasks = list(c.ids);
        // Taken once per case; afterwards nextTaskId() advances the counter itself.
        int counter = QSchedulerConfigView::counterAfter(tasks);
        for (const QString &expected : c.expected) {
            const QString id = QSchedulerConfigView::nextTaskId(counter, tasks);
            EXPECT_EQ(id, expected) << c.what;
            // Adding the new id imitates a caller that stored the task, so the following call sees
            // it as held.
            tasks.append({id, id, false});
        }
    }
    // A number used by a failed Set is not given again.
    QList<QSchedulerTaskInfo> none;
    // The list stays empty between the two calls, so only the advanced counter can lead to 002 the
    // second time.
    int counter = 0;
    QSchedulerConfigView::nextTaskId(counter, none);
    EXPECT_EQ(QSchedulerConfigView::nextTaskId(counter, none), "task.002");
}

// A quote may open in the middle of a word, so a"b c"d is the single argument "ab cd". Three
// quotes in a row inside a quoted part stand for one literal quote, and an empty pair yields no
// argument at all.
TEST(ProgramArguments, SplitAtBlanksWithQuotesGrouping)
{
    using Form = QSchedulerStartProgramActionConfigView;
    struct Case
    {
        QString text;
        QStringList arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"  -a   b  c ", {"-a", "b", "c"}},
        {"%EventName% --log /tmp/x", {"%EventName%", "--log", "/tmp/x"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"say \"\"\"hi\"\"\"\"", {"say \"hi\""}},
        {"\"\" x", {"x"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Form::splitArguments(c.text), c.arguments) << c.text.toStdString();
    // What is shown reads back as the stored list.
    const QStringList stored {"plain", "two words", "quote\"inside", "\"", "end\""};
    const QString shown = Form::joinArguments(stored);
    // Arguments without blanks or quotes are joined without added quoting.
    EXPECT_EQ(Form::joinArguments({"a", "b"}), "a b");
    // The stored list has a blank, a quote inside a word, a lone quote and a trailing quote, the
    // cases where joining and splitting could disagree.
    EXPECT_EQ(Form::splitArguments(shown), stored) << shown.toStdString();
}
