#pragma once

// The calendar with which the player view picks the days its time bar
// shows: a month calendar limited to the archive's days, on which a range of
// whole days is chosen with one or two clicks. The widget keeps and paints
// its own day range in place of Qt's single selected date; the dialog turns
// it into the first and the last second of the range in local time.
//
// GUI thread only.

#include "core/ifunknown.h"
#include "media/ifarchive.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

class QDialogButtonBox;
class QToolButton;

// The local days from `from` to `to` on which any of the maps' channels holds
// a recording. The serving side answers a change of the reader's pair by
// filling its maps for the new pair at once, on the caller's thread; so the
// days are read from the maps set to the range asked (a day on its own where
// only the cells across its midnights are recorded), and the pair is set back
// afterwards. Nothing when a map did not follow the pair.
std::optional<QSet<QDate>> recordedDays(IfArchiveReader *reader,
    const QList<QIfHolder<IfArchiveMap>> &maps, const QDate &from, const QDate &to);

class QKivCalendarWidget : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit QKivCalendarWidget(QWidget *parent = nullptr);

    // Both invalid while nothing is selected; otherwise begin <= end.
    QDate selectionBegin() const { return m_begin; }
    QDate selectionEnd() const { return m_end; }
    // Days inside the date limits that are known to hold no recording: drawn
    // faint like the days outside, and a click on one is ignored.
    void addDaysWithoutRecording(const QSet<QDate> &days);
    // Inside the date limits and not known to be without a recording.
    bool isSelectable(const QDate &date) const;

public slots:
    void clearSelection();
    void onClicked(const QDate &date);

protected:
    void paintCell(QPainter *painter, const QRect &rect, const QDate &date) const override;

private:
    QDate m_begin;
    QDate m_end;
    QSet<QDate> m_withoutRecording;
};

class QArchiveCalendarDialog : public QDialog
{
    Q_OBJECT

public:
    // The days with a recording from the first to the last day given;
    // nothing when that is not known.
    using DayQuery = std::function<std::optional<QSet<QDate>>(const QDate &, const QDate &)>;

    explicit QArchiveCalendarDialog(QWidget *parent = nullptr);

    // Limits the calendar to the local days of the recording, from the day
    // of first to the day of last (milliseconds since the epoch), never past
    // today; nothing when either is not positive.
    void setArchiveRange(qint64 first, qint64 last);
    // The day taken as today (the local date by default); tests set theirs.
    void setToday(const QDate &today) { m_today = today; }
    // Asks the query for the days of the month shown, and of each month the
    // operator turns to, and leaves only the recorded ones selectable.
    void setDayQuery(DayQuery query);
    // 00:00:00.000 of the first selected day and 23:59:59.000 of the last,
    // local time, in milliseconds since the epoch; 0 without a selection.
    qint64 selectionBegin() const;
    qint64 selectionEnd() const;

private:
    void askShownMonth();

    QKivCalendarWidget *m_calendar;
    QToolButton *m_clear;
    QDialogButtonBox *m_buttons;
    QDate m_today;
    DayQuery m_dayQuery;
    // The first days of the months already asked.
    QSet<QDate> m_askedMonths;
};
