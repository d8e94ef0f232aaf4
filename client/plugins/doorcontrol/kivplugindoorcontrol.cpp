#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"

#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/doorcontrol/doorcontrolview.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "messages/door_messages/doormessages.h"

QKivPluginDoorControl::QKivPluginDoorControl(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("DoorControl", &registerDoorMessages, ownerName, parent)
{ }

QKivPluginDoorControl::~QKivPluginDoorControl() = default;

bool QKivPluginDoorControl::initialize(const QString &pluginPath, KivInterface *shell)
{
    QKivBuiltinOwnerPlugin::initialize(pluginPath, shell);
    if (!shell)
        return true;
    if (ViewManagerInterface *views = shell->viewManager()) {
        views->addCategory(QStringLiteral("Door"), tr("Access Control"), QString()); // may exist
        // The ONVIF door control service's page, named by the server's object.
        auto *service = new QGenericViewFactory<QDoorControlView>(shell, 0);
        if (!views->registerView(
                QStringLiteral("OnvifDoorControlView"), QString(), QString(), QString(), service))
            delete service;
        auto *access
            = new QGenericViewFactory1<QAccessControlLiveView, QString>(ownerName(), shell, 0);
        if (!views->registerView(QStringLiteral("AccessControlLiveView"), QStringLiteral("Door"),
                tr("Live Access Control Events"), QStringLiteral("key"), access))
            delete access;
    }
    if (VideoDisplayFactoryInterface *displays = shell->videoDisplayFactory())
        displays->addLayerFactory(kLayerOrder, new QVideoLayerDoorsFactory(ownerName()));
    if (auto *connection = dynamic_cast<QObject *>(shell->connectionManager())) {
        connect(connection, SIGNAL(loadSettings()), this, SLOT(onLoadSettings()));
        connect(connection, SIGNAL(saveSettings()), this, SLOT(onSaveSettings()));
    }
    return true;
}

void QKivPluginDoorControl::unregister()
{
    delete m_listener;
    m_listener = nullptr;
}
