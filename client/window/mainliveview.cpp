/*
 * Adds the left panel's default content once the base constructor has built the panels; sliding,
 * resizing and placing all come from QMainViewBase.
 */
#include "client/window/mainliveview.h"

#include "client/window/mainviewpanel.h"

QMainLiveView::QMainLiveView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QMainViewBase(services, name, localSettings, globalSettings, context, 0, parent)
{
    leftPanel()->addDefaultContent();
    updateWidgetsGeometry();
}
