// A stand-in for the backup manager, the core plug-in "PelkBackup" outside
// the console: loaded from the application folder's "coreplugins", it
// registers the backup commands and message with the console's type
// registry. The tasks themselves are kept by tests/peers/backuppeer.py,
// which a test serves as the manager's object (BackupManagerPeer).

#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "messages/pelkbackup_messages/pelkbackupmessages.h"

namespace {

class QBackupManagerStandIn : public IfPlugin
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("PelkBackup"); }
    bool init(IfUnknownInterface *app, const QString &) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
            return false;
        registerPelkBackupMessages(static_cast<IfApp *>(out)->ioManager());
        return true;
    }
    void load() override { }
    void unload() override { }
    void start() override { }
    void stop() override { }
    void exit() override { }
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QBackupManagerStandIn;
}
