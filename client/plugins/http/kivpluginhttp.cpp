#include "client/plugins/http/kivpluginhttp.h"

#include "client/plugins/http/httpconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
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
    if (m_factory)
        return true;
    auto *factory = new QGenericViewFactory<QHttpConfigView>(shell, 0);
    if (views->registerView(kView, QString(), QString(), QString(), factory))
        m_factory = factory;
    else
        delete factory;
    return true;
}

void QKivPluginHttp::unregister()
{
    ViewManagerInterface *views = (services() ? &services()->viewManager() : nullptr);
    // The view manager hands the factory back.
    if (m_factory && views->unregisterView(kView)) {
        delete m_factory;
        m_factory = nullptr;
    }
}
