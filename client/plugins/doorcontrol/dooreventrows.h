#pragma once

// What the door event views share: the row of one door event (time, door,
// direction, type, state, card, user), the person controller of the persons
// plug-in, and showing a door's layout in the archive page of the window
// after the view's own.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class KivInterface;
class PersonControllerInterface;
class PersonViewInterface;
class QLayout;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
struct IfDeviceInfo;
struct IfMsgBase;
struct QDoorEvent;
struct QPersonInfo;

namespace QDoorEventRows {

enum Column {
    TimeColumn,
    DoorColumn,
    DirectionColumn,
    TypeColumn,
    StateColumn,
    CardColumn,
    UserColumn,
    ColumnCount
};

// The persons plug-in object ("Persons"), or null when it is not loaded.
QObject *personsPlugin(const QConsoleServices &services);
// Its controller, or null.
PersonControllerInterface *personController(QObject *plugin);
// The cached record with its picture, which the cache may hold apart.
QPersonInfo personWithImage(PersonControllerInterface *persons, qint64 dbId);

// The person panel of a door event view: the view "PersonView" made for the
// owner with the context, at most 150 pixels high, added to the layout,
// empty and hidden; view is its person view (null when it is none). Null
// when no such view is registered.
QWidget *addPersonPanel(const QConsoleServices &services, const QHash<QString, QVariant> &context,
    QWidget *owner, QLayout *layout, PersonViewInterface **view);

// Shows the person of the user in the person panel when the controller
// knows the user (the view, when there is one, gets the record with its
// picture); otherwise hides the panel a moment later. Nothing without a
// panel.
void showPersonOf(
    PersonControllerInterface *persons, qint64 userId, QWidget *panel, PersonViewInterface *view);

// A new row of the event; the door's name comes from the device description,
// the user's from the controller when it knows the event's user.
QTreeWidgetItem *makeRow(
    const QDoorEvent &event, IfDeviceInfo *device, PersonControllerInterface *persons);

// Widens the column to the row's text (and icon) plus extra pixels when the
// text does not fit; the other rows are not measured again.
void widenColumn(QTreeWidget *tree, QTreeWidgetItem *item, int column, int extra);

// Shows the layout on the window after the context's (or the current) one,
// on its page "UserDoorArchView" or else "ArchView"; nothing with fewer than
// two windows or an empty layout.
void showLayoutInArchive(const QConsoleServices &services, const QHash<QString, QVariant> &context,
    const QString &layout);

// The events of the last recentMs milliseconds from the event object, the
// newest limit of them (of the type when one is given), oldest first; read
// through the command dialog, which shows a failure. Empty when the object
// is not attached or the query fails.
QList<QDoorEvent> recentEvents(const QConsoleServices &services, QWidget *owner,
    const QIfHolder<IfObjectProxy> &events, qint64 recentMs, int limit,
    std::optional<qint32> type = std::nullopt);
// The event a door event notification carries; null for any other message.
const QDoorEvent *notifiedEvent(IfMsgBase *message);
// The owner's device description and its door event object
// ("object.doors.events"); false, with nothing found, without the owner's
// device (the event object may be missing while the device is there).
bool findDoorEvents(const QConsoleServices &services, const QString &owner,
    QIfHolder<IfDeviceInfo> &device, QIfHolder<IfObjectProxy> &events);

} // namespace QDoorEventRows
