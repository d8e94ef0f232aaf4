/*
 * Keeps a scrolling column of access event panels up to date. The constructor builds the column,
 * resolves the device and its events object, loads the recent events and then subscribes to new
 * ones; both sources end in addEvent(). That method filters by type, makes room, looks up the
 * person and puts the new panel on top. If the device or the events object cannot be had,
 * construction stops early and the view stays empty.
 */
#include "client/plugins/doorcontrol/accesscontrolliveview.h"

#include "client/plugins/doorcontrol/accesscontrolitemview.h"
#include "client/plugins/doorcontrol/dooreventrows.h"
#include "client/shell/kivinterface.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "messages/door_messages/doormessages.h"

#include <QDateTime>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

QAccessControlLiveView::QAccessControlLiveView(const QString &device,
    const QConsoleServices &services, const QString &, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
{
    // The view keeps no settings.
    delete localSettings;
    // The constructor takes ownership of both settings objects, so the caller must not use them
    // afterwards.
    delete globalSettings;
    setObjectName(QStringLiteral("QAccessControlLiveView"));
    resize(269, 323);
    setWindowTitle(tr("Live Access Events"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setContentsMargins(3, 3, 3, 3);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidgetResizable(true);
    auto *contents = new QWidget(scroll);
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *column = new QVBoxLayout(contents);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setContentsMargins(0, 0, 0, 0);
    m_items = new QVBoxLayout;
    m_items->setObjectName(QStringLiteral("accessItemsLayout"));
    m_items->setSpacing(0);
    // The expanding spacer stays last because panels are inserted at index 0; it takes up the free
    // height and pushes them to the top.
    m_items->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addLayout(m_items);
    scroll->setWidget(contents);
    outer->addWidget(scroll);

    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    PluginManagerInterface *plugins = &services.pluginManager();
    if (QObject *persons = plugins->object(QStringLiteral("Persons")))
        if (qobject_cast<PersonsPluginInterface *>(persons))
            m_personsPlugin = persons;

    IfApp *app = &services.app();
    IfDeviceManager *devices = app->deviceManager();
    if (!devices || !devices->device(device, m_device.slot()) || !m_device)
        return;
    IfObjectManager *objects = app->objectManager();
    if (objects)
        m_events = objects->object<IfObjectProxy>(
            m_device->objectPath(QStringLiteral("object.doors.events")));
    if (!m_events)
        return;
    // The history goes in before the subscription, so panels for notified events land above the
    // loaded ones.
    loadRecentEvents();
    m_callbacks->connect(m_events->messageNotify(), this, &QAccessControlLiveView::onDoorMessage);
}

QAccessControlLiveView::~QAccessControlLiveView()
{
    // Ends the subscription before the other members go, so no notification reaches a view that is
    // partly destroyed.
    m_callbacks.reset();
}

void QAccessControlLiveView::loadRecentEvents()
{
    const QList<QDoorEvent> events = QDoorEventRows::recentEvents(
        m_services, this, m_events, kRecentMs, kMaxPanels, kAccessType);
    // Each call puts its panel on top, so the last event of the list ends up highest.
    for (const QDoorEvent &event : events)
        addEvent(event);
}

void QAccessControlLiveView::onDoorMessage(IfMsgBase *message, int)
{
    // A null result means the message holds no door event, and it is ignored.
    if (const QDoorEvent *event = QDoorEventRows::notifiedEvent(message))
        addEvent(*event);
}

void QAccessControlLiveView::addEvent(const QDoorEvent &event)
{
    if (event.type != kAccessType)
        return;
    // Makes room before adding: with 25 panels the first, oldest one is deleted, which also takes
    // it out of the layout.
    while (m_panels.size() >= kMaxPanels)
        delete m_panels.takeFirst();
    auto *plugin = qobject_cast<PersonsPluginInterface *>(m_personsPlugin.data());
    PersonControllerInterface *persons = plugin ? plugin->personController() : nullptr;
    if (!persons)
        return;
    QPersonInfo person = QDoorEventRows::personWithImage(persons, event.userId);
    // A dbId of 0 marks a person without a record; the event's card number then gives the panel
    // something to show and to query by.
    if (person.dbId == 0)
        person.cardId = event.cardNo;
    const QString door
        = m_device ? m_device->channelName(QStringLiteral("door"), event.doorNumber) : QString();
    // Becomes the panel's bold headline: a door named "Entrance" with the state "Granted" gives
    // "Entrance: Granted".
    person.exData = door + QStringLiteral(": ") + event.stateString;
    auto *panel = new QAccessControlItemView(
        m_services, m_device.get(), m_events.get(), event.time, person, m_context, this);
    // The layout and the list run in opposite orders. After events A and B the layout shows B
    // above A, while m_panels holds A, B, so takeFirst() removes the oldest.
    m_items->insertWidget(0, panel);
    m_panels.append(panel);
}
