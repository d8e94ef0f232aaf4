/*
 * Free helpers for event browsers and their lists, covering duration texts, preset time ranges,
 * popup menus, CSV export, heading style and channel display or dragging. They keep no state
 * between calls: the caller passes in widgets and services and acts on what is returned. The time
 * menu, for instance, only reports a choice, which the caller turns into dates with
 * timePresetRange or uses to flip its own switch. Menus and drags run through QPopupRunner and
 * have ended by the time the helper goes on.
 */
#include "client/widgets/eventbrowsing.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/tableexport.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/exportprogress.h"
#include "client/widgets/popuprunner.h"
#include "core/ifmsg.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QTreeWidget>

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr qint64 kHourMs = 3600000;
constexpr qint64 kMinuteMs = 60000;

// Free functions have no tr of their own, so this and the similar helpers name a fixed translation
// context. Changing a context string would detach its texts from their translations.
QString general(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

QString menuText(const char *text)
{
    return QCoreApplication::translate("QTimePresetMenu", text);
}

QString checkListText(const char *text)
{
    return QCoreApplication::translate("QCheckListMenu", text);
}

// The rows written in one step of a long export.
constexpr int kExportStepRows = 5000;

QString exportText(const char *text)
{
    return QCoreApplication::translate("QTreeCsvExport", text);
}

} // namespace

// Splits the span into days, hours, minutes and seconds, each piece with a leading space. From 1
// to 90061001 the span is 90061000 ms, which leaves 3661000 after the day and 61000 after the
// hour: " 1d 1h 1m 1s". A time that is zero or negative, or an end not after the begin, gives an
// empty string.
QString eventDurationText(qint64 beginMs, qint64 endMs)
{
    if (beginMs <= 0 || endMs <= 0 || beginMs >= endMs)
        return QString();
    qint64 d = endMs - beginMs;
    QString text;
    // The comparison is strict, so a unit appears once the span exceeds it: exactly 3600000 ms
    // reads " 60m 0s".
    if (d > kDayMs) {
        text += general(" %1d").arg(d / kDayMs);
        d %= kDayMs;
    }
    // Once a larger unit has been written the smaller ones follow even when zero, so no gap
    // appears in the middle of the text.
    if (d > kHourMs || !text.isEmpty()) {
        text += general(" %1h").arg(d / kHourMs);
        d %= kHourMs;
    }
    if (d > kMinuteMs || !text.isEmpty()) {
        text += general(" %1m").arg(d / kMinuteMs);
        d %= kMinuteMs;
    }
    // Integer division drops the fraction: 1500 ms gives 1s and 999 ms gives 0s.
    text += general(" %1s").arg(d / 1000);
    return text;
}

QDateTime endOfDay(const QDate &day)
{
    // The last millisecond of the day, for ranges whose end is inclusive.
    return QDateTime(day, QTime(23, 59, 59, 999));
}

QTimeRange timePresetRange(QTimePreset preset, const QDateTime &now)
{
    // Every preset derives from the caller's time and the clock is not read here, so a fixed time
    // gives a repeatable range.
    const QDate today = now.date();
    switch (preset) {
    case QTimePreset::Last15Minutes:
        return {now.addSecs(-900), now};
    case QTimePreset::LastHour:
        return {now.addSecs(-3600), now};
    case QTimePreset::Today:
        return {QDateTime(today, QTime(0, 0)), endOfDay(today)};
    case QTimePreset::Yesterday:
        return {QDateTime(today.addDays(-1), QTime(0, 0)), endOfDay(today.addDays(-1))};
    case QTimePreset::ThisWeek:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so this steps back to Monday:
        // Wednesday adds 1 - 3 = -2 days, Sunday -6. The range ends with today, not with the end
        // of the week.
        return {QDateTime(today.addDays(1 - today.dayOfWeek()), QTime(0, 0)), endOfDay(today)};
    case QTimePreset::ThisMonth:
        return {QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)), endOfDay(today)};
    }
    // Reached for a value without a case, which is possible because the menu casts an int to the
    // enum. The range is then empty.
    return {now, now};
}

void showArchiveMapRange(ArchivePlayerInterface *player, QDateTimeEdit *begin, QDateTimeEdit *end)
{
    if (!player)
        return;
    // The player gives its map range in milliseconds since the epoch, which become local time
    // here. Without a player both edits keep their values.
    begin->setDateTime(QDateTime::fromMSecsSinceEpoch(player->mapBegin()));
    end->setDateTime(QDateTime::fromMSecsSinceEpoch(player->mapEnd()));
}

QTimeMenuChoice execTimePresetMenu(QWidget *button, bool withArchiveRange, bool archiveRangeOn)
{
    QMenu menu(button);
    // QT_TRANSLATE_NOOP only marks the texts for extraction; menuText translates them when the
    // menu is built. Its context must stay equal to the one named here.
    const struct
    {
        const char *text;
        QTimePreset preset;
    } presets[]
        = {{QT_TRANSLATE_NOOP("QTimePresetMenu", "Last 15 min."), QTimePreset::Last15Minutes},
            {QT_TRANSLATE_NOOP("QTimePresetMenu", "Last hour"), QTimePreset::LastHour},
            {QT_TRANSLATE_NOOP("QTimePresetMenu", "Today"), QTimePreset::Today},
            {QT_TRANSLATE_NOOP("QTimePresetMenu", "Yesterday"), QTimePreset::Yesterday},
            {QT_TRANSLATE_NOOP("QTimePresetMenu", "This week"), QTimePreset::ThisWeek},
            {QT_TRANSLATE_NOOP("QTimePresetMenu", "This month"), QTimePreset::ThisMonth}};
    for (const auto &entry : presets)
        menu.addAction(menuText(entry.text))->setData(int(entry.preset));
    QAction *archive = nullptr;
    if (withArchiveRange) {
        menu.addSeparator();
        archive = menu.addAction(menuText("Use archive browser time range"));
        archive->setCheckable(true);
        archive->setChecked(archiveRangeOn);
    }
    const QPoint at = button ? button->mapToGlobal(QPoint(5, 5)) : QPoint(5, 5);
    QAction *chosen = QPopupRunner::execMenu(&menu, at);
    QTimeMenuChoice choice;
    // This test must precede the comparison with archive: both pointers are null when the menu is
    // dismissed without the archive entry, and that would count as choosing it.
    if (!chosen)
        return choice;
    // The toggled check mark is lost with the menu, so the caller has to flip its own flag.
    if (chosen == archive) {
        choice.kind = QTimeMenuChoice::ArchiveRange;
        return choice;
    }
    choice.kind = QTimeMenuChoice::Preset;
    choice.preset = QTimePreset(chosen->data().toInt());
    return choice;
}

GlobalSettingsInterface *ownedGlobalSettings(
    const QConsoleServices &services, const QString &group, QObject *owner)
{
    GlobalSettingsInterface *settings = services.settings().globalSettings(group);
    // The owner deletes the settings object from now on, so callers must not. A null result is
    // passed on for them to check.
    if (settings)
        settings->setParent(owner);
    return settings;
}

void execCheckListMenu(QWidget *widget, const QPoint &pos, const std::function<void(bool)> &setAll)
{
    if (!widget)
        return;
    QMenu menu(widget);
    QAction *all = menu.addAction(checkListText("Select all"));
    QAction *none = menu.addAction(checkListText("Clear selection"));
    auto *area = qobject_cast<QAbstractScrollArea *>(widget);
    // A scroll area reports context menu positions relative to its viewport, so mapping from the
    // widget itself would shift the menu by the frame and headers.
    const QPoint at = area ? area->viewport()->mapToGlobal(pos) : widget->mapToGlobal(pos);
    QAction *chosen = QPopupRunner::execMenu(&menu, at);
    // A dismissed menu returns null, which matches neither action. An empty setAll is skipped, as
    // calling an empty std::function throws.
    if (chosen == all && setAll)
        setAll(true);
    else if (chosen == none && setAll)
        setAll(false);
}

void execCheckListMenu(QListWidget *list, const QPoint &pos)
{
    // The lambda runs before this call returns, so the plain list pointer is enough. A null list
    // stops at the widget check and never reaches the loop.
    execCheckListMenu(list, pos, [list](bool checked) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    });
}

bool exportTreeToCsvFile(QTreeWidget *tree, QWidget *parent, const QString &title)
{
    const QString name
        = QPrompt::getSaveFileName(parent, title.isEmpty() ? exportText("Export list") : title,
            QDir::homePath(), exportText("CSV files (*.csv)"));
    // An empty name means the user cancelled the file dialog, so no message follows.
    if (name.isEmpty())
        return false;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QPrompt::warning(
            parent, exportText("Export"), exportText("Unable to open file: %1!").arg(name));
        return false;
    }
    // A long list is written in steps under a progress dialog with Cancel.
    const int rows = tree->topLevelItemCount();
    // Up to 5000 rows are written in one go without a progress dialog; 5001 already take the
    // stepped path.
    if (rows <= kExportStepRows) {
        exportTreeWidgetToCsv(tree, &file, true);
        file.close();
        QPrompt::information(parent, exportText("Export"), exportText("Export finnished!"));
        return true;
    }
    // The header goes out once, before the steps, which then append rows alone.
    exportTreeWidgetHeaderToCsv(tree, &file);
    int written = 0;
    const QExportProgress::Outcome outcome = QExportProgress::run(parent, exportText("Export"),
        exportText("Exporting the list ..."), [&]() -> QExportProgress::Step {
            // The list may have changed under the dialog.
            const int end = qMin(written + kExportStepRows, tree->topLevelItemCount());
            // Writes the rows from written up to, but not including, end. A list of 12000 rows
            // takes three steps, ending at 5000, 10000 and 12000.
            exportTreeWidgetRowsToCsv(tree, &file, written, end);
            written = end;
            QExportProgress::Step step;
            step.done = written;
            // The total stays at the starting count, so the progress scale does not move if the
            // list changes meanwhile.
            step.total = rows;
            // Taking the smaller count lets the export end when the list shrinks: if 12000 rows
            // become 8000 after the first step, the second ends at 8000 and finishes.
            step.finished = written >= qMin(rows, tree->topLevelItemCount());
            step.failed = file.error() != QFileDevice::NoError;
            return step;
        });
    file.close();
    if (outcome == QExportProgress::Outcome::Done) {
        QPrompt::information(parent, exportText("Export"), exportText("Export finnished!"));
        return true;
    }
    // A cancelled or failed export leaves the partly written file in place, and the message says
    // how far it got.
    QPrompt::information(parent, exportText("Export"),
        (outcome == QExportProgress::Outcome::Cancelled
                ? exportText("Export cancelled: %1 of %2 rows written.")
                : exportText("Export failed: %1 of %2 rows written."))
            .arg(written)
            .arg(rows));
    return false;
}

void applySectionHeadingStyle(QLabel *label)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    const QColor grey(105, 105, 105);
    // All three colour groups are set, or the heading would change its look when its window loses
    // focus or the label is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, grey);
        palette.setColor(group, QPalette::WindowText,
            group == QPalette::Disabled ? QColor(120, 120, 120) : QColor(Qt::white));
    }
    label->setPalette(palette);
    // A label does not paint its Window colour by default, so the grey would not show without
    // this.
    label->setAutoFillBackground(true);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setMargin(10);
}

void showChannelInWindow(
    const QConsoleServices &services, const QContextData &context, const QString &path)
{
    WindowManagerInterface &windows = services.windows();
    QString window = context.window();
    // A context that names no window falls back to the current one. The channel becomes the
    // current video channel even if the window has no state to set a view on.
    if (window.isEmpty())
        window = windows.currentWindow();
    if (WindowStateInterface *state = windows.windowState(window))
        state->setView(path);
    services.current().setVideoChannel(path);
}

void execChannelDrag(QWidget *owner, const QConsoleServices &services, QMimeData *data)
{
    if (!data)
        return;
    auto *drag = new QDrag(owner);
    // The drag takes ownership of the data, so the caller must not delete it afterwards.
    drag->setMimeData(data);
    drag->setPixmap(services.icons().icon(data->text()).pixmap(24, 24, QIcon::Normal, QIcon::Off));
    drag->setHotSpot(QPoint(12, 12));
    // The drag object may be deleted while it runs. The guarded pointer then turns null, which
    // prevents a call on a dead object below.
    const QPointer<QDrag> running(drag);
    QPopupRunner::execDrag(drag, Qt::CopyAction | Qt::MoveAction);
    if (running)
        running->deleteLater();
}

void toggleHeaderPanel(QWidget *header, QAbstractButton *button, const QConsoleServices &services)
{
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while a
    // parent is not shown, and the toggle would go the wrong way.
    const bool show = header->isHidden();
    header->setVisible(show);
    const QString icon
        = show ? QStringLiteral("panel_resize_up") : QStringLiteral("panel_resize_down");
    button->setIcon(services.icons().icon(icon));
    button->setProperty("iconName", icon);
}

QString recorderObjectFailureText(IfCmd *command, const QString &device, QWidget *parent,
    const QString &notSupported, const QString &loadError, const QString &noServer)
{
    // The device prefix is tested first, so for any other device the command is not examined and
    // no box appears.
    if (!device.startsWith(QLatin1String("pelk.")))
        return noServer;
    // A missing destination is reported through the returned text alone. Other outcomes, including
    // a null command, open the error box and return the load error text.
    if (command && command->status() == QCmdResult::NoDestination)
        return notSupported;
    QCmdDialog::showCommandError(command, parent, QStringLiteral("DEFAULT_MESSAGE"));
    return loadError;
}
