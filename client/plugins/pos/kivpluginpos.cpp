#include "client/plugins/pos/kivpluginpos.h"

#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videodisplayinterface.h"
#include "messages/pos_messages/posmessages.h"

QKivPluginPos::QKivPluginPos(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Pos", &registerPosMessages, ownerName, parent)
{ }

QKivPluginPos::~QKivPluginPos() = default;

bool QKivPluginPos::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    if (!shell || m_videoLayerConfig)
        return true;
    m_videoLayerConfig = std::make_unique<VideoLayerPosConfig>(shell);
    if (VideoDisplayFactoryInterface *displays = shell->videoDisplayFactory())
        displays->addLayerFactory(kLayerOrder, new QVideoLayerPosFactory(m_videoLayerConfig.get()));
    return true;
}
