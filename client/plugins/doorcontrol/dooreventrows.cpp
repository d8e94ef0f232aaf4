/*
 * Turns door events into tree rows and connects them with the persons plug-in and the archive
 * pages, through free functions that keep no state between calls. A view first resolves its device
 * and event object with findDoorEvents, then fills itself from recentEvents and unpacks later
 * notifications with notifiedEvent; both sources deliver the QDoorEvent that makeRow takes. Rows
 * hold the raw event values under Qt::UserRole beside the displayed text, so handlers can read ids
 * and times without parsing text. Person lookups go through a controller that may be null where
 * the plug-in is absent.
 */
#include "client/plugins/doorcontrol/dooreventrows.h"

#include "client/shell/contextdata.h"
#include "client/shell/kivinterface.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/personviewinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "media/eventtexts.h"
#include "messages/door_messages/doormessages.h"
#include "messages/door_messages/doorrecords.h"

#include <QDateTime>
#include <QLayout>
#include <QTimer>
#include <QTreeWidget>

namespace QDoorEventRows {

// The cast is only a test: an object registered under this name that lacks the interface counts as
// absent. The result stays a QObject, which a view can hold in a QPointer.
QObject *personsPlugin(const QConsoleServices &services)
{
    PluginManagerInterface *plugins = &services.pluginManager();
    QObject *persons = plugins->object(QStringLiteral("Persons"));
    return qobject_cast<PersonsPluginInterface *>(persons) ? persons : nullptr;
}

// qobject_cast accepts null, so a plug-in that was not found, or has gone since, gives a null
// controller.
PersonControllerInterface *personController(QObject *plugin)
{
    auto *persons = qobject_cast<PersonsPluginInterface *>(plugin);
    return persons ? persons->personController() : nullptr;
}

// persons must not be null. A record with dbId 0 counts as unknown and gets no picture lookup, and
// a picture already in the record is kept.
QPersonInfo personWithImage(PersonControllerInterface *persons, qint64 dbId)
{
    QPersonInfo person = persons->person(dbId);
    if (person.dbId != 0 && person.image.isEmpty())
        person.image = persons->personImage(dbId);
    return person;
}

QWidget *addPersonPanel(const QConsoleServices &services, const QHash<QString, QVariant> &context,
    QWidget *owner, QLayout *layout, PersonViewInterface **view)
{
    QWidget *panel = services.viewManager().createView(
        owner, QStringLiteral("PersonView"), nullptr, nullptr, context);
    *view = qobject_cast<PersonViewInterface *>(panel);
    if (panel) {
        panel->setMaximumHeight(150);
        layout->addWidget(panel);
        if (*view)
            (*view)->setPerson(QPersonInfo());
        // Hidden only after joining the layout, so the panel takes up no room until showPersonOf
        // has somebody to show.
        panel->hide();
    }
    return panel;
}

void showPersonOf(
    PersonControllerInterface *persons, qint64 userId, QWidget *panel, PersonViewInterface *view)
{
    if (!panel)
        return;
    if (userId > 0 && persons && persons->containsPerson(userId)) {
        if (view)
            view->setPerson(personWithImage(persons, userId));
        panel->show();
    } else {
        // The panel is the timer's context object, so a panel deleted within the 100 ms is not
        // touched.
        QTimer::singleShot(100, panel, &QWidget::hide);
    }
}

// The caller owns the row until it is added to a tree. Both device and persons may be null; the
// cells they would fill then stay blank, while the raw values are stored regardless.
QTreeWidgetItem *makeRow(
    const QDoorEvent &event, IfDeviceInfo *device, PersonControllerInterface *persons)
{
    auto *item = new QTreeWidgetItem;
    item->setText(
        TimeColumn, QDateTime::fromMSecsSinceEpoch(event.time).toString(Qt::SystemLocaleShortDate));
    // The short date format drops seconds and milliseconds, so the exact time is kept here for
    // whoever needs to seek to it.
    item->setData(TimeColumn, Qt::UserRole, event.time);
    if (event.doorNumber >= 0 && device)
        item->setText(DoorColumn, device->channelName(QStringLiteral("door"), event.doorNumber));
    item->setData(DoorColumn, Qt::UserRole, event.doorNumber);
    // Direction 0 leaves the cell blank, 1 reads "In" and any other value, such as 2, reads "Out".
    if (event.direction != 0)
        item->setText(
            DirectionColumn, event.direction == 1 ? QStringLiteral("In") : QStringLiteral("Out"));
    item->setData(DirectionColumn, Qt::UserRole, event.direction);
    item->setText(TypeColumn, doorStateGroupText(event.type));
    item->setData(TypeColumn, Qt::UserRole, event.type);
    item->setText(StateColumn, event.stateString);
    item->setToolTip(StateColumn, event.data);
    item->setData(StateColumn, Qt::UserRole, event.state);
    item->setText(CardColumn, event.cardNo);
    if (persons && event.userId > 0 && persons->containsPerson(event.userId)) {
        const QPersonInfo person = persons->person(event.userId);
        item->setText(UserColumn, QStringLiteral("%1 %2").arg(person.firstName, person.lastName));
    }
    item->setData(UserColumn, Qt::UserRole, event.userId);
    return item;
}

void widenColumn(QTreeWidget *tree, QTreeWidgetItem *item, int column, int extra)
{
    // The item view's own margins around a cell's text and its icon.
    constexpr int kCellMargins = 12;
    const int icon = item->icon(column).isNull() ? 0 : tree->iconSize().width() + 4;
    // With a text of 80 pixels, an icon size of 16 and extra 16, this is 80 + 20 + 12 + 16 = 128:
    // a column of 120 grows to 128, one of 140 stays, as columns are never narrowed here.
    const int wanted
        = tree->fontMetrics().horizontalAdvance(item->text(column)) + icon + kCellMargins + extra;
    if (wanted > tree->columnWidth(column))
        tree->setColumnWidth(column, wanted);
}

void showLayoutInArchive(const QConsoleServices &services, const QHash<QString, QVariant> &context,
    const QString &layout)
{
    WindowManagerInterface *windows = &services.windows();
    if (layout.isEmpty())
        return;
    const QStringList names = windows->windows();
    if (names.size() < 2)
        return;
    QString current = QContextData(context).window();
    if (current.isEmpty())
        current = windows->currentWindow();
    const int index = names.indexOf(current);
    // The successor wraps around: with three windows, the last one gives (2 + 1) % 3 = 0, the
    // first. A window missing from the list also leads to the first.
    const QString target = index < 0 ? names.first() : names.at((index + 1) % names.size());
    if (MainApplicationWindowInterface *window = windows->window(target)) {
        const QStringList pages = window->tabList();
        int page = pages.indexOf(QStringLiteral("UserDoorArchView"));
        if (page < 0)
            page = pages.indexOf(QStringLiteral("ArchView"));
        // Without either page the tab stays as it is, and the layout is still handed to the
        // window's state below.
        if (page >= 0)
            window->setCurrTab(page);
    }
    if (WindowStateInterface *state = windows->windowState(target))
        state->setView(layout);
}

QList<QDoorEvent> recentEvents(const QConsoleServices &services, QWidget *owner,
    const QIfHolder<IfObjectProxy> &events, qint64 recentMs, int limit, std::optional<qint32> type)
{
    if (!events || !events->isAttached())
        return {};
    QIfHolder<IfDoorEventQuery> command = qCreateCommand<IfDoorEventQuery>(services.app());
    if (!command)
        return {};
    QDoorEventQueryReq *request = qCmdRequest<QDoorEventQuery>(command.get());
    // The other fields keep their defaults: any door, person, direction and,
    // unless given, any type and state.
    request->time2 = QDateTime::currentMSecsSinceEpoch();
    request->time1 = request->time2 - recentMs;
    if (type)
        request->type = *type;
    // Descending order makes the limit cut off the oldest events: of 300 matches with a limit of
    // 200, the newest 200 remain.
    request->desc = true;
    request->limit = limit;
    QIfHolder<IfObjectProxy> target = events;
    target->request(command.get());
    if (!QCmdDialog::runCommand(
            command.get(), owner, &services.appLog(), QStringLiteral("DEFAULT_MESSAGE")))
        return {};
    const QList<QDoorEvent> newestFirst = qCmdResponse<QDoorEventQuery>(command.get())->events;
    // Reversed so that a view appending the rows in turn ends with the newest at the bottom.
    return QList<QDoorEvent>(newestFirst.crbegin(), newestFirst.crend());
}

const QDoorEvent *notifiedEvent(IfMsgBase *message)
{
    if (!message || message->isCommand() || message->interfaceId() != IfDoorEventNotify::kId)
        return nullptr;
    // The cast relies on the checks above. The returned event lies inside the message's data, so
    // use or copy it while the message exists.
    const QDoorEventNotifyData *data = qMsgData<QDoorEventNotify>(static_cast<IfMsg *>(message));
    return data ? &data->event : nullptr;
}

bool findDoorEvents(const QConsoleServices &services, const QString &owner,
    QIfHolder<IfDeviceInfo> &device, QIfHolder<IfObjectProxy> &events)
{
    IfApp *app = &services.app();
    IfDeviceManager *devices = app->deviceManager();
    // The lookup writes through slot(), and the holder is tested as well, so true is returned only
    // with a device in it.
    if (owner.isEmpty() || !devices || !devices->device(owner, device.slot()) || !device)
        return false;
    if (IfObjectManager *objects = app->objectManager())
        events = objects->object<IfObjectProxy>(
            device->objectPath(QStringLiteral("object.doors.events")));
    return true;
}

} // namespace QDoorEventRows
