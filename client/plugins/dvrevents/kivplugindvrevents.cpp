/*
 * Sets up the recorder events part of the console. initialize runs the base plug-in first, creates
 * the shared recent list and registers the views, whose factories carry what a view needs: the
 * live view's holds the list pointer, the browser's an object path. unregister takes the list away
 * again.
 */
#include "client/plugins/dvrevents/kivplugindvrevents.h"

#include "client/plugins/dvrevents/dvreventsbrowser.h"
#include "client/plugins/dvrevents/dvreventsliveview.h"
#include "client/plugins/dvrevents/dvreventsserverview.h"
#include "client/plugins/dvrevents/dvrschedulereventconfigview.h"
#include "client/plugins/dvrevents/recentdvreventslist.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

QKivPluginDvrEvents::QKivPluginDvrEvents(const QString &ownerName, QObject *parent)
    : QKivBuiltinOwnerPlugin("DvrEvents", &registerDvrEventsMessages, ownerName, parent)
{ }

bool QKivPluginDvrEvents::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base must succeed first, because services() is dereferenced right after it.
    if (!QKivBuiltinOwnerPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    const QString eventsPath = QStringLiteral("object.events..") + ownerName();
    // A repeated initialize keeps the existing list, since live views may still be borrowing it.
    if (!m_recentList) {
        m_recentList = new QRecentDvrEventsList(services, eventsPath, this);
        m_recentList->setObjectName(QStringLiteral("recentList"));
    }
    ViewManagerInterface *views = &services.viewManager();
    const QString category = QStringLiteral("Server");
    const QString icon = QStringLiteral("database_events");
    qRegisterView(*views, QStringLiteral("DvrEventsLiveView"), category, tr("Recent DVR events"),
        icon,
        new QGenericViewFactory1<QDvrEventsLiveView, QRecentDvrEventsList *>(
            m_recentList, shell, 11));
    qRegisterView(*views, QStringLiteral("DvrEventsBrowser"), category, tr("Browse DVR events"),
        icon, new QGenericViewFactory1<QDvrEventsBrowser, QString>(eventsPath, shell, 11));
    // Carries no events path of its own: a browser opened as
    // "DvrEventsBrowserConfig.object.events..tolmarc" takes the path from that name.
    qRegisterView(*views, QStringLiteral("DvrEventsBrowserConfig"),
        new QGenericViewFactory1<QDvrEventsBrowser, QString>(QString(), shell, 11));
    // The receiver's page of the configuration window and the wizard.
    qRegisterPage<QDvrEventsServerView>(
        *views, shell, QLatin1String(QViewNames::kDvrEventsServerView));
    qRegisterPage<QDvrSchedulerEventConfigView>(
        *views, shell, QStringLiteral("DvrSchedulerEventConfig"));
    return true;
}

void QKivPluginDvrEvents::unregister()
{
    delete m_recentList;
    // Resetting the pointer makes a second unregister do nothing and lets a later initialize
    // create a new list.
    m_recentList = nullptr;
}
