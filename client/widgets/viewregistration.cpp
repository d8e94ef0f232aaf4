/*
 * Passes a factory to the view manager and settles its ownership: a refused one is deleted, so
 * callers must not use the pointer after false.
 */
#include "client/widgets/viewregistration.h"

#include "client/shell/factoryinterfaces.h"
#include "client/shell/viewmanager.h"

bool qRegisterView(ViewManagerInterface &views, const QString &name, const QString &category,
    const QString &text, const QString &icon, ViewFactoryInterface *factory)
{
    if (views.registerView(name, category, text, icon, factory))
        return true;
    delete factory;
    return false;
}

bool qRegisterView(ViewManagerInterface &views, const QString &name, ViewFactoryInterface *factory)
{
    // The empty category means no catalogue entry.
    return qRegisterView(views, name, QString(), QString(), QString(), factory);
}
