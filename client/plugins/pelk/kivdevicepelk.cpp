#include "client/plugins/pelk/kivdevicepelk.h"

#include "client/plugins/pelk/pelkcameraconfigurationview.h"
#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/plugins/pelk/pelkconfigurationview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "messages/pelk_messages/pelkmessages.h"

KivDevicePelk::KivDevicePelk(QObject *parent)
    : QKivBuiltinPlugin("Pelk", &registerPelkMessages, parent)
{ }

bool KivDevicePelk::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    ViewManagerInterface *views = &services()->viewManager();
    views->registerView(QStringLiteral("PelkManagerConfig"), QString(), tr("Pelk manager"),
        QStringLiteral("config"), new QGenericViewFactory<QPelkConfigurationView>(shell, 0));
    views->registerView(QStringLiteral("PelkCameraConfig1"), QString(), QString(), QString(),
        new QGenericViewFactory<QPelkCameraConfigurationView1>(shell, 0));
    views->registerView(QStringLiteral("PelkCameraConfig2"), QString(), QString(), QString(),
        new QGenericViewFactory<QPelkCameraConfigurationView2>(shell, 0));
    views->registerView(QStringLiteral("PelkCameraConfig"), QString(), QString(), QString(),
        new QGenericViewFactory<QPelkCameraConfigurationView>(shell, 0));
    return true;
}
