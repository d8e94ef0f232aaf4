// The loadable local archive engine (localarchiveengine.h): a core plug-in
// of the console. In a program that keeps the recorder store (the server) it
// serves nothing.

#include "localarchive/localarchiveengine.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"
#include "core/pluginbase.h"

#include <dlfcn.h>

#include <memory>

namespace {

const char kEnabledOption[] = "localArchive.enabled";

class QLocalArchivePlugin final : public QPluginBase
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("LocalArchive"); }
    bool init(IfUnknownInterface *app, const QString &) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
            return false;
        auto *core = static_cast<IfApp *>(out);
        const bool server = core->pluginManager()
            && core->pluginManager()->plugin(QStringLiteral("DvrManager")) != nullptr;
        const bool enabled = !core->cmdLine()
            || core->cmdLine()->value(QString::fromLatin1(kEnabledOption), true).toBool();
        if (!server && enabled)
            m_engine = std::make_unique<QLocalArchiveEngine>(core, QLocalArchiveEngine::Options());
        return true;
    }
    void start() override
    {
        if (m_engine)
            m_engine->start();
    }
    void stop() override
    {
        if (m_engine)
            m_engine->stop();
    }
    void exit() override { m_engine.reset(); }

private:
    std::unique_ptr<QLocalArchiveEngine> m_engine;
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    // The library stays mapped once loaded: the record action's factory,
    // which the scheduler keeps, and the core's per-class state of its own
    // copy outlive the plug-in manager's unload.
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&pluginObject), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return new QLocalArchivePlugin;
}
