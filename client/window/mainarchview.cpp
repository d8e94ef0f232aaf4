/*
 * Passes mode 1 to the base, then fills the left and bottom panels before the widgets are laid out
 * around them.
 */
#include "client/window/mainarchview.h"

#include "client/window/mainviewpanel.h"

QMainArchView::QMainArchView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QMainViewBase(services, name, localSettings, globalSettings, context, 1, parent)
{
    leftPanel()->addDefaultContent();
    bottomPanel()->addDefaultContent();
    updateWidgetsGeometry();
}
