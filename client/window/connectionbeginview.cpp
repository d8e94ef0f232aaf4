#include "client/window/connectionbeginview.h"

#include "client/shell/kivinterface.h"
#include "client/window/connectionmanager.h"

QConnectionBeginView::QConnectionBeginView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QConnectionProgressView(shell, name, localSettings, globalSettings, context, parent,
        "QConnectionBeginViewClass", tr("Connecting ..."))
{
    if (QConnectionManager *manager = shell ? shell->connection() : nullptr)
        connect(manager, &QConnectionManager::connectionStateMessage, this,
            &QConnectionBeginView::onAction);
    start();
}
