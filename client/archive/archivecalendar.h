#pragma once

// The calendar with which the player view picks the days its time bar
// shows: a month calendar limited to the archive's days, on which a range of
// whole days is chosen with one or two clicks. The widget keeps and paints
// its own day range in place of Qt's single selected date; the dialog turns
// it into the first and the last second of the range in local time.
//
// GUI thread only.

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>

class QDialogButtonBox;
class QToolButton;

class QKivCalendarWidget : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit QKivCalendarWidget(QWidget *parent = nullptr);

    // Both invalid while nothing is selected; otherwise begin <= end.
    QDate selectionBegin() const { return m_begin; }
    QDate selectionEnd() const { return m_end; }

public slots:
    void clearSelection();
    void onClicked(const QDate &date);

protected:
    void paintCell(QPainter *painter, const QRect &rect, const QDate &date) const override;

private:
    QDate m_begin;
    QDate m_end;
};

class QArchiveCalendarDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QArchiveCalendarDialog(QWidget *parent = nullptr);

    // Limits the calendar to the local days of the recording, from the day
    // of first to the day of last (milliseconds since the epoch), never past
    // today; nothing when either is not positive.
    void setArchiveRange(qint64 first, qint64 last);
    // The day taken as today (the local date by default); tests set theirs.
    void setToday(const QDate &today) { m_today = today; }
    // 00:00:00.000 of the first selected day and 23:59:59.000 of the last,
    // local time, in milliseconds since the epoch; 0 without a selection.
    qint64 selectionBegin() const;
    qint64 selectionEnd() const;

private:
    QKivCalendarWidget *m_calendar;
    QToolButton *m_clear;
    QDialogButtonBox *m_buttons;
    QDate m_today;
};
