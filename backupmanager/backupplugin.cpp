// The loadable backup manager "PelkBackup" (backupmanager.h): a core plug-in
// of the console. In a program that keeps the recorder store (the server) it
// serves nothing.

#include "backupmanager/backupmanager.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"
#include "core/pluginbase.h"

#include <QDir>

#include <dlfcn.h>

#include <memory>

namespace {

const char kRetryOption[] = "pelkBackup.retryMs";

class QBackupPlugin final : public QPluginBase
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("PelkBackup"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
            return false;
        auto *core = static_cast<IfApp *>(out);
        if (core->pluginManager()
            && core->pluginManager()->plugin(QStringLiteral("DvrManager")) != nullptr)
            return true;
        QBackupManager::Options options;
        // The plug-in folder lies in the application's folder.
        options.applicationFolder = QDir(pluginFolder).absolutePath();
        if (options.applicationFolder.endsWith(QLatin1String("/coreplugins")))
            options.applicationFolder.chop(int(sizeof "/coreplugins") - 1);
        if (core->cmdLine())
            options.retryMs = qMax(100,
                core->cmdLine()->value(QString::fromLatin1(kRetryOption), options.retryMs).toInt());
        m_manager = std::make_unique<QBackupManager>(core, options);
        return true;
    }
    void start() override
    {
        if (m_manager)
            m_manager->start();
    }
    void stop() override
    {
        if (m_manager)
            m_manager->stop();
    }
    void exit() override { m_manager.reset(); }

private:
    std::unique_ptr<QBackupManager> m_manager;
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    // The library stays mapped once loaded (see the video-server plug-in).
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&pluginObject), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return new QBackupPlugin;
}
