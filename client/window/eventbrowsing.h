#pragma once

// Small pieces that the console's event lists and event browsers share: the
// duration text of an event, the time-range presets and their menu, the
// saved searches of a browser in a global settings group, the
// "Select all" / "Clear selection" menu of a check list, the CSV export of a
// result list to a file the user names, and the heading style of a section.
//
// GUI thread only.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class GlobalSettingsInterface;
class QLabel;
class QListWidget;
class QPoint;
class QTreeWidget;
class QWidget;

// " 1h 0m 5s" and the like: days, hours and minutes only when needed, seconds
// always; each unit text has a leading blank. Empty unless 0 < begin < end
// (milliseconds since the epoch). A duration of exactly one day reads
// " 24h 0m 0s": only more than a day has a day part.
QString eventDurationText(qint64 beginMs, qint64 endMs);

// The presets of a browser's time range, in menu order.
enum class QTimePreset { Last15Minutes, LastHour, Today, Yesterday, ThisWeek, ThisMonth };

struct QTimeRange
{
    QDateTime begin;
    QDateTime end;
};

// The last millisecond of the day, local time.
QDateTime endOfDay(const QDate &day);
// The range of a preset at `now` (local time). The day presets end at the
// last millisecond of their last day, so the day's last minute is found.
QTimeRange timePresetRange(QTimePreset preset, const QDateTime &now);

// What the time menu answered.
struct QTimeMenuChoice
{
    enum Kind { None, Preset, ArchiveRange };
    Kind kind = None;
    QTimePreset preset = QTimePreset::Today;
};

// Runs the time menu at the point (5, 5) of the button: the six presets
// and, when asked, a separator and the checkable entry "Use archive browser
// time range" (checked as given). Runs through the pop-up runner.
QTimeMenuChoice execTimePresetMenu(QWidget *button, bool withArchiveRange, bool archiveRangeOn);

// One saved search: its name and its request in the binary encoding of its
// message group.
struct QSavedSearch
{
    QString name;
    QByteArray request;
};

// The saved searches of a group: "requestNames" (string list) and
// "requests" (list of byte arrays) paired by index, as many as the shorter
// list holds; then the settings object is marked as read. Nothing without a
// settings object.
QList<QSavedSearch> readSavedSearches(GlobalSettingsInterface *settings);
// Writes "requestNames", then "requests", under the group's write lock and
// commits. False, with nothing written, without the lock.
bool writeSavedSearches(GlobalSettingsInterface *settings, const QList<QSavedSearch> &searches);

// The check-list menu at pos (in the viewport of a scroll area, else in the
// widget): "Select all" calls setAll(true), "Clear selection" setAll(false).
void execCheckListMenu(QWidget *widget, const QPoint &pos, const std::function<void(bool)> &setAll);
// The same for a list widget whose rows are checked or unchecked all.
void execCheckListMenu(QListWidget *list, const QPoint &pos);

// The CSV export of a result list to a file the user chooses ("Export list",
// the home folder, "CSV files (*.csv)"): the header line and the shown
// columns; a warning box when the file cannot be opened, an information box
// when done. False when cancelled or not written. A title given replaces
// "Export list" in the file dialog.
bool exportTreeToCsvFile(QTreeWidget *tree, QWidget *parent, const QString &title = QString());

// A section heading of a configuration page: white text on an auto-filled
// grey (105, 105, 105), disabled text (120, 120, 120), 12 points, margin 10.
void applySectionHeadingStyle(QLabel *label);
