/*
 * Hands the view manager two factories under the names by which the views are opened, once the
 * base class has done its own initialize. Only the page's factory is remembered, which is what
 * lets unregister withdraw and delete it.
 */
#include "client/plugins/smtp/kivpluginsmtp.h"

#include "client/plugins/smtp/smtpconfigview.h"
#include "client/plugins/smtp/smtpschedulerconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/smtp_messages/smtpmessages.h"

QKivPluginSmtp::QKivPluginSmtp(QObject *parent)
    : QKivBuiltinPlugin("Smtp", &registerSmtpMessages, parent)
{ }

bool QKivPluginSmtp::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    ViewManagerInterface *views = &services()->viewManager();
    auto *page = new QGenericViewFactory<QSmtpConfigView>(shell, 0);
    // m_pageFactory is set only when the registration succeeded, so a null there tells unregister
    // that there is nothing to take back.
    if (qRegisterView(*views, QStringLiteral("SmtpConfigView"), page))
        m_pageFactory = page;
    qRegisterPage<QSmtpSchedulerConfigView>(*views, shell, QStringLiteral("SmtpSchedulerConfig"));
    return true;
}

void QKivPluginSmtp::unregister()
{
    // A page factory was registered by a successful initialize.
    if (m_pageFactory && services()->viewManager().unregisterView(QStringLiteral("SmtpConfigView")))
        delete m_pageFactory;
    m_pageFactory = nullptr;
}
