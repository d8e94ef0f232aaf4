#pragma once

// A plug-in of the application found by name and interface.

#include "core/ifapp.h"
#include "core/ifplugin.h"

#include <QString>

// The plug-in of the name with the interface T; null without one.
template <class T> T *qQueryPlugin(IfApp *app, const char *name)
{
    if (!app || !app->pluginManager())
        return nullptr;
    void *face = nullptr;
    if (!app->pluginManager()->queryPlugin(QString::fromLatin1(name), T::kId, &face))
        return nullptr;
    return static_cast<T *>(face);
}
