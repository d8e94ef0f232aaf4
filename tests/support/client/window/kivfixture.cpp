/*
 * Builds a core on temporary folders and the console shell on top of it, and lets a test drop or
 * rebuild the shell while the core runs on.
 */
#include "tests/support/client/window/kivfixture.h"

#include "client/window/kiv.h"
#include "client/window/kivcore.h"
#include "core/app.h"

#include <QApplication>

namespace tolmarc::test {

KivFixture::KivFixture(
    const QStringList &extra, const std::function<void(const QString &)> &prepare)
    : m_folders(kivAppModules())
{
    if (prepare)
        prepare(m_folders.applicationPath());
    m_app = m_folders.make(extra);
    addCorePlugins(*m_app);
    m_shell = std::make_unique<QKiv>(qobject_cast<QApplication *>(QCoreApplication::instance()),
        m_app.get(), m_folders.arguments(extra));
}

KivFixture::~KivFixture()
{
    // The shell was given a plain pointer to the core, so it must go while the core still exists.
    deleteShell();
    m_app->exitApplication();
    m_app.reset();
}

QConsoleServices KivFixture::services() const
{
    QString missing;
    std::optional<QConsoleServices> services = QConsoleServices::resolve(m_shell.get(), &missing);
    // qFatal ends the program, so the value below is present.
    if (!services)
        qFatal("the test shell has no %s", qPrintable(missing));
    return *services;
}

void KivFixture::deleteShell()
{
    m_shell.reset();
}

void KivFixture::rebuildShell(const QStringList &extra)
{
    // Ends the old shell first; assigning alone would build the new one beside it.
    m_shell.reset();
    m_shell = std::make_unique<QKiv>(qobject_cast<QApplication *>(QCoreApplication::instance()),
        m_app.get(), m_folders.arguments(extra));
}

} // namespace tolmarc::test
