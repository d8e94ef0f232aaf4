/*
 * Ties the lifetime of the network manager and the command dispatcher to the points and stages of
 * the application object. The module owns both through unique pointers and lends the app raw ones,
 * so each teardown path clears the app's pointer before it frees the object. build must run before
 * start for the manager to run at all, and stop before teardown.
 */
#include "framework/frameworkappmodule.h"

#include "core/app.h"
#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "framework/networkcmddispatcher.h"
#include "framework/networkmanager.h"

namespace {

class QFrameworkAppModule final : public IfAppModule
{
public:
    void build(QApp &app, QAppPoint point) override
    {
        // Called for other points too; without this test each one would replace the manager.
        if (point != QAppPoint::LogReady)
            return;
        m_networkManager = std::make_unique<QNetworkManager>(&app);
        app.setNetworkManager(m_networkManager.get(), m_networkManager.get());
    }

    void teardown(QApp &app, QAppPoint point) override
    {
        if (point != QAppPoint::LogReady)
            return;
        app.setNetworkManager(nullptr, nullptr);
        m_networkManager.reset();
    }

    void registerTypes(QApp &app) override
    {
        registerGeneralMessages(app.ioManager());
        registerCmdServerMessages(app.ioManager());
    }

    void start(QApp &app, QAppStage stage) override
    {
        if (stage != QAppStage::PluginsRunning)
            return;
        // Restarting after stop makes a new dispatcher, while the manager object is kept until
        // teardown.
        m_cmdDispatcher = std::make_unique<QNetworkCmdDispatcher>(&app);
        app.setCmdDispatcher(m_cmdDispatcher.get());
        if (m_networkManager)
            m_networkManager->start();
    }

    void stop(QApp &app, QAppStage stage) override
    {
        if (stage != QAppStage::PluginsRunning)
            return;
        // Stopped first: the network thread may use the dispatcher's plug-in until it ends.
        if (m_networkManager)
            m_networkManager->stop();
        app.setCmdDispatcher(nullptr);
        m_cmdDispatcher.reset();
    }

    void load(QApp &) override
    {
        // Loading and saving touch the plug-ins' connections alone; the thread keeps running
        // between log-ins.
        if (m_networkManager)
            m_networkManager->connectPlugins();
    }

    void save(QApp &) override
    {
        if (m_networkManager)
            m_networkManager->disconnectPlugins();
    }

private:
    // Declared so that the dispatcher goes before the manager.
    std::unique_ptr<QNetworkManager> m_networkManager;
    std::unique_ptr<QNetworkCmdDispatcher> m_cmdDispatcher;
};

} // namespace

QAppModuleFactory qFrameworkAppModule()
{
    return [] { return std::make_unique<QFrameworkAppModule>(); };
}
