/*
 * Hooks the archive and the e-map screens into the console shell through one module object. bind
 * fills the catalogue with functions, keyed by name, that make factories for a given shell. build
 * creates the archive service and then the e-map manager, and hands the shell plain pointers while
 * the module keeps ownership. teardown goes the other way round and takes each pointer back from
 * the shell before it destroys the object.
 */
#include "client/archive/archivekivmodule.h"

#include "client/archive/archiveactions.h"
#include "client/archive/archiveplayerview.h"
#include "client/archive/emapaction.h"
#include "client/archive/emapmanager.h"
#include "client/archive/emapmanagerview.h"
#include "client/archive/emapview.h"
#include "client/archive/kivarchive.h"
#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"

#include <memory>

namespace {

class QArchiveKivModule : public IfKivModule
{
public:
    // The lambdas capture nothing and get the shell as an argument, so an entry depends neither on
    // this module's lifetime nor on build having run.
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindings.views.insert(QStringLiteral("ArchPlayerView"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QViewFactory<QKivArchivePlayerView>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("ArchiveAction"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QArchiveActionFactory<QArchiveAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("ArchiveRunPlayer"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QActionFactory<QArchiveRunPlayerAction>(shell, flags);
            });
        // Registered only with the option kiv.emap.
        bindings.views.insert(
            QStringLiteral("emap"), [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QViewFactory<QEmapView>(shell, flags);
            });
        bindings.views.insert(QStringLiteral("EmapManagerView"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QViewFactory<QEmapManagerView>(shell, flags);
            });
        bindings.actions.insert(
            QStringLiteral("emap"), [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QActionFactory<QEmapAction>(shell, flags);
            });
    }

    void build(QKiv &shell, QKivPoint point) override
    {
        if (point != QKivPoint::ServicesStarted)
            return;
        // The layer is not made over a shell that lacks a console service;
        // the source logs why.
        QConsoleServicesSource source(&shell);
        const QConsoleServices *services = source.services(QStringLiteral("archive layer"));
        // Both members stay null on this way out, and teardown checks each of them before use.
        if (!services)
            return;
        m_archive = std::make_unique<QKivArchive>(&shell, *services);
        m_archive->init();
        shell.setArchiveService(m_archive.get(), m_archive.get(), m_archive.get());
        m_emaps = std::make_unique<QEmapManager>(*services, &shell);
        shell.setEmapManager(m_emaps.get());
    }

    void teardown(QKiv &shell, QKivPoint point) override
    {
        if (point != QKivPoint::ServicesStarted)
            return;
        if (m_emaps) {
            // The shell must lose its pointer before the manager is destroyed, or it would be left
            // holding a dangling one.
            shell.setEmapManager(nullptr);
            m_emaps.reset();
        }
        if (!m_archive)
            return;
        // The shell still holds the service while it shuts down; only afterwards is the pointer
        // withdrawn and the object destroyed.
        m_archive->shutdown();
        shell.setArchiveService(nullptr, nullptr, nullptr);
        m_archive.reset();
    }

private:
    // Keep this order: members are destroyed in reverse, so the e-map manager goes before the
    // archive even when teardown did not run.
    std::unique_ptr<QKivArchive> m_archive;
    std::unique_ptr<QEmapManager> m_emaps;
};

} // namespace

QKivModuleFactory qArchiveKivModule()
{
    return [] { return std::make_unique<QArchiveKivModule>(); };
}
