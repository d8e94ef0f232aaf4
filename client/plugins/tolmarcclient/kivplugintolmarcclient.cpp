/*
 * Sets up the plug-in by handing its name and message registration to the base class, then adding
 * its two pages to the shell's view manager.
 */
#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"

#include "client/plugins/tolmarcclient/schedulertolmarcsendeventconfigview.h"
#include "client/plugins/tolmarcclient/tolmarcclientconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

QKivPluginTolmarcClient::QKivPluginTolmarcClient(QObject *parent)
    : QKivBuiltinPlugin("TolmarcClient", &registerTmClientMessages, parent)
{ }

bool QKivPluginTolmarcClient::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base class goes first because services() is used right after it; if it fails, no page is
    // registered.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    // The name is the key by which a page is later created.
    qRegisterPage<QTolmarcClientConfigView>(*views, shell, QStringLiteral("TmClientConfigView"));
    qRegisterPage<QSchedulerTolmarcSendEventConfigView>(
        *views, shell, QStringLiteral("SchedulerTolmarcSendEventConfig"));
    return true;
}
