// The archive calendar: its day range chosen by clicks, the archive's limits
// and the painting of selected and unavailable days.

#include "client/archive/archivecalendar.h"
#include "tests/support/timezone.h"

#include <QDateTime>
#include <QPainter>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A namespace-scope initialiser, so the zone is set before the tests run. The expected times
// depend on it, above all the short day of the clock change.
const bool kBerlin = tolmarc::test::useTimeZone("Europe/Berlin");

QDate march(int day)
{
    return QDate(2026, 3, day);
}

// Paints one cell as the calendar does.
class CellPainter : public QKivCalendarWidget
{
public:
    QImage cell(const QDate &date) const
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        // Filled black first, so a corner that paintCell left unpainted would not pass for the
        // palette's background or for yellow.
        image.fill(Qt::black);
        QPainter painter(&image);
        paintCell(&painter, image.rect(), date);
        return image;
    }
};

// The darkest pixel of the cell: the glyph drawn over the background.
QColor ink(const QImage &cell)
{
    // Finds the glyph only where the text is darker than its background, which the painting test
    // takes for granted.
    QColor darkest = cell.pixelColor(0, 0);
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (cell.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = cell.pixelColor(x, y);
    return darkest;
}

int yellowPixels(const QImage &image)
{
    int count = 0;
    // Only pure yellow counts, so glyph pixels and blended edges inside a selected cell are left
    // out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::yellow))
                ++count;
    return count;
}

TEST(ArchiveCalendar, ClicksSelectOneDayOrARangeOfDays)
{
    // A second click on a later day extends the range, while an earlier day starts a new one. A
    // click after a complete range starts over as well: in 3, 7, 2, 8 the third click drops 3 to 7
    // and begins at 2, and the fourth extends it to 8.
    const struct
    {
        QList<int> clicks;
        int begin;
        int end;
    } cases[] = {
        {{3, 7}, 3, 7},
        {{3, 7, 5}, 5, 5},
        {{7, 3}, 3, 3},
        {{4, 4}, 4, 4},
        {{3, 7, 9}, 9, 9},
        {{3, 7, 2, 8}, 2, 8},
    };
    for (const auto &c : cases) {
        QKivCalendarWidget calendar;
        for (int day : c.clicks)
            calendar.onClicked(march(day));
        // The number of clicks is printed on failure to help tell the cases apart.
        EXPECT_EQ(calendar.selectionBegin(), march(c.begin)) << c.clicks.size();
        EXPECT_EQ(calendar.selectionEnd(), march(c.end)) << c.clicks.size();
    }
}

TEST(ArchiveCalendar, ADayClickedOnTheGridIsSelected)
{
    QKivCalendarWidget calendar;
    calendar.setSelectedDate(march(3));
    calendar.resize(400, 300);
    calendar.show();
    // Qt's own click signal reaches the range.
    emit calendar.clicked(march(3));
    // Emitting the signal tests the widget's own connection to onClicked, which the direct calls
    // in the test above pass by.
    emit calendar.clicked(march(6));
    EXPECT_EQ(calendar.selectionBegin(), march(3));
    EXPECT_EQ(calendar.selectionEnd(), march(6));
}

TEST(ArchiveCalendar, TheDialogGivesTheFirstAndLastSecondOfTheRangeInLocalTime)
{
    QArchiveCalendarDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Select range :");
    EXPECT_EQ(
        dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->firstDayOfWeek(),
        Qt::Monday);
    EXPECT_EQ(dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))
                  ->verticalHeaderFormat(),
        QCalendarWidget::NoVerticalHeader);
    // Before any click there is no range, which the dialog gives as 0 for both ends.
    EXPECT_EQ(dialog.selectionBegin(), 0);
    EXPECT_EQ(dialog.selectionEnd(), 0);
    dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->onClicked(march(29));
    // The second click on the same day leaves a range of that one day.
    dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->onClicked(march(29));
    EXPECT_EQ(dialog.selectionBegin(), QDateTime(march(29), QTime(0, 0)).toMSecsSinceEpoch());
    // The end is the start of the day's last second, not midnight. The difference checked next is
    // thus 82800000 - 1000 = 82799000 ms.
    EXPECT_EQ(dialog.selectionEnd(), QDateTime(march(29), QTime(23, 59, 59)).toMSecsSinceEpoch());
    // The day of the clock change has 23 hours.
    EXPECT_EQ(dialog.selectionEnd() - dialog.selectionBegin(), 23 * 3600000LL - 1000);

    // "Clear selection" removes it: OK then gives no range.
    dialog.findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
    EXPECT_FALSE(dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))
                     ->selectionBegin()
                     .isValid());
    EXPECT_EQ(dialog.selectionBegin(), 0);
    EXPECT_EQ(dialog.selectionEnd(), 0);
}

TEST(ArchiveCalendar, TheArchiveLimitsTheDaysToItsRecordedDaysUpToToday)
{
    QArchiveCalendarDialog dialog;
    // A fixed today keeps the expected limits independent of the day the test runs.
    dialog.setToday(march(20));
    const QDate defaultMinimum
        = dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->minimumDate();
    const QDate defaultMaximum
        = dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->maximumDate();
    // Without archive times the calendar keeps Qt's limits.
    dialog.setArchiveRange(0, QDateTime(march(12), QTime(18, 0)).toMSecsSinceEpoch());
    // Each of these two calls has just one usable time, the first lacking the begin and the second
    // the end. Neither may move a limit.
    dialog.setArchiveRange(QDateTime(march(10), QTime(8, 0)).toMSecsSinceEpoch(), -5);
    EXPECT_EQ(
        dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->minimumDate(),
        defaultMinimum);
    EXPECT_EQ(
        dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->maximumDate(),
        defaultMaximum);
    // With both times given, the hours are dropped and the limits are whole days.
    dialog.setArchiveRange(QDateTime(march(10), QTime(8, 0)).toMSecsSinceEpoch(),
        QDateTime(march(12), QTime(18, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(
        dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->minimumDate(),
        march(10));
    EXPECT_EQ(
        dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))->maximumDate(),
        march(12));
    // A recording that runs on to today offers no day after it; times ahead
    // of today (a recorder's clock ahead) offer no future day.
    const auto *calendar = dialog.findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"));
    // In turn: a recording up to today, one whose end is cut from the 25th to the 20th, one wholly
    // ahead that shrinks to today alone, and a single day.
    const struct
    {
        QDate first, last;
        QDate minimum, maximum;
    } cases[] = {
        {march(18), march(20), march(18), march(20)},
        {march(18), march(25), march(18), march(20)},
        {march(22), march(25), march(20), march(20)},
        {march(20), march(20), march(20), march(20)},
    };
    for (const auto &c : cases) {
        // Half past midnight in Berlin is still the previous day in UTC, so a conversion that
        // ignored local time would give a minimum one day early.
        dialog.setArchiveRange(QDateTime(c.first, QTime(0, 30)).toMSecsSinceEpoch(),
            QDateTime(c.last, QTime(23, 30)).toMSecsSinceEpoch());
        EXPECT_EQ(calendar->minimumDate(), c.minimum) << qPrintable(c.last.toString());
        EXPECT_EQ(calendar->maximumDate(), c.maximum) << qPrintable(c.last.toString());
    }
}

TEST(ArchiveCalendar, SelectedDaysAreYellowAndDaysOutsideTheArchiveFaint)
{
    CellPainter calendar;
    calendar.setDateRange(march(10), march(13));
    calendar.onClicked(march(10));
    calendar.onClicked(march(11));
    const QColor background = calendar.palette().color(calendar.backgroundRole());
    const QColor text = calendar.palette().color(calendar.foregroundRole());

    // The corner pixel (1, 1) shows the cell's fill, as the glyph is not expected to reach it.
    const QImage selected = calendar.cell(march(11));
    EXPECT_EQ(selected.pixelColor(1, 1), QColor(Qt::yellow));
    const QImage plain = calendar.cell(march(12));
    EXPECT_EQ(plain.pixelColor(1, 1), background);
    // In range the glyph is drawn in the text colour; outside it blends with
    // the background at a quarter of its strength.
    EXPECT_LE(std::abs(ink(plain).lightness() - text.lightness()), 40);
    const QImage outside = calendar.cell(march(20));
    EXPECT_EQ(outside.pixelColor(1, 1), background);
    // With a white background (255) and black text (0) the bound is 153. Text at a quarter of its
    // strength comes to about 191 and passes, while full-strength text fails.
    EXPECT_GT(ink(outside).lightness(), background.lightness() * 3 / 5 + text.lightness() / 5);

    // The whole widget: two yellow cells, none after clearing.
    calendar.setSelectedDate(march(12));
    calendar.resize(400, 300);
    calendar.show();
    const int twoCells = yellowPixels(calendar.grab().toImage());
    // A loose lower bound, since the exact number varies with style, font and cell size.
    EXPECT_GT(twoCells, 200);
    // The range of the 10th and 11th is complete, so this click starts a new one with the 12th
    // alone: one yellow cell in place of two.
    calendar.onClicked(march(12));
    EXPECT_LT(yellowPixels(calendar.grab().toImage()), twoCells);
    calendar.clearSelection();
    EXPECT_EQ(yellowPixels(calendar.grab().toImage()), 0);
}

} // namespace
