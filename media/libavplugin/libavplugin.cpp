// The core plug-in that registers the "libav" codec backend with the codec
// factory of the application object at init and takes it out again at exit,
// before the plug-in manager unloads this library.

#include "libavcodecs.h"

#include "core/ifapp.h"
#include "core/ifplugin.h"

namespace {

// The lifecycle written out, not taken from QPluginBase: this module links
// no library of core and includes only its abstract interfaces.
class QLibavPlugin final : public IfPlugin
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("libav"); }
    bool init(IfUnknownInterface *app, const QString &) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
            return false;
        m_factory = static_cast<IfApp *>(out)->codecFactory();
        if (!m_factory)
            return false;
        return m_factory->registerBackend(QMediaBackend::LibAv, &m_backend);
    }
    void start() override { }
    void load() override { }
    void unload() override { }
    void stop() override { }
    void exit() override
    {
        if (m_factory)
            m_factory->unregisterBackend(&m_backend);
        m_factory = nullptr;
    }

private:
    ~QLibavPlugin() override = default;

    IfMediaCodecFactory *m_factory = nullptr;
    QLibavBackend m_backend;
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QLibavPlugin;
}
