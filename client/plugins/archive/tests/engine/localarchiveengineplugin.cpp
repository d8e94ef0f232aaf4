// The test engine of the local archive as a core plug-in: a module that the
// console's core loads from its application folder's "coreplugins". It makes
// the engine when the core starts its plug-ins and deletes it when it stops
// them; localArchiveEngine gives a test the running engine.

#include "../localarchiveengine.h"

#include "core/ifapp.h"
#include "core/ifplugin.h"

#include <memory>

namespace {

tolmarc::test::LocalArchiveEngine *g_engine = nullptr;

class QLocalArchiveEnginePlugin : public IfPlugin
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("LocalArchiveTestEngine"); }
    bool init(IfUnknownInterface *app, const QString &) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
            return false;
        m_app = static_cast<IfApp *>(out);
        return true;
    }
    void load() override { }
    void unload() override { }
    void start() override
    {
        m_engine = std::make_unique<tolmarc::test::LocalArchiveEngine>(m_app);
        g_engine = m_engine.get();
    }
    void stop() override
    {
        g_engine = nullptr;
        m_engine.reset();
    }
    void exit() override { }

private:
    IfApp *m_app = nullptr;
    std::unique_ptr<tolmarc::test::LocalArchiveEngine> m_engine;
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QLocalArchiveEnginePlugin;
}

extern "C" Q_DECL_EXPORT tolmarc::test::LocalArchiveEngine *localArchiveEngine()
{
    return g_engine;
}
