/*
 * Puts the alarm-panel page and the trigger form within the shell's reach by name and starts the
 * camera listener. The base initialize comes first, and the services are read only once it has
 * succeeded. The listener's lifetime runs from initialize to unregister, with the member pointer
 * as its only record.
 */
#include "client/plugins/bolid/kivpluginbolid.h"

#include "client/plugins/bolid/bolidconfigview.h"
#include "client/plugins/bolid/bolideventslist.h"
#include "client/plugins/bolid/bolidschedulereventconfigview.h"
#include "client/shell/apploginterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/bolid_messages/bolidmessages.h"

QKivPluginBolid::QKivPluginBolid(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("Bolid", &registerBolidMessages, ownerName, parent)
{ }

bool QKivPluginBolid::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    qRegisterPage<QBolidConfigView>(*views, shell, QStringLiteral("BolidConfigView"));
    qRegisterPage<QBolidSchedulerEventConfigView>(
        *views, shell, QStringLiteral("BolidSchedulerEventConfig"));
    // A repeated initialize keeps the running listener, so one event is not handled twice.
    if (!m_eventsList) {
        services.appLog().write(
            QStringLiteral("starting bolid events list"), QStringLiteral("Bolid"));
        m_eventsList
            = new QBolidEventsList(services, QStringLiteral("object.events..") + ownerName(), this);
    }
    return true;
}

void QKivPluginBolid::unregister()
{
    delete m_eventsList;
    // Cleared so that a second unregister deletes null, which does nothing, and a later initialize
    // makes a new listener.
    m_eventsList = nullptr;
}
