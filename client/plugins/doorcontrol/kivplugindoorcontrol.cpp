#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"

#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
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
    if (ViewManagerInterface *views = shell->viewManager())
        views->addCategory(QStringLiteral("Door"), tr("Access Control"), QString()); // may exist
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
