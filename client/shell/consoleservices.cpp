/*
 * Gathers the shell's service pointers into one bundle, all or nothing. resolve passes each
 * getter's result through take, which stores the pointer and notes the name of a null one; a
 * single noted name withholds the bundle. QConsoleServicesSource runs resolve on its first request
 * and answers later ones from the kept result.
 */
#include "client/shell/consoleservices.h"

#include "client/shell/consolerootinterface.h"
#include "client/shell/kivinterface.h"

#include <QStringList>

namespace {

template <class Service>
void take(Service *&slot, Service *value, const char *name, QStringList &missing)
{
    // A null is stored too and the walk goes on, so one resolve collects all the lacking names.
    slot = value;
    if (!value)
        missing.append(QLatin1String(name));
}

} // namespace

std::optional<QConsoleServices> QConsoleServices::resolve(KivInterface *shell, QString *missing)
{
    // Checked first because the getters below are called through this pointer.
    if (!shell) {
        if (missing)
            *missing = QStringLiteral("shell");
        return std::nullopt;
    }
    QConsoleServices services;
    QStringList lacking;
    services.m_shell = shell;
    take(services.m_root, qConsoleRoot(shell), "root", lacking);
    take(services.m_app, shell->app(), "app", lacking);
    take(services.m_taskScheduler, shell->taskScheduler(), "taskScheduler", lacking);
    take(services.m_guiThread, shell->guiThread(), "guiThread", lacking);
    take(services.m_cmdLine, shell->cmdLine(), "cmdLine", lacking);
    take(services.m_appLog, shell->appLog(), "appLog", lacking);
    take(services.m_settings, shell->settings(), "settings", lacking);
    take(services.m_actionManager, shell->actionManager(), "actionManager", lacking);
    take(services.m_viewManager, shell->viewManager(), "viewManager", lacking);
    take(services.m_admin, shell->admin(), "admin", lacking);
    take(services.m_windows, shell->windows(), "windows", lacking);
    take(services.m_mainMenu, shell->mainMenu(), "mainMenu", lacking);
    take(services.m_icons, shell->icons(), "icons", lacking);
    take(services.m_messageCenter, shell->messageCenter(), "messageCenter", lacking);
    take(services.m_pluginManager, shell->pluginManager(), "pluginManager", lacking);
    take(services.m_input, shell->input(), "input", lacking);
    take(services.m_connection, shell->connection(), "connection", lacking);
    take(services.m_dealerData, shell->dealerData(), "dealerData", lacking);
    take(services.m_current, shell->current(), "current", lacking);
    // Written on success too, where joining no names leaves the caller's text empty.
    if (missing)
        *missing = lacking.join(QStringLiteral(", "));
    if (!lacking.isEmpty())
        return std::nullopt;
    return services;
}

const QConsoleServices *QConsoleServicesSource::services(const QString &made)
{
    if (!m_resolved) {
        // Set whatever the outcome, so a failure is kept as well: a service the shell gains later
        // is not picked up.
        m_resolved = true;
        QString missing;
        m_services = QConsoleServices::resolve(m_shell, &missing);
        if (!m_services)
            qCritical("console services: \"%s\" is not made, the shell has no %s", qPrintable(made),
                qPrintable(missing));
    }
    // Points into m_services, so the pointer must not outlive this source.
    return m_services ? &*m_services : nullptr;
}
