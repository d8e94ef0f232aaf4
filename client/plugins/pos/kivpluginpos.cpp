/*
 * Connects the console's POS parts to the shell and withdraws its views again. initialize builds
 * one text configuration and hands the same object to the video layer factory and to the
 * configuration page, then registers the event views. Accepted event views are noted in
 * m_eventViews with their factories, while the page has its own pair of members. unregister works
 * from these records, so it leaves alone what the view manager refused.
 */
#include "client/plugins/pos/kivpluginpos.h"

#include "client/plugins/pos/posarchiveview.h"
#include "client/plugins/pos/posbrowserview.h"
#include "client/plugins/pos/posconfigview.h"
#include "client/plugins/pos/posliveview.h"
#include "client/plugins/pos/posmanagerview.h"
#include "client/plugins/pos/posschedulereventconfigview.h"
#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "messages/pos_messages/posmessages.h"

QKivPluginPos::QKivPluginPos(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Pos", &registerPosMessages, ownerName, parent)
{ }

QKivPluginPos::~QKivPluginPos() = default;

bool QKivPluginPos::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    // The configuration doubles as the mark that setup has run: a second call returns true here
    // and registers nothing twice. A missing shell also counts as success, with nothing set up.
    if (!shell || m_videoLayerConfig)
        return true;
    // Must exist before the two factories below, which receive the bare pointer while the plug-in
    // keeps the ownership.
    m_videoLayerConfig = std::make_unique<VideoLayerPosConfig>(shell);
    if (VideoDisplayFactoryInterface *displays = shell->videoDisplayFactory())
        displays->addLayerFactory(kLayerOrder, new QVideoLayerPosFactory(m_videoLayerConfig.get()));
    if (ViewManagerInterface *views = shell->viewManager()) {
        views->addCategory(QStringLiteral("Pos"), tr("POS"), QString()); // false when it exists
        auto *factory = new QPosConfigViewFactory(shell, m_videoLayerConfig.get());
        // The result decides what unregister later undoes: the factory pointer and the device page
        // are set only for an accepted view.
        m_viewRegistered = qRegisterView(*views, QStringLiteral("PosConfigView"),
            QStringLiteral("Pos"), tr("POS configuration"), QString(), factory);
        if (m_viewRegistered) {
            m_viewFactory = factory;
            // The POS text settings are local: a page of the console's own device.
            addClientDevicePage(
                QStringLiteral("PosConfigView"), tr("POS configuration"), QString());
        }
        // The views of the POS events, each given the server connection's
        // name for the pictures; panel tabs, offered in the toolbox, with the
        // window binding (flags 1, 2 and 8).
        const QString connection = ownerName();
        constexpr unsigned kEventViewFlags = 11;
        registerPosView(views, QStringLiteral("PosBrowserView"), tr("POS browser"),
            new QGenericViewFactory1<QPosBrowserView, QString>(connection, shell, kEventViewFlags));
        registerPosView(views, QLatin1String(QViewNames::kPosLiveView), tr("POS live events"),
            new QGenericViewFactory1<QPosLiveView, QString>(connection, shell, kEventViewFlags));
        registerPosView(views, QLatin1String(QViewNames::kPosArchiveView), tr("POS archive events"),
            new QGenericViewFactory1<QPosArchiveView, QString>(connection, shell, kEventViewFlags));
        // The terminals of a recorder, opened with its POS manager's path.
        registerPosView(views, QStringLiteral("PosManagerView"), QString(),
            new QGenericViewFactory<QPosManagerView>(shell, 0));
        // The POS trigger of a scheduler task, opened by the task editor.
        auto *trigger = new QGenericViewFactory<QPosSchedulerEventConfigView>(shell, 0);
        // Registered without a category or title, so registerPosView does not fit; the entry in
        // m_eventViews still lets unregister treat it like the others.
        if (qRegisterView(*views, QStringLiteral("PosSchedulerEventConfig"), trigger))
            m_eventViews.append({QStringLiteral("PosSchedulerEventConfig"), trigger});
    }
    return true;
}

void QKivPluginPos::registerPosView(ViewManagerInterface *views, const QString &name,
    const QString &title, ViewFactoryInterface *factory)
{
    if (qRegisterView(*views, name, QStringLiteral("Pos"), title, QString(), factory))
        m_eventViews.append({name, factory});
}

void QKivPluginPos::unregister()
{
    // No services when initialize did not succeed; nothing was registered then.
    const QConsoleServices *services = this->services();
    ViewManagerInterface *views = services ? &services->viewManager() : nullptr;
    // Emptying the list before the loop makes a repeated call find nothing to delete. A factory is
    // deleted only after the view manager has confirmed that the view is gone, since it owns the
    // factory until then.
    for (const auto &view : std::exchange(m_eventViews, {}))
        if (views && views->unregisterView(view.first))
            delete view.second;
    if (m_viewRegistered)
        removeClientDevicePage(QStringLiteral("PosConfigView"));
    // Without a view manager the factory is left alone, yet the members below are reset.
    if (views && m_viewRegistered && views->unregisterView(QStringLiteral("PosConfigView")))
        delete m_viewFactory;
    m_viewFactory = nullptr;
    m_viewRegistered = false;
}
