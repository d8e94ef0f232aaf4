#include "client/window/mainliveview.h"

#include "client/window/mainviewpanel.h"

QMainLiveView::QMainLiveView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QMainViewBase(shell, name, localSettings, globalSettings, context, 0, parent)
{
    leftPanel()->addDefaultContent();
    updateWidgetsGeometry();
}
