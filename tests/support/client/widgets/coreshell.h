#pragma once

// A started core (the framework's and the media layer's modules, and the core
// plug-ins the test adds before the start) on temporary folders, and a test
// shell with every console service over it that runs the core's GUI-thread
// tasks (servicesshell.h): for the shared widgets that send commands through
// the shell's core or take the console services bundle, without the
// console's windows. The shell goes, then the core stops, then the folders
// go.

#include "core/app.h"
#include "core/taskscheduler2.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/widgets/servicesshell.h"

#include <functional>
#include <memory>
#include <optional>

namespace tolmarc::test {

class CoreShell
{
public:
    // addPlugins: adds core plug-ins (QCorePluginManager::addPlugin) before
    // the core starts.
    explicit CoreShell(const std::function<void(QApp &)> &addPlugins = {})
        : m_folders({qFrameworkAppModule(), qMediaAppModule()})
        , m_app(started(m_folders, addPlugins))
        , shell(m_shell.emplace(m_app.get(), &m_guiThread))
    { }
    ~CoreShell()
    {
        m_shell.reset();
        m_app->exitApplication();
    }
    CoreShell(const CoreShell &) = delete;
    CoreShell &operator=(const CoreShell &) = delete;

    QApp &app() const { return *m_app; }
    const QConsoleServices &services() { return shell.services(); }

private:
    static std::unique_ptr<QApp> started(
        AppFixture &folders, const std::function<void(QApp &)> &addPlugins)
    {
        std::unique_ptr<QApp> app = folders.make();
        if (addPlugins)
            addPlugins(*app);
        app->initApplication();
        return app;
    }

    QCoreTaskScheduler2 m_guiThread;
    AppFixture m_folders;
    std::unique_ptr<QApp> m_app;
    std::optional<ServicesShell> m_shell;

public:
    ServicesShell &shell;
};

} // namespace tolmarc::test
