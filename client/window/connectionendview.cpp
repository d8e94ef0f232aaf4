#include "client/window/connectionendview.h"

QConnectionEndView::QConnectionEndView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QConnectionProgressView(services, name, localSettings, globalSettings, context, parent,
        "QConnectionEndViewClass", tr("Disconnecting ..."))
{
    // The connection manager reports no steps of its disconnect: the bar
    // stays busy.
    start();
}
