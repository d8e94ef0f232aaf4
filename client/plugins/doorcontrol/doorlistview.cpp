/*
 * Shows the doors of one device as table rows with their mode and states, and lets the user view,
 * drag or assign the camera or layout of a door. The constructor finds the device and subscribes
 * rebuild to it; rebuild makes the rows and subscribes to each door's notifications. The channel
 * number ties everything together: it is the key of m_doors and m_rows, is stored in the row and
 * is passed along with the door notifications, so onDoorChanged can update a single row. With
 * configOnly set, assigning a camera or layout still works, while showing, dragging and the door's
 * own action menu are off.
 */
#include "client/plugins/doorcontrol/doorlistview.h"

#include "client/plugins/doorcontrol/dooreventrows.h"
#include "client/plugins/doorcontrol/doorlayoutdialog.h"
#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/contextdata.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kDoor = QStringLiteral("door");

} // namespace

QDoorListView::QDoorListView(const QString &owner, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
{
    setObjectName(QStringLiteral("QDoorListView"));
    resize(860, 717);
    setWindowTitle(tr("Door list"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setRootIsDecorated(false);
    m_tree->setHeaderLabels(
        {tr("Door name"), tr("Mode"), tr("Alarm state"), tr("Physical state"), tr("Last access")});
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
        &QDoorListView::contextMenuRequested);
    connect(m_tree, &QTreeWidget::itemPressed, this, &QDoorListView::onItemPressed);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &QDoorListView::onItemDoubleClicked);

    // The view keeps no settings.
    delete localSettings;
    delete globalSettings;
    m_configOnly = context.value(QStringLiteral("configOnly"), false).toBool();
    // Two separate groups of subscriptions: rebuild drops those of the doors each time it remakes
    // the rows, while the one on the device has to survive that.
    m_deviceCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_doorCallbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    IfApp *app = &services.app();
    IfDeviceManager *devices = app->deviceManager();
    // Without a device the table stays empty, and so does m_doors, which makes the row handlers do
    // nothing.
    if (owner.isEmpty() || !devices || !devices->device(owner, m_device.slot()) || !m_device)
        return;
    // Subscribing before the first build means a change of the device in between is not missed.
    m_deviceCallbacks->connect(m_device->notifier(), this, &QDoorListView::rebuild);
    rebuild();
}

// Ends the subscriptions while the tree and the door maps still exist, before the members are
// destroyed.
QDoorListView::~QDoorListView()
{
    m_deviceCallbacks.reset();
    m_doorCallbacks.reset();
}

// Gray needs alarm 10 together with a physical state other than 23. So 10 with 21 is gray, 10 with
// 23 is red, and an unexpected alarm value such as 0 is red too.
QString QDoorListView::alarmIcon(int alarm, int physical)
{
    return alarm != 10 || physical == 23 ? QStringLiteral("bell_red") : QStringLiteral("bell_gray");
}

// The alarm state outranks the physical one: alarm 11 with physical 21 gives the red door, and the
// green one appears only when alarm is neither 11 nor 12.
QString QDoorListView::physicalIcon(int alarm, int physical)
{
    if (alarm == 11)
        return QStringLiteral("door_red");
    if (alarm == 12)
        return QStringLiteral("door_yellow");
    return physical == 21 ? QStringLiteral("door_green") : QStringLiteral("door_gray");
}

// Values 44 to 47 have a text in columnText but share the gray key with unknown values.
QString QDoorListView::accessIcon(int access)
{
    switch (access) {
    case 43:
        return QStringLiteral("key_red");
    case 42:
        return QStringLiteral("key_yellow");
    case 40:
    case 41:
        return QStringLiteral("key_green");
    default:
        return QStringLiteral("key_gray");
    }
}

QString QDoorListView::columnText(IfDoor *door, int column) const
{
    // The text functions are called only for values within their range. Anything else, such as an
    // alarm state of 0, leaves the cell blank.
    auto ranged = [](int value, int low, int high, QString (*text)(int)) {
        return value >= low && value <= high ? text(value) : QString();
    };
    switch (column) {
    case NameColumn:
        return door->name();
    case ModeColumn:
        return ranged(door->mode(), 0, 7, &doorModeText);
    case AlarmColumn:
        return ranged(door->alarmState(), 10, 12, &doorAlarmText);
    case PhysicalColumn:
        return ranged(door->physicalState(), 20, 23, &doorPhysicalStateText);
    case AccessColumn:
        return ranged(door->accessState(), 40, 47, &doorAccessEventText);
    default:
        return QString();
    }
}

// Sets all three icons together, because the alarm and the physical icon each depend on both
// states: a change of one can alter the other column's icon.
void QDoorListView::setIcons(QTreeWidgetItem *item, IfDoor *door)
{
    IconManagerInterface *icons = &m_services.icons();
    const int alarm = door->alarmState();
    const int physical = door->physicalState();
    item->setIcon(AlarmColumn, icons->icon(alarmIcon(alarm, physical)));
    item->setIcon(PhysicalColumn, icons->icon(physicalIcon(alarm, physical)));
    item->setIcon(AccessColumn, icons->icon(accessIcon(door->accessState())));
}

void QDoorListView::rebuild()
{
    if (!m_device)
        return;
    const QBitArray mask = m_device->mask(kDoor, 3, -1);
    // m_shown lets the first call through even when the mask is empty and thus equal to the
    // initial m_mask.
    if (m_shown && mask == m_mask)
        return; // renames and states reach the rows through the door objects
    m_shown = true;
    m_mask = mask;
    // The order matters: subscriptions go first so that no handler meets half-cleared maps, and
    // m_rows is emptied before the tree deletes the items its raw pointers refer to.
    m_doorCallbacks->clear();
    m_doors.clear();
    m_rows.clear();
    m_tree->clear();
    IfObjectManager *objects = m_services.app().objectManager();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < mask.size(); ++i) {
        // Clear bits are skipped, so row and channel numbers can differ: with bits 0, 2 and 3 set,
        // the second row is channel 2. Handlers must use the stored channel number, not the row's
        // position.
        if (!mask.testBit(i))
            continue;
        const QString path = m_device->channelPath(kDoor, i, -1);
        QIfHolder<IfDoor> door = objects ? objects->object<IfDoor>(path) : QIfHolder<IfDoor>();
        if (!door)
            continue;
        // The channel number i is bound to each subscription and tells the handler which door has
        // changed.
        m_doorCallbacks->connect(door->configNotify(), this, &QDoorListView::onNameChanged, i);
        m_doorCallbacks->connect(door->modeNotify(), this, &QDoorListView::onModeChanged, i);
        m_doorCallbacks->connect(door->alarmNotify(), this, &QDoorListView::onAlarmChanged, i);
        m_doorCallbacks->connect(
            door->physicalNotify(), this, &QDoorListView::onPhysicalChanged, i);
        m_doorCallbacks->connect(door->accessNotify(), this, &QDoorListView::onAccessChanged, i);
        auto *item = new QTreeWidgetItem;
        for (int column = NameColumn; column <= AccessColumn; ++column)
            item->setText(column, columnText(door.get(), column));
        // The path serves dragging and the door's action menu; the channel number beside it finds
        // the door in m_doors.
        item->setData(NameColumn, Qt::UserRole, path);
        item->setData(NameColumn, Qt::UserRole + 1, i);
        setIcons(item, door.get());
        items.append(item);
        m_doors.insert(i, door);
        m_rows.insert(i, item);
    }
    m_tree->addTopLevelItems(items);
    for (int column = NameColumn; column <= AccessColumn; ++column) {
        m_tree->resizeColumnToContents(column);
        // The 16 extra pixels match those onDoorChanged passes to widenColumn, so an unchanged
        // text does not make the column jump.
        m_tree->setColumnWidth(column, m_tree->columnWidth(column) + 16);
    }
}

void QDoorListView::onDoorChanged(int column, int index)
{
    // value() gives null for a channel without a row or door, and such a notification is ignored.
    QTreeWidgetItem *item = m_rows.value(index);
    IfDoor *door = m_doors.value(index).get();
    if (!item || !door)
        return;
    item->setText(column, columnText(door, column));
    setIcons(item, door);
    QDoorEventRows::widenColumn(m_tree, item, column, 16);
}

void QDoorListView::onItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (m_configOnly || !item)
        return;
    IfDoor *door = m_doors.value(item->data(NameColumn, Qt::UserRole + 1).toInt()).get();
    if (door)
        showObject(door->layout());
}

// The view's own window comes from its context, with the current window as fallback. An empty
// object changes nothing, so removing a door's layout leaves the window showing what it did.
void QDoorListView::showObject(const QString &object)
{
    if (m_configOnly || object.isEmpty())
        return;
    WindowManagerInterface *windows = &m_services.windows();
    QString window = QContextData(m_context).window();
    if (window.isEmpty())
        window = windows->currentWindow();
    if (WindowStateInterface *state = windows->windowState(window))
        state->setView(object);
}

void QDoorListView::onItemPressed(QTreeWidgetItem *item, int)
{
    // mouseButtons() is compared as a whole set, so a press of the left button while another one
    // is held does not start a drag.
    if (m_configOnly || !item || QApplication::mouseButtons() != Qt::LeftButton)
        return;
    AdminManagerInterface *admin = &m_services.admin();
    if (!admin->isLoggedIn())
        return;
    const QString path = item->data(NameColumn, Qt::UserRole).toString();
    auto *mime = new QMimeData;
    mime->setText(path);
    execChannelDrag(this, m_services, mime);
}

void QDoorListView::contextMenuRequested(const QPoint &pos)
{
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    if (!item)
        return;
    // Number, door and layout are read before the menu opens. Its event loop may run rebuild,
    // which deletes the items, so item must not be used after execMenu.
    const int index = item->data(NameColumn, Qt::UserRole + 1).toInt();
    QIfHolder<IfDoor> door = m_doors.value(index);
    if (!door)
        return;
    const QString layout = door->layout();
    QMenu menu;
    QAction *setCamera = menu.addAction(tr("Set camera"));
    QAction *setLayout = menu.addAction(tr("Set layout"));
    QAction *remove = nullptr;
    if (!layout.isEmpty())
        remove = menu.addAction(
            layout.startsWith(QLatin1String("video.")) ? tr("Remove camera") : tr("Remove layout"));
    menu.addSeparator();
    // Must outlive execMenu, because the menu displays the submenu belonging to this action.
    std::unique_ptr<QAction> doorAction;
    if (!m_configOnly) {
        doorAction.reset(m_services.actionManager().createAction(
            this, item->data(NameColumn, Qt::UserRole).toString(), m_context));
        if (doorAction && doorAction->menu())
            menu.addMenu(doorAction->menu());
    }
    QAction *chosen = QPopupRunner::execMenu(&menu, m_tree->viewport()->mapToGlobal(pos));
    // Past this point chosen is not null, so it cannot match a remove action that was never added.
    // A choice from the door's own submenu matches none of the three and needs nothing more here.
    if (!chosen)
        return;
    if (chosen == setCamera || chosen == setLayout) {
        // The present layout is preselected in the picker, and 1 asks for its camera mode.
        QDoorLayoutDialog dialog(m_services, layout, chosen == setCamera ? 1 : 0, this);
        if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted)
            setDoorLayout(index, dialog.selectedObject());
    } else if (chosen == remove) {
        setDoorLayout(index, QString());
    }
}

// Looks the door up again by number, as the rows may have been rebuilt while a menu or dialog was
// open. An empty object removes the assignment.
bool QDoorListView::setDoorLayout(int index, const QString &object)
{
    QIfHolder<IfDoor> door = m_doors.value(index);
    if (!door)
        return false;
    QIfHolder<IfDoorSetLayout> command = qCreateCommand<IfDoorSetLayout>(m_services.app());
    if (!command)
        return false;
    QDoorSetLayoutReq *request = qCmdRequest<QDoorSetLayout>(command.get());
    request->index = index;
    request->layout.layout = object;
    GridLayoutManagerInterface *grid = m_services.shell().gridLayoutManager();
    // A layout also sends its group, text and cameras along, while a single camera is described by
    // its object alone.
    if (grid && object.startsWith(QLatin1String("layout."))) {
        request->layout.parentGroup = grid->parent(object);
        request->layout.layoutText = grid->text(object);
        // Views are appended for every area, blank ones included, so the position in the list
        // equals the area number: four areas with cameras in 0 and 2 give four entries.
        if (GridLayoutSettingsInterface *cells = grid->settings(object))
            for (int i = 0; i < cells->areaCount(); ++i)
                request->layout.cameras.append(cells->view(i));
    }
    door->request(command.get());
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE")))
        return false;
    // Reached only after the command has succeeded, so a failed assignment leaves the window's
    // view alone. The row needs no update, as no column shows the layout.
    showObject(object);
    return true;
}
