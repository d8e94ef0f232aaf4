#pragma once

// A started core (the framework's and the media layer's modules, and the core
// plug-ins the test adds before the start) on temporary folders, and a test
// shell that answers it and runs its GUI-thread tasks: for the shared widgets
// that send commands through the shell's core, without the console's windows.
// The core stops before the folders go.

#include "core/app.h"
#include "core/taskscheduler2.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/shell/fakeshell.h"

#include <functional>
#include <memory>

namespace tolmarc::test {

class CoreShell
{
public:
    // addPlugins: adds core plug-ins (QCorePluginManager::addPlugin) before
    // the core starts.
    explicit CoreShell(const std::function<void(QApp &)> &addPlugins = {})
        : m_folders({qFrameworkAppModule(), qMediaAppModule()})
        , m_app(m_folders.make())
    {
        if (addPlugins)
            addPlugins(*m_app);
        m_app->initApplication();
        shell.appObject = m_app.get();
        shell.schedulerService = &m_guiThread;
    }
    ~CoreShell() { m_app->exitApplication(); }
    CoreShell(const CoreShell &) = delete;
    CoreShell &operator=(const CoreShell &) = delete;

    QApp &app() const { return *m_app; }

    FakeShell shell;

private:
    QCoreTaskScheduler2 m_guiThread;
    AppFixture m_folders;
    std::unique_ptr<QApp> m_app;
};

} // namespace tolmarc::test
