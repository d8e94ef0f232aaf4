/*
 * Supplies the two halves of the console's core: a list of layer module factories, and a function
 * that adds three plug-ins to an application object and then starts it.
 */
#include "client/window/kivcore.h"

#include "core/app.h"
#include "core/corepluginmanager.h"
#include "dvrcontroller/dvrcontroller.h"
#include "framework/frameworkappmodule.h"
#include "framework/tolmarcconnection.h"
#include "media/mediaappmodule.h"
#include "poschannel/poschannel.h"
#include "scheduler/scheduler.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerbuiltinkinds.h"

std::vector<QAppModuleFactory> kivAppModules()
{
    return {qFrameworkAppModule(), qMediaAppModule(&qPosMakeObjectFactory),
        qSchedulerAppModule({&registerSchedulerBuiltinKinds})};
}

void addCorePlugins(QApp &app)
{
    QCorePluginManager &plugins = app.pluginManagerObject();
    plugins.addPlugin(new QDvrController(QStringLiteral("kiv")));
    plugins.addPlugin(new QTolmarcConnection(QStringLiteral("tolmarc")));
    plugins.addPlugin(new QScheduler(QStringLiteral("kiv")));
    // Comes last, so the three plug-ins are already with the plug-in manager when the core starts.
    app.initApplication();
}
