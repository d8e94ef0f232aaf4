#pragma once

// A started core (the framework's and the media layer's modules, no plug-ins)
// on temporary folders, and a test shell that answers it: for the shared
// widgets that send commands through the shell's core, without the console's
// windows. The core stops before the folders go.

#include "core/app.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/shell/fakeshell.h"

#include <memory>

namespace tolmarc::test {

class CoreShell
{
public:
    CoreShell()
        : m_folders({qFrameworkAppModule(), qMediaAppModule()})
        , m_app(m_folders.make())
    {
        m_app->initApplication();
        shell.appObject = m_app.get();
    }
    ~CoreShell() { m_app->exitApplication(); }
    CoreShell(const CoreShell &) = delete;
    CoreShell &operator=(const CoreShell &) = delete;

    QApp &app() const { return *m_app; }

    FakeShell shell;

private:
    AppFixture m_folders;
    std::unique_ptr<QApp> m_app;
};

} // namespace tolmarc::test
