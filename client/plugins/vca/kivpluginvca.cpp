/*
 * Registers three analytics views with the shell's view manager: the event search, the live events
 * and the scheduler's event page. The constructor hands the base class the plug-in's name and the
 * function that registers its messages. In initialize the base step has to succeed first, because
 * the services dereferenced after it come from that base.
 */
#include "client/plugins/vca/kivpluginvca.h"

#include "client/plugins/vca/vcadataview.h"
#include "client/plugins/vca/vcaliveview.h"
#include "client/plugins/vca/vcaschedulereventconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/vca_messages/vcamessages.h"

QKivPluginVca::QKivPluginVca(QObject *parent)
    : QKivBuiltinPlugin("Vca", &registerVcaMessages, parent)
{ }

bool QKivPluginVca::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    views->addCategory(QStringLiteral("Vca"), tr("VCA"), QString()); // false when it exists
    // The search follows the current recorder: a panel tab, offered in the
    // toolbox, bound to a window's archive player (flags 1, 2 and 8).
    qRegisterView(*views, QStringLiteral("VcaDataView"), QStringLiteral("Vca"),
        tr("Browse VCA events"), QStringLiteral("vca"),
        new QGenericViewFactory<QVcaDataView>(shell, 11));
    // Flags 3 are 1 and 2 without 8, so unlike the search (11 = 1 + 2 + 8) this view is not bound
    // to an archive player.
    qRegisterView(*views, QStringLiteral("VcaLiveView"), QStringLiteral("Vca"),
        tr("VCA Live Events"), QStringLiteral("vca"),
        new QGenericViewFactory<QVcaLiveView>(shell, 3));
    qRegisterPage<QVcaSchedulerEventConfigView>(
        *views, shell, QStringLiteral("VcaSchedulerEventConfig"));
    return true;
}
