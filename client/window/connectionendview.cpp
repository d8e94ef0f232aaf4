#include "client/window/connectionendview.h"

QConnectionEndView::QConnectionEndView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QConnectionProgressView(shell, name, localSettings, globalSettings, context, parent,
        "QConnectionEndViewClass", tr("Disconnecting ..."))
{
    // The connection manager reports no steps of its disconnect: the bar
    // stays busy.
    start();
}
