/*
 * Plugs the command server pages and the log view into the shell. The base class is given the name
 * and the message registration, and initialize adds the views once the base has succeeded.
 */
#include "client/plugins/tolmarc/kivplugintolmarc.h"

#include "client/plugins/tolmarc/cmdserverconfigview.h"
#include "client/plugins/tolmarc/tolmarcconsoleview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"

QKivPluginTolmarc::QKivPluginTolmarc(QObject *parent)
    : QKivBuiltinPlugin("Tolmarc", &registerTolmarcMessages, parent)
{ }

bool QKivPluginTolmarc::initialize(const QString &pluginPath, KivInterface *shell)
{
    // Must come first and succeed, because services() is dereferenced right after it.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    qRegisterPage<QCmdServerConfigView>(*views, shell, QStringLiteral("CmdServerConfigView"));
    qRegisterPage<QCmdServerConfigView>(*views, shell, QStringLiteral("CmdServerConfigViewWizard"));
    // The category comes before the view that is placed in it.
    views->addCategory(QStringLiteral("Tme"), tr("Tolmarc"), QStringLiteral("server"));
    qRegisterView(*views, QStringLiteral("TmeConsoleView"), QStringLiteral("Tme"),
        tr("System logs"), QStringLiteral("log"),
        new QGenericViewFactory<QTolmarcConsoleView>(shell, 0));
    return true;
}
