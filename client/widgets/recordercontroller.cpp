/*
 * Queries the plug-in manager for "DvrController" by interface id and casts the untyped pointer it
 * fills in, giving null if any link is missing.
 */
#include "client/widgets/recordercontroller.h"

#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"

IfDvrController *findDvrController(IfApp *app)
{
    IfPluginManager *plugins = app ? app->pluginManager() : nullptr;
    void *face = nullptr;
    if (!plugins
        || !plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face))
        return nullptr;
    return static_cast<IfDvrController *>(face);
}
