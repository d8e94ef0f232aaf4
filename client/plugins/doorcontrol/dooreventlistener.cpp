/*
 * Mirrors the server's doors as local observer objects and keeps them current. getDoorList starts
 * a request, onDoorListDone rebuilds the table from the reply, and door events then update single
 * entries through their setters. A non-null m_listCommand marks a request in flight, and m_doors
 * and m_names are filled and emptied together. Commands executed on a door object come back
 * through forwardMode and forwardLayout.
 */
#include "client/plugins/doorcontrol/dooreventlistener.h"

#include "client/plugins/doorcontrol/doorserviceobserver.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/iobinary.h"
#include "framework/msg.h"
#include "messages/door_messages/doormessages.h"

#include <QBitArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kListenerDoor = QStringLiteral("door");

} // namespace

QDoorEventListener::QDoorEventListener(
    const QConsoleServices &services, const QString &owner, QObject *parent, int doorListTimeoutMs)
    : QObject(parent)
    , m_services(services)
{
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // List completions have their own callback object, so clearing it after each request leaves
    // the event subscription in m_callbacks untouched.
    m_listCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_listTimer.setSingleShot(true);
    m_listTimer.setInterval(doorListTimeoutMs);
    connect(&m_listTimer, &QTimer::timeout, this, [this] {
        // Cancelling completes the command; the completion ends the reload.
        if (m_listCommand)
            m_listCommand->cancel();
    });
    IfApp *app = &services.app();
    // Each early return up to the manager check leaves m_manager null, and getDoorList then does
    // nothing.
    if (owner.isEmpty() || !app->deviceManager() || !app->objectManager())
        return;
    if (!app->deviceManager()->device(owner, m_device.slot()) || !m_device)
        return;
    IfObjectManager *objects = app->objectManager();
    m_events = objects->object<IfObjectProxy>(
        m_device->objectPath(QStringLiteral("object.doors.events")));
    if (m_events)
        m_callbacks->connect(m_events->messageNotify(), this, &QDoorEventListener::onDoorMessage);
    m_manager = objects->object<IfObjectProxy>(
        m_device->objectPath(QStringLiteral("object.doors.manager")));
    if (!m_manager)
        return;
    m_deviceCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_deviceCallbacks->connect(m_device->notifier(), this, &QDoorEventListener::onDeviceChanged);
    getDoorList();
    // The interface is not a QObject by type, so the signal is bound by name at run time; renaming
    // getDoorList would still compile but lose the reload. The slot drops the bool and asks
    // isConnected itself.
    if (auto *connection = dynamic_cast<QObject *>(&services.connection()))
        connect(connection, SIGNAL(connectionStateChanged(bool)), this, SLOT(getDoorList()));
}

QDoorEventListener::~QDoorEventListener()
{
    m_listTimer.stop();
    m_deviceCallbacks.reset();
    // The callbacks go before the cancel, because cancelling completes the command and would
    // otherwise run onDoorListDone during destruction.
    m_listCallbacks.reset();
    if (QIfHolder<IfDoorGetList> pending = std::exchange(m_listCommand, {}))
        pending->cancel();
    clearDoors();
    m_callbacks.reset();
}

bool QDoorEventListener::isLayoutName(const QString &name)
{
    // Every section needs at least one character: "layout.door_1" passes, while "", "layout..a"
    // and "a-b" fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    return pattern.match(name).hasMatch();
}

QList<int> QDoorEventListener::doors() const
{
    // QHash returns its keys in no particular order.
    QList<int> indexes = m_doors.keys();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void QDoorEventListener::getDoorList()
{
    if (!m_manager)
        return;
    ConnectionManagerInterface *connection = &m_services.connection();
    if (!connection->isConnected() || !m_manager->isAttached()) {
        // No stale door may answer for a server that is gone.
        m_reloadAgain = false;
        m_listTimer.stop();
        // Dropping the callbacks first means the cancelled request never reaches onDoorListDone,
        // so doorListLoaded is not emitted for a lost connection.
        m_listCallbacks->clear();
        if (QIfHolder<IfDoorGetList> pending = std::exchange(m_listCommand, {}))
            pending->cancel();
        clearDoors();
        return;
    }
    // A flag and not a counter: three calls during one request still lead to a single further
    // reload.
    if (m_listCommand) {
        m_reloadAgain = true;
        return;
    }
    clearDoors();
    QIfHolder<IfDoorGetList> command = qCreateCommand<IfDoorGetList>(m_services.app());
    if (!command)
        return;
    // The command is stored, connected and timed before it is sent, so that even an immediate
    // completion finds it and stops the timer.
    m_listCommand = command;
    m_listCallbacks->connect(command->notify(), this, &QDoorEventListener::onDoorListDone);
    m_listTimer.start();
    QIfHolder<IfObjectProxy> manager = m_manager;
    manager->request(command.get());
}

// Runs for success, failure and the time-out's cancel alike. The member is emptied first;
// otherwise the getDoorList call below would see a request in flight and only set m_reloadAgain
// again.
void QDoorEventListener::onDoorListDone()
{
    QIfHolder<IfDoorGetList> command = std::exchange(m_listCommand, {});
    m_listCallbacks->clear();
    m_listTimer.stop();
    if (!command)
        return;
    const bool ok = command->isSucceeded();
    if (ok && !m_reloadAgain) {
        for (const QDoorInfo &door : qCmdResponse<QDoorGetList>(command.get())->doors) {
            // A negative index has no bit in the channel mask. For a repeated index the first
            // record wins, since a second insert would lose the pointer to the first observer.
            if (door.index < 0 || m_doors.contains(door.index))
                continue;
            QDoorServiceObserver *service = createDoorService(door.index);
            service->setMode(door.mode);
            service->setAlarmState(door.alarmState);
            service->setPhysicalState(door.physicalState);
            service->setName(door.name);
            service->setSupportedActions(door.supportedActions);
            m_doors.insert(door.index, service);
            m_names.insert(door.index, door.name);
            // Must follow the insert, because applyDoorLayout looks the door up in m_doors to
            // store the layout name.
            applyDoorLayout(door.index, door.layout);
        }
        publishDoors();
    }
    if (m_reloadAgain) {
        // The list asked for meanwhile replaces this one.
        m_reloadAgain = false;
        getDoorList();
        return;
    }
    emit doorListLoaded(ok);
}

void QDoorEventListener::publishDoors()
{
    if (!m_device)
        return;
    // The mask grows to the highest index plus one, whatever order the hash gives. Doors 2 and 5
    // end in a size of 6 with bits 2 and 5 set and the others clear.
    QBitArray mask;
    for (auto it = m_doors.cbegin(); it != m_doors.cend(); ++it) {
        if (mask.size() < it.key() + 1)
            mask.resize(it.key() + 1);
        mask.setBit(it.key());
    }
    m_device->setMask(kListenerDoor, mask, 3, -1);
    m_device->setGroupTitle(kListenerDoor, tr("Doors"));
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        m_device->setChannelName(kListenerDoor, it.key(), it.value());
}

void QDoorEventListener::onDeviceChanged(IfUnknownObject *, int flags)
{
    if (!(flags & 0x10) || m_doors.isEmpty() || !m_device)
        return;
    const QBitArray shown = m_device->mask(kListenerDoor, 3, -1);
    // Publishes only when a door is missing from the mask, so a notice caused by publishDoors
    // itself, with all bits in place, does not publish again.
    for (auto it = m_doors.cbegin(); it != m_doors.cend(); ++it)
        if (it.key() >= shown.size() || !shown.testBit(it.key())) {
            publishDoors();
            return;
        }
}

void QDoorEventListener::clearDoors()
{
    // Read before the table is emptied. Bits still on the device count as well, so channels left
    // there are removed even when this listener holds no door.
    const bool published
        = !m_doors.isEmpty() || (m_device && m_device->mask(kListenerDoor, 3, -1).count(true) > 0);
    for (QDoorServiceObserver *service : std::as_const(m_doors)) {
        service->detach();
        delete service;
    }
    // The tables are emptied before the mask is set, so a device notice arising from setMask finds
    // no doors and puts nothing back.
    m_doors.clear();
    m_names.clear();
    if (published && m_device)
        m_device->setMask(kListenerDoor, QBitArray(), 3, -1);
}

QDoorServiceObserver *QDoorEventListener::createDoorService(int index)
{
    auto *service = new QDoorServiceObserver(&m_services.taskScheduler(), m_device->id(), index);
    const QObjectProxyAccessRule rule
        = QObjectProxyAccessRule::right(service->name(), kListenerDoor, -1);
    // Both handlers are added before the object is attached to its path, so a command cannot reach
    // a door that does not yet forward it.
    service->addHandler(this, &QDoorEventListener::forwardMode, rule);
    service->addHandler(this, &QDoorEventListener::forwardLayout, rule);
    service->attachPath(
        m_services.app().objectManager(), m_device->channelPath(kListenerDoor, index, -1));
    return service;
}

void QDoorEventListener::forwardMode(int, IfDoorSetMode *command)
{
    if (m_manager)
        m_manager->request(command);
    else
        command->finish(QCmdResult::NoDestination);
}

void QDoorEventListener::forwardLayout(int, IfDoorSetLayout *command)
{
    if (m_manager)
        m_manager->request(command);
    else
        command->finish(QCmdResult::NoDestination);
}

void QDoorEventListener::applyDoorLayout(int index, const QDoorLayout &layout)
{
    GridLayoutManagerInterface *grid = m_services.shell().gridLayoutManager();
    const QString &name = layout.layout;
    if (grid && name.startsWith(QLatin1String("layout.")) && !grid->contains(name)) {
        // "layout.lobby.main" splits into type "layout.lobby" and own name "main". "layout.lobby"
        // leaves the own name empty, which isLayoutName refuses. A layout the grid already
        // contains is left as it is.
        const QString type = name.section(QLatin1Char('.'), 0, 1);
        const QString own = name.section(QLatin1Char('.'), 2);
        // A name from the server that the object paths cannot carry is kept
        // on the door but never becomes a layout.
        if (isLayoutName(type) && isLayoutName(own)
            && !grid->addLayout(own, type, layout.layoutText, kLayoutTime, layout.parentGroup)
                    .isEmpty()) {
            if (GridLayoutSettingsInterface *cells = grid->settings(name)) {
                // The smaller count keeps both indexes in range: 4 areas and 6 cameras fill four
                // cells, 4 areas and 2 cameras only the first two.
                const int count = qMin(cells->areaCount(), layout.cameras.size());
                for (int i = 0; i < count; ++i)
                    cells->setView(i, layout.cameras.at(i));
            }
        }
    }
    if (QDoorServiceObserver *service = m_doors.value(index))
        service->setLayout(name);
}

void QDoorEventListener::onDoorMessage(IfMsgBase *message, int)
{
    // The interface id is checked before the cast, which relies on it.
    if (!message || message->isCommand() || message->interfaceId() != IfDoorEventNotify::kId)
        return;
    if (const QDoorEventNotifyData *data
        = qMsgData<QDoorEventNotify>(static_cast<IfMsg *>(message)))
        onDoorEventNotify(data->event);
}

void QDoorEventListener::onDoorEventNotify(const QDoorEvent &event)
{
    // While a list is loading the table is empty, so an event arriving then requests another
    // reload; the reply under way may be older than the event.
    if (m_doors.isEmpty() || event.state == kListChanged)
        getDoorList();
    QDoorServiceObserver *door = m_doors.value(event.doorNumber);
    if (!door)
        return;
    if (event.state == kLayoutChanged) {
        // The record travels as text with one character per byte. Latin-1 gives those bytes back,
        // whereas UTF-8 would turn values above 127 into two.
        const QByteArray bytes = event.data.toLatin1();
        QIoBinaryReader reader(bytes);
        QDoorLayout layout;
        // A failed read may leave the record half filled, so it is replaced by a default one.
        if (!qIoRead(reader, layout))
            layout = QDoorLayout();
        applyDoorLayout(event.doorNumber, layout);
        return;
    }
    switch (event.type) {
    case 0:
        if (event.state >= 0 && event.state <= 7)
            door->setMode(event.state);
        break;
    case 1:
        // State 31 reloads the list, which deletes the observer behind door; nothing after that
        // call may use the pointer.
        if (event.state == 30)
            door->setName(event.doorName);
        else if (event.state == 31)
            getDoorList();
        break;
    case 2:
        door->setAccessState(event.state);
        break;
    case 3:
        if (event.state >= 10 && event.state <= 12)
            door->setAlarmState(event.state);
        break;
    case 4:
        if (event.state >= 20 && event.state <= 23)
            door->setPhysicalState(event.state);
        break;
    default:
        break;
    }
}
