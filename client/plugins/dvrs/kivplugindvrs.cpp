/*
 * Registers two recorder pages, the tree and the list of states, with the shell's view manager.
 * Each is registered with a factory for its view class, so initialize itself creates no page.
 */
#include "client/plugins/dvrs/kivplugindvrs.h"

#include "client/plugins/dvrs/dvrlistview.h"
#include "client/plugins/dvrs/dvrtreeview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"

QKivPluginDvrs::QKivPluginDvrs(QObject *parent)
    : QKivBuiltinPlugin("Dvrs", &registerDvrManagerMessages, parent)
{ }

bool QKivPluginDvrs::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base class goes first and its failure ends the method before any view is registered. The
    // services are dereferenced below without a test, so they must be there once it has succeeded.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    qRegisterView(*views, QLatin1String(QViewNames::kDvrTreeView), QStringLiteral("Server"),
        tr("DVR list"), QStringLiteral("server"), new QGenericViewFactory<QDvrTreeView>(shell, 3));
    // The recorders' states: a tab of the main view, a panel item or a
    // toolbox entry, listed beside the recorder tree.
    qRegisterView(*views, QStringLiteral("DvrListView"), QStringLiteral("Server"), tr("DVR states"),
        QStringLiteral("server"), new QGenericViewFactory<QDvrListView>(shell, 7));
    return true;
}
