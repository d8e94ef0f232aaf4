#pragma once

// Small pieces that the console's event lists and event browsers share: the
// duration text of an event, the time-range presets and their menu, the
// archive player's map range put into a range's edits, the global settings
// group of a browser's saved searches
// (client/widgets/savedsearchbox.h keeps the searches), the
// "Select all" / "Clear selection" menu of a check list, the CSV export of a
// result list to a file the user names, the heading style of a section, and
// what browsers of a recorder's events do with a result row: show its camera
// live, drag its camera's channel path, and the show/hide button of their
// filter panel.
//
// GUI thread only.

#include <QDateTime>
#include <QString>

#include <functional>

class ArchivePlayerInterface;
class GlobalSettingsInterface;
class QConsoleServices;
class QAbstractButton;
class QContextData;
class QDateTimeEdit;
class QObject;
class QLabel;
class QMimeData;
class QListWidget;
class QPoint;
class QTreeWidget;
class QWidget;
struct IfCmd;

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
// Sets the range's two edits to the archive player's map range; nothing
// without a player.
void showArchiveMapRange(ArchivePlayerInterface *player, QDateTimeEdit *begin, QDateTimeEdit *end);

// The global settings group of a browser's saved searches, owned by the
// owner; null when the settings manager has none for the group.
GlobalSettingsInterface *ownedGlobalSettings(
    const QConsoleServices &services, const QString &group, QObject *owner);

// The check-list menu at pos (in the viewport of a scroll area, else in the
// widget): "Select all" calls setAll(true), "Clear selection" setAll(false).
void execCheckListMenu(QWidget *widget, const QPoint &pos, const std::function<void(bool)> &setAll);
// The same for a list widget whose rows are checked or unchecked all.
void execCheckListMenu(QListWidget *list, const QPoint &pos);

// The CSV export of a result list to a file the user chooses (the dialog's
// title, "Export list" when empty; the home folder, "CSV files (*.csv)"): the
// header line and the shown columns; a warning box when the file cannot be
// opened, an information box when done. A list of more than 5,000 rows is
// written in steps under a progress dialog with Cancel (QExportProgress); a
// cancelled or failed export keeps the rows written and says how many. False
// when cancelled or not written whole.
bool exportTreeToCsvFile(QTreeWidget *tree, QWidget *parent, const QString &title = QString());

// A section heading of a configuration page: white text on an auto-filled
// grey (105, 105, 105), disabled text (120, 120, 120), 12 points, margin 10.
void applySectionHeadingStyle(QLabel *label);

// Shows the channel path in the window that the context names (the window
// manager's current window when it names none) and makes it the shell's
// current video channel.
void showChannelInWindow(
    const QConsoleServices &services, const QContextData &context, const QString &path);
// Drags the data (a channel path as text), owned by the widget: the shell's
// icon of the path at 24 x 24 with the hot spot in its middle, copy or move.
// Takes the data; returns when the drag ended.
void execChannelDrag(QWidget *owner, const QConsoleServices &services, QMimeData *data);
// The show/hide button of a filter panel: shows a hidden panel with the icon
// "panel_resize_up", hides a shown one with "panel_resize_down"; the button's
// property "iconName" names the icon.
void toggleHeaderPanel(QWidget *header, QAbstractButton *button, const QConsoleServices &services);
// Why the configuration command of a recorder object failed, for a view's
// information label: on a recorder ("pelk." device) notSupported when the
// object does not exist, else loadError after the standard command error box;
// noServer for any other device.
QString recorderObjectFailureText(IfCmd *command, const QString &device, QWidget *parent,
    const QString &notSupported, const QString &loadError, const QString &noServer);
