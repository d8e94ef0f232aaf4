// A core plug-in for the server core's tests, loaded from the application
// folder's "coreplugins": when it is initialised it logs which of the
// server's message groups the type registry already holds, one registered
// name of each group.
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifplugin.h"
#include "core/iomanager.h"

#include <QStringList>

namespace {

class QProbePlugin : public IfPlugin
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("ServerCoreProbe"); }
    bool init(IfUnknownInterface *app, const QString &) override
    {
        void *out = nullptr;
        if (!app || !app->queryInterface(IfApp::kId, &out))
            return false;
        IfApp *application = static_cast<IfApp *>(out);
        const QList<QByteArray> names = application->ioManager()->typeNames();
        QStringList found;
        for (const char *name : {"PosEventNotify", "VcaQuery", "SerialGetPortList", "LprQuery",
                 "PelkCreatePtzPanoramaMsg"})
            found.append(QString::fromLatin1(name) + (names.contains(name) ? "=yes" : "=no"));
        application->log()->log(found.join(QLatin1Char(' ')), name(), QStringLiteral("Test"));
        return true;
    }
    void start() override { }
    void load() override { }
    void unload() override { }
    void stop() override { }
    void exit() override { }
};

} // namespace

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QProbePlugin;
}
