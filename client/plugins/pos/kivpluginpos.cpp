#include "client/plugins/pos/kivpluginpos.h"

#include "client/plugins/pos/posconfigview.h"
#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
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
    if (ViewManagerInterface *views = shell->viewManager()) {
        views->addCategory(QStringLiteral("Pos"), tr("POS"), QString()); // false when it exists
        auto *factory = new QPosConfigViewFactory(shell, m_videoLayerConfig.get());
        m_viewRegistered = views->registerView(QStringLiteral("PosConfigView"),
            QStringLiteral("Pos"), tr("POS configuration"), QString(), factory);
        if (m_viewRegistered)
            m_viewFactory = factory;
        else
            delete factory;
    }
    return true;
}

void QKivPluginPos::unregister()
{
    ViewManagerInterface *views = shell() ? shell()->viewManager() : nullptr;
    if (views && m_viewRegistered && views->unregisterView(QStringLiteral("PosConfigView")))
        delete m_viewFactory;
    m_viewFactory = nullptr;
    m_viewRegistered = false;
}
