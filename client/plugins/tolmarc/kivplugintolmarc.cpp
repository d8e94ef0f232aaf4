#include "client/plugins/tolmarc/kivplugintolmarc.h"

#include "client/plugins/tolmarc/cmdserverconfigview.h"
#include "client/plugins/tolmarc/tolmarcconsoleview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"

namespace {

template <class View>
void registerViewFactory(ViewManagerInterface *views, KivInterface *shell, const QString &name,
    const QString &category = QString(), const QString &text = QString(),
    const QString &icon = QString())
{
    qRegisterView(*views, name, category, text, icon, new QGenericViewFactory<View>(shell, 0));
}

} // namespace

QKivPluginTolmarc::QKivPluginTolmarc(QObject *parent)
    : QKivBuiltinPlugin("Tolmarc", &registerTolmarcMessages, parent)
{ }

bool QKivPluginTolmarc::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    registerViewFactory<QCmdServerConfigView>(views, shell, QStringLiteral("CmdServerConfigView"));
    registerViewFactory<QCmdServerConfigView>(
        views, shell, QStringLiteral("CmdServerConfigViewWizard"));
    views->addCategory(QStringLiteral("Tme"), tr("Tolmarc"), QStringLiteral("server"));
    registerViewFactory<QTolmarcConsoleView>(views, shell, QStringLiteral("TmeConsoleView"),
        QStringLiteral("Tme"), tr("System logs"), QStringLiteral("log"));
    return true;
}
