/*
 * Keeps the factory lists of the living installers in one mutex-guarded list; makeInstalled uses
 * the newest alone, so a nested installer replaces the outer one until it ends.
 */
#include "core/appmodule.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

QMutex g_lock;
// The installers alive, oldest first.
std::vector<const std::vector<QAppModuleFactory> *> g_installed;

} // namespace

QAppModules::QAppModules(std::vector<QAppModuleFactory> factories)
    : m_factories(std::move(factories))
{
    QMutexLocker locker(&g_lock);
    g_installed.push_back(&m_factories);
}

QAppModules::~QAppModules()
{
    QMutexLocker locker(&g_lock);
    // Found by address, so installers may end in any order.
    g_installed.erase(
        std::remove(g_installed.begin(), g_installed.end(), &m_factories), g_installed.end());
}

std::vector<std::unique_ptr<IfAppModule>> QAppModules::makeInstalled()
{
    // A copy, so the factories run unlocked: one that creates an installer would otherwise
    // deadlock on the non-recursive mutex.
    std::vector<QAppModuleFactory> factories;
    {
        QMutexLocker locker(&g_lock);
        if (!g_installed.empty())
            factories = *g_installed.back();
    }
    std::vector<std::unique_ptr<IfAppModule>> modules;
    for (const QAppModuleFactory &factory : factories) {
        if (!factory)
            continue;
        // A factory may return null to add no module.
        if (std::unique_ptr<IfAppModule> module = factory())
            modules.push_back(std::move(module));
    }
    return modules;
}
