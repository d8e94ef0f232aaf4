/*
 * Shows door events as rows, newest at the bottom, starting with stored recent ones and continuing
 * with live notifications. Both sources pass through addEvent, which limits the row count, follows
 * the newest row and updates the person panel. Clicks and double clicks work only from the
 * user-role values kept in the row, so they need no copy of the event.
 */
#include "client/plugins/doorcontrol/dooreventliveview.h"

#include "client/plugins/doorcontrol/dooreventrows.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/personviewinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QDoorEventRows;

QDoorEventLiveView::QDoorEventLiveView(const QString &owner, const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
{
    setObjectName(QStringLiteral("QDoorEventLiveView"));
    resize(900, 900);
    setWindowTitle(tr("Door Live Events"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setRootIsDecorated(false);
    m_tree->header()->setDefaultSectionSize(120);
    m_tree->setHeaderLabels(
        {tr("Time"), tr("Door"), tr("Direction"), tr("Type"), tr("State"), tr("Card"), tr("User")});
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemClicked, this, &QDoorEventLiveView::onItemClicked);
    connect(
        m_tree, &QTreeWidget::itemDoubleClicked, this, &QDoorEventLiveView::onItemDoubleClicked);

    // The plugin and the panel are set up before any event is loaded, because addEvent uses both.
    m_personsPlugin = personsPlugin(services);
    m_personWidget = addPersonPanel(services, context, this, layout, &m_personView);
    // The view keeps no settings.
    delete localSettings;
    // The caller hands over both settings objects, so it must not use them after construction.
    delete globalSettings;

    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // Without the events object the view stays an empty table with no subscription.
    if (!findDoorEvents(services, owner, m_device, m_events) || !m_events)
        return;
    // Stored events are added before the subscription starts, so they stand above the live ones.
    loadRecentEvents();
    m_callbacks->connect(m_events->messageNotify(), this, &QDoorEventLiveView::onDoorMessage);
    if (m_personsPlugin)
        connect(m_personsPlugin, SIGNAL(personListChanged()), this, SLOT(onPersonListChanged()));
}

QDoorEventLiveView::~QDoorEventLiveView()
{
    // Ends the subscription while the other members still exist, so no message reaches a partly
    // destroyed view.
    m_callbacks.reset();
}

void QDoorEventLiveView::loadRecentEvents()
{
    // The query limit equals the row limit, so no stored event is fetched just to be dropped
    // again.
    const QList<QDoorEvent> events
        = QDoorEventRows::recentEvents(m_services, this, m_events, kRecentMs, kMaxRows);
    for (const QDoorEvent &event : events)
        addEvent(event);
}

void QDoorEventLiveView::onDoorMessage(IfMsgBase *message, int)
{
    if (const QDoorEvent *event = QDoorEventRows::notifiedEvent(message))
        addEvent(*event);
}

void QDoorEventLiveView::addEvent(const QDoorEvent &event)
{
    if (event.state >= 9999)
        return; // list and layout notifications
    // Room is made before the append, so the tree never exceeds kMaxRows; the oldest rows go
    // first.
    while (m_tree->topLevelItemCount() >= kMaxRows)
        delete m_tree->takeTopLevelItem(0);
    PersonControllerInterface *persons = personController(m_personsPlugin);
    // Taken after the trimming, so it cannot be a deleted row. In an empty tree the index is -1
    // and the result null.
    QTreeWidgetItem *above = m_tree->topLevelItem(m_tree->topLevelItemCount() - 1);
    QTreeWidgetItem *item = makeRow(event, m_device.get(), persons);
    m_tree->addTopLevelItem(item);
    const bool known = persons && event.userId > 0 && persons->containsPerson(event.userId);
    if (known && m_personView)
        m_personView->setPerson(personWithImage(persons, event.userId));
    QTreeWidgetItem *current = m_tree->currentItem();
    // Follows new events only while nothing or the last row is current. With ten rows and row 10
    // current, the selection moves to row 11; with row 4 current it stays. A held mouse button
    // also stops it, so a click or drag in progress is not disturbed.
    if (QApplication::mouseButtons() == Qt::NoButton && (!current || current == above)) {
        m_tree->setCurrentItem(item);
        // Hidden for an unknown user, so the previous person is not shown beside this event.
        if (m_personWidget)
            m_personWidget->setVisible(known);
        m_tree->scrollToBottom();
    }
    for (int column = 0; column < ColumnCount; ++column)
        widenColumn(m_tree, item, column, 16);
}

void QDoorEventLiveView::showPersonOf(qint64 userId)
{
    QDoorEventRows::showPersonOf(
        personController(m_personsPlugin), userId, m_personWidget, m_personView);
}

void QDoorEventLiveView::onItemClicked(QTreeWidgetItem *item, int)
{
    // A missing item gives 0, which like any value not above zero stands for no user in addEvent.
    showPersonOf(item ? item->data(UserColumn, Qt::UserRole).toLongLong() : 0);
}

void QDoorEventLiveView::onPersonListChanged()
{
    // Repeats the click on the current row, so the panel picks up changed person data.
    if (QTreeWidgetItem *current = m_tree->currentItem())
        onItemClicked(current, 0);
}

void QDoorEventLiveView::onItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item || !m_device)
        return;
    IfObjectManager *objects = m_services.app().objectManager();
    const int number = item->data(DoorColumn, Qt::UserRole).toInt();
    // A negative door number yields an empty holder, and the method then ends before it touches
    // the archive.
    QIfHolder<IfDoor> door = objects && number >= 0
        ? objects->object<IfDoor>(m_device->channelPath(QStringLiteral("door"), number, -1))
        : QIfHolder<IfDoor>();
    if (!door)
        return;
    showLayoutInArchive(m_services, m_context, door->layout());
    // The player is looked up after the layout is shown, then moved to the event's time; either
    // pointer may be null.
    ArchiveInterface *archive = m_services.shell().archive();
    if (ArchivePlayerInterface *player = archive ? archive->player(0) : nullptr)
        player->seek(item->data(TimeColumn, Qt::UserRole).toLongLong());
}
