/*
 * Hooks the door features into the shell: initialize creates the event listener, then registers
 * views, pages, the door action and the video layer, and finally connects the settings signals.
 * The base class must be initialized first, since the services used throughout come from it. Views
 * and actions are registered as factories, so their widgets are created later, on demand.
 */
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"

#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/doorcontrol/dooraction.h"
#include "client/plugins/doorcontrol/doorcontrolview.h"
#include "client/plugins/doorcontrol/dooreventbrowser.h"
#include "client/plugins/doorcontrol/dooreventlistener.h"
#include "client/plugins/doorcontrol/dooreventliveview.h"
#include "client/plugins/doorcontrol/doorlistview.h"
#include "client/plugins/doorcontrol/doorschedulerviews.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/actionmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/door_messages/doormessages.h"

// The base receives the message registration as a function pointer, together with the plug-in's
// name.
QKivPluginDoorControl::QKivPluginDoorControl(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("DoorControl", &registerDoorMessages, ownerName, parent)
{ }

QKivPluginDoorControl::~QKivPluginDoorControl() = default;

bool QKivPluginDoorControl::initialize(const QString &pluginPath, KivInterface *shell)
{
    // services() is dereferenced right after this, so a failed base must end the call here, before
    // anything is registered.
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    // A repeated initialize replaces the listener instead of running two; on the first call the
    // pointer is null and delete does nothing.
    delete m_listener;
    m_listener = new QDoorEventListener(services, ownerName(), this);
    ViewManagerInterface *views = &services.viewManager();
    views->addCategory(QStringLiteral("Door"), tr("Access Control"), QString()); // may exist
    // The ONVIF door control service's page, named by the server's object.
    qRegisterPage<QDoorControlView>(*views, shell, QStringLiteral("OnvifDoorControlView"));
    const QString door = QStringLiteral("Door");
    // The owner name is bound into the factory and becomes the view constructor's first argument;
    // the pages registered without it have constructors that start with the services.
    qRegisterView(*views, QStringLiteral("DoorLiveView"), door, tr("Live Door Control Events"),
        QStringLiteral("door"),
        new QGenericViewFactory1<QDoorEventLiveView, QString>(ownerName(), shell, 3));
    qRegisterView(*views, QStringLiteral("AccessControlLiveView"), door,
        tr("Live Access Control Events"), QStringLiteral("key"),
        new QGenericViewFactory1<QAccessControlLiveView, QString>(ownerName(), shell, 3));
    qRegisterView(*views, QStringLiteral("DoorBrowserView"), door, tr("Browse Door Control Events"),
        QStringLiteral("door"),
        new QGenericViewFactory1<QDoorEventBrowser, QString>(ownerName(), shell, 3));
    qRegisterView(*views, QStringLiteral("DoorListView"), door, tr("Door list"),
        QStringLiteral("door"),
        new QGenericViewFactory1<QDoorListView, QString>(ownerName(), shell, 3));
    qRegisterPage<QDoorSchedulerEventConfigView>(
        *views, shell, QStringLiteral("DoorSchedulerEventConfig"));
    qRegisterPage<QSchedulerDoorActionConfigView>(
        *views, shell, QStringLiteral("SchedulerDoorActionConfig"));
    auto *doorAction = new QGenericActionFactory<QDoorAction>(shell, 0);
    // A refused registration leaves the factory with this method, which therefore deletes it.
    if (!services.actionManager().registerAction(
            QStringLiteral("door"), QString(), QString(), QString(), doorAction))
        delete doorAction;
    // A shell without a video display factory gets no door panels; everything else still works.
    if (VideoDisplayFactoryInterface *displays = shell->videoDisplayFactory())
        displays->addLayerFactory(kLayerOrder, new QVideoLayerDoorsFactory(ownerName()));
    QConnectionManager *connection = &services.connection();
    // These connections are matched by text at run time, so renaming a signal or slot still
    // compiles but the connection then fails.
    connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
    connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    return true;
}

// Clearing the pointer makes a second call harmless, lets a later initialize start afresh and has
// listener() report null. If this is never called, the listener is deleted as the plug-in's child.
void QKivPluginDoorControl::unregister()
{
    delete m_listener;
    m_listener = nullptr;
}
