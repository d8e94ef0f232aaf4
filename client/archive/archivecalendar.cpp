/*
 * Finds the days that hold recordings and lets the user pick a range of days from them.
 * recordedDays reads the archive maps through their reader and returns a set of dates, or nothing
 * when the maps cannot answer. The dialog gets such answers from a query function it is given, one
 * shown month at a time, and hands the days without recordings to the calendar, which greys them
 * and refuses clicks on them. The calendar keeps the chosen range, and the dialog turns it into
 * milliseconds. Set the archive range before the query, since an answered month is not asked
 * again.
 */
#include "client/archive/archivecalendar.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// The cells of every map over [begin, end), or false when a map did not
// follow the reader to that range.
bool readCells(IfArchiveReader *reader, const QList<QIfHolder<IfArchiveMap>> &maps, qint64 begin,
    qint64 end, std::vector<std::vector<int>> &cells)
{
    // This moves the caller's reader, so the caller has to put the old pair back. The maps must
    // have followed by the time setPair returns, which their begin and end times show.
    reader->setPair(begin, end);
    // Zeroed on every call, so a cell that a map leaves unwritten counts as not recorded.
    cells.assign(size_t(maps.size()), std::vector<int>(IfArchiveMap::kCells, 0));
    for (int m = 0; m < maps.size(); ++m) {
        IfArchiveMap *map = maps.at(m).get();
        if (!map || map->beginTime() != begin || map->endTime() != end)
            return false;
        map->read(cells[size_t(m)].data(), IfArchiveMap::kCells);
    }
    return true;
}

// The start of cell i of a map over [begin, end), as the serving side
// divides the range.
qint64 cellStart(qint64 begin, qint64 end, int i)
{
    // With i + 1 this is the end of cell i, so neighbouring cells meet without a gap or an
    // overlap, and i = kCells gives end itself.
    return begin + qint64(double(end - begin) * i / IfArchiveMap::kCells);
}

// Local time: a day can last 23 or 25 hours when the clocks change, so callers take the next day's
// midnight as the end instead of adding 24 hours.
qint64 midnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

// Both from and to are included. A coarse pass over many days settles what it can, and a day it
// leaves in doubt gets a pass of its own. An empty set means nothing was recorded; nullopt means
// the answer is not known.
std::optional<QSet<QDate>> recordedDays(IfArchiveReader *reader,
    const QList<QIfHolder<IfArchiveMap>> &maps, const QDate &from, const QDate &to)
{
    if (!reader || maps.isEmpty() || !from.isValid() || !to.isValid() || to < from)
        return std::nullopt;
    const qint64 oldFirst = reader->pairFirst();
    const qint64 oldSecond = reader->pairSecond();
    std::optional<QSet<QDate>> days = QSet<QDate>();
    std::vector<std::vector<int>> cells;
    // At most 31 days at a time: about 48 cells a day.
    for (QDate chunk = from; days && chunk <= to; chunk = chunk.addDays(31)) {
        // From 1 January to 15 February, the first chunk is 1 to 31 January and the second 1 to 15
        // February. The range read ends at the midnight after the last day.
        const QDate last = qMin(to, chunk.addDays(30));
        const qint64 begin = midnight(chunk);
        const qint64 end = midnight(last.addDays(1));
        if (!readCells(reader, maps, begin, end, cells)) {
            days.reset();
            break;
        }
        // Per day: a recorded cell wholly inside it, or one across its
        // midnights (which may belong to the neighbour only).
        QList<QDate> unsure;
        for (QDate day = chunk; day <= last; day = day.addDays(1)) {
            const qint64 dayBegin = midnight(day);
            const qint64 dayEnd = midnight(day.addDays(1));
            bool inside = false;
            bool across = false;
            for (int i = 0; i < IfArchiveMap::kCells && !inside; ++i) {
                const qint64 a = cellStart(begin, end, i);
                const qint64 b = cellStart(begin, end, i + 1);
                if (b <= dayBegin || a >= dayEnd)
                    continue;
                bool recorded = false;
                for (const std::vector<int> &map : cells)
                    recorded = recorded || map[size_t(i)] != 0;
                if (!recorded)
                    continue;
                // A recorded cell from 23:50 to 00:20 touches two days and proves neither, while
                // one from 10:00 to 10:30 settles its day and ends the search.
                if (a >= dayBegin && b <= dayEnd)
                    inside = true;
                else
                    across = true;
            }
            if (inside)
                days->insert(day);
            else if (across)
                unsure.append(day);
        }
        // readCells overwrites the cells, so these days wait until the whole chunk has been
        // judged. The maps now span exactly one day, and a non-zero cell can belong to no other.
        for (const QDate &day : qAsConst(unsure)) {
            if (!readCells(reader, maps, midnight(day), midnight(day.addDays(1)), cells)) {
                days.reset();
                break;
            }
            bool recorded = false;
            for (const std::vector<int> &map : cells)
                for (int value : map)
                    recorded = recorded || value != 0;
            if (recorded)
                days->insert(day);
        }
    }
    // Failures come through here too, as the breaks above only leave the loops, so the reader gets
    // its old range back either way.
    reader->setPair(oldFirst, oldSecond);
    return days;
}

QKivCalendarWidget::QKivCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    connect(this, &QCalendarWidget::clicked, this, &QKivCalendarWidget::onClicked);
    // Weekend days look like any other day.
    QTextCharFormat weekend;
    weekend.setForeground(palette().color(foregroundRole()));
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
}

// Only the chosen range goes; the days known to have no recording stay greyed.
void QKivCalendarWidget::clearSelection()
{
    m_begin = QDate();
    m_end = QDate();
    updateCells();
}

void QKivCalendarWidget::addDaysWithoutRecording(const QSet<QDate> &days)
{
    m_withoutRecording.unite(days);
    updateCells();
}

bool QKivCalendarWidget::isSelectable(const QDate &date) const
{
    return date.isValid() && date >= minimumDate() && date <= maximumDate()
        && !m_withoutRecording.contains(date);
}

void QKivCalendarWidget::onClicked(const QDate &date)
{
    if (!date.isValid() || m_withoutRecording.contains(date))
        return;
    // Clicks on the 5th and then the 9th select 5 to 9; a further click on the 7th starts again
    // with the 7th alone. A click before a single chosen day also starts again. Only the clicked
    // day is checked, so days without recordings may lie inside the range.
    if (!m_begin.isValid() || m_begin != m_end || date < m_begin) {
        m_begin = date;
        m_end = date;
    } else if (date > m_end) {
        m_end = date;
    }
    updateCells();
}

// Draws the whole cell without calling the base class, so Qt's own highlight of its selected date
// does not appear beside the yellow range.
void QKivCalendarWidget::paintCell(QPainter *painter, const QRect &rect, const QDate &date) const
{
    QColor background = palette().color(backgroundRole());
    QColor text = palette().color(foregroundRole());
    if (m_begin.isValid() && m_begin <= date && date <= m_end)
        background = Qt::yellow;
    if (!isSelectable(date))
        text.setAlpha(64);
    painter->save();
    painter->fillRect(rect, background);
    painter->setPen(text);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

QArchiveCalendarDialog::QArchiveCalendarDialog(QWidget *parent)
    : QDialog(parent)
    , m_calendar(new QKivCalendarWidget(this))
    , m_clear(new QToolButton(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("QArchiveCalendarDialog"));
    resize(389, 318);
    setWindowIcon(QIcon(QStringLiteral(":/icons/calendar.png")));
    setWindowTitle(tr("Select range :"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    m_calendar->setObjectName(QStringLiteral("calendarWidget"));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(m_calendar);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_clear->setObjectName(QStringLiteral("toolButton"));
    m_clear->setAutoRaise(true);
    m_clear->setText(tr("Clear selection"));
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    row->addWidget(m_clear);
    row->addWidget(m_buttons);
    layout->addLayout(row);

    connect(m_clear, &QToolButton::released, m_calendar, &QKivCalendarWidget::clearSelection);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this,
        &QArchiveCalendarDialog::askShownMonth);
}

void QArchiveCalendarDialog::setDayQuery(DayQuery query)
{
    m_dayQuery = std::move(query);
    // Answers from the previous query no longer count, so the shown month is asked at once and
    // others when they are next shown.
    m_askedMonths.clear();
    askShownMonth();
}

void QArchiveCalendarDialog::askShownMonth()
{
    if (!m_dayQuery)
        return;
    const QDate month(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    if (!month.isValid() || m_askedMonths.contains(month))
        return;
    // The month is cut to the calendar's limits; one wholly outside them leaves from after to and
    // is not asked for.
    const QDate from = qMax(month, m_calendar->minimumDate());
    const QDate to = qMin(month.addMonths(1).addDays(-1), m_calendar->maximumDate());
    if (from > to)
        return;
    const std::optional<QSet<QDate>> recorded = m_dayQuery(from, to);
    // A failed query greys nothing and leaves the month unmarked, so it is tried again the next
    // time the page is shown.
    if (!recorded)
        return;
    m_askedMonths.insert(month);
    QSet<QDate> without;
    for (QDate day = from; day <= to; day = day.addDays(1))
        if (!recorded->contains(day))
            without.insert(day);
    m_calendar->addDaysWithoutRecording(without);
}

void QArchiveCalendarDialog::setArchiveRange(qint64 first, qint64 last)
{
    // Without both times the calendar keeps the limits it has.
    if (first <= 0 || last <= 0)
        return;
    // Only days that hold recordings: none after the last one, and none in
    // the future, where a recorder's clock ahead of ours would put them.
    const QDate today = m_today.isValid() ? m_today : QDate::currentDate();
    const QDate begin = qMin(QDateTime::fromMSecsSinceEpoch(first).date(), today);
    // With today the 10th, a last recording on the 12th gives the 10th. The outer qMax keeps the
    // end from falling before the begin: first on the 8th and last on the 6th give the 8th for
    // both.
    const QDate end = qMax(begin, qMin(QDateTime::fromMSecsSinceEpoch(last).date(), today));
    m_calendar->setDateRange(begin, end);
}

// Local midnight of the first chosen day, or 0 while nothing is selected.
qint64 QArchiveCalendarDialog::selectionBegin() const
{
    const QDate day = m_calendar->selectionBegin();
    return day.isValid() ? QDateTime(day, QTime(0, 0, 0, 0)).toMSecsSinceEpoch() : 0;
}

// Taken from the last second of the day, so a single chosen day still gives an end later than its
// begin; 0 while nothing is selected.
qint64 QArchiveCalendarDialog::selectionEnd() const
{
    const QDate day = m_calendar->selectionEnd();
    return day.isValid() ? QDateTime(day, QTime(23, 59, 59, 0)).toMSecsSinceEpoch() : 0;
}
