/*
 * Registers the HTTP configuration page with the view manager after the base class has
 * initialized, and takes it out again on unregister. The factory pointer doubles as the mark that
 * the page is registered.
 */
#include "client/plugins/http/kivpluginhttp.h"

#include "client/plugins/http/httpconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewregistration.h"
#include "messages/http_messages/httpmessages.h"

namespace {

const QString kView = QStringLiteral("HttpConfigView");

} // namespace

QKivPluginHttp::QKivPluginHttp(QObject *parent)
    : QKivBuiltinPlugin("Http", &registerHttpMessages, parent)
{ }

bool QKivPluginHttp::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    // A repeated initialize succeeds without registering the page again.
    if (m_factory)
        return true;
    auto *factory = new QGenericViewFactory<QHttpConfigView>(shell, 0);
    // The pointer is kept only on success, so unregister never deletes a factory that was refused.
    if (qRegisterView(*views, kView, factory))
        m_factory = factory;
    return true;
}

void QKivPluginHttp::unregister()
{
    // The view manager hands the factory back; a factory exists only after
    // a successful initialize, which gave the services.
    if (m_factory && services()->viewManager().unregisterView(kView)) {
        delete m_factory;
        m_factory = nullptr;
    }
}
