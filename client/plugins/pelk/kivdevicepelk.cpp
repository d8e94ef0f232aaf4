/*
 * Gives the base class the plug-in's name and message registration function on construction, then
 * adds four view factories to the view manager in initialize, after which the pages are created by
 * name without another call to this class.
 */
#include "client/plugins/pelk/kivdevicepelk.h"

#include "client/plugins/pelk/pelkcameraconfigurationview.h"
#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/plugins/pelk/pelkconfigurationview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/pelk_messages/pelkmessages.h"

KivDevicePelk::KivDevicePelk(QObject *parent)
    : QKivBuiltinPlugin("Pelk", &registerPelkMessages, parent)
{ }

bool KivDevicePelk::initialize(const QString &pluginPath, KivInterface *shell)
{
    // Has to come first: services() is used right below, and if the base fails, no view may be
    // registered.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    ViewManagerInterface *views = &services()->viewManager();
    qRegisterView(*views, QStringLiteral("PelkManagerConfig"), QString(), tr("Pelk manager"),
        QStringLiteral("config"), new QGenericViewFactory<QPelkConfigurationView>(shell, 0));
    qRegisterPage<QPelkCameraConfigurationView1>(
        *views, shell, QStringLiteral("PelkCameraConfig1"));
    qRegisterPage<QPelkCameraConfigurationView2>(
        *views, shell, QStringLiteral("PelkCameraConfig2"));
    qRegisterPage<QPelkCameraConfigurationView>(*views, shell, QStringLiteral("PelkCameraConfig"));
    return true;
}
