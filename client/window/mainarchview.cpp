#include "client/window/mainarchview.h"

#include "client/window/mainviewpanel.h"

QMainArchView::QMainArchView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QMainViewBase(shell, name, localSettings, globalSettings, context, 1, parent)
{
    leftPanel()->addDefaultContent();
    bottomPanel()->addDefaultContent();
    updateWidgetsGeometry();
}
