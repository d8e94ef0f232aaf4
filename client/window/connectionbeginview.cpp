/*
 * Passes its class name and title to the base view and feeds the connection manager's messages to
 * the inherited onAction().
 */
#include "client/window/connectionbeginview.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/connectionmanager.h"

QConnectionBeginView::QConnectionBeginView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QConnectionProgressView(services, name, localSettings, globalSettings, context, parent,
        "QConnectionBeginViewClass", tr("Connecting ..."))
{
    // Connected before start(), so that a message sent from then on is not missed.
    connect(&services.connection(), &QConnectionManager::connectionStateMessage, this,
        &QConnectionBeginView::onAction);
    start();
}
