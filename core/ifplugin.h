#pragma once

// Core plug-ins and the plug-in manager that drives them.
//
// A core plug-in is an owned object (IfUnknownDeleteable): the plug-in manager
// owns every plug-in registered with it and deletes it with deleteThis. A
// program constructs its built-in plug-ins with their owner name and adds them
// before the core starts; further plug-ins come from shared libraries in the
// folder "coreplugins" beside the executable. Such a library exports
//
//     extern "C" Q_DECL_EXPORT IfPlugin *pluginObject();
//
// returning a new plug-in (or null); its file name contains "plugin".
// Every operation of a plug-in is called on the core task-scheduler thread.

#include "core/ifunknown.h"

#include <QString>
#include <QStringList>

struct IfPlugin : IfUnknownDeleteable
{
    Q_IF_ID("{398207CA-47B6-40C2-B145-B0D0405EA152}")

    /** Slot 2: the registration name, unique within the program. */
    virtual QString name() = 0;
    /** Slot 3: app is the application object (ask it for IfApp); pluginFolder
        is the folder the plug-ins were loaded from. True when ready. */
    virtual bool init(IfUnknownInterface *app, const QString &pluginFolder) = 0;
    /** Slot 4: begins the plug-in's work. */
    virtual void start() = 0;
    /** Slot 5: loads the plug-in's data after the core connected. */
    virtual void load() = 0;
    /** Slot 6: the reverse of load, before the core disconnects. */
    virtual void unload() = 0;
    /** Slot 7: ends the plug-in's work. */
    virtual void stop() = 0;
    /** Slot 8: releases what init created. */
    virtual void exit() = 0;
};

// The signature of the function "pluginObject" that a plug-in library exports.
using QPluginObjectFunction = IfPlugin *(*)();

// Owned by the application object, not counted. The lookups may be used from
// any thread while the core runs; the other operations run on the core
// task-scheduler thread inside the application's sequences.
struct IfPluginManager : IfUnknownInterface
{
    Q_IF_ID("{3586DA56-ABC0-4185-B16E-D79DED60042A}")

    /** Slot 1: every registered name, in text order. */
    virtual QStringList pluginNames() = 0;
    /** Slot 2: the plug-in's queryInterface; false (out untouched) for an unknown name. */
    virtual bool queryPlugin(const QString &name, const QIfId &id, void **out) = 0;
    /** Slot 3: the registered plug-in (borrowed), or null. */
    virtual IfPlugin *plugin(const QString &name) = 0;
    /** Slot 4: frees the lists; neither exits, deletes nor unloads anything. */
    virtual ~IfPluginManager() = default;
    /** Slot 5: loads the libraries of the folder, then initialises every plug-in. */
    virtual void loadPlugins(const QString &folder) = 0;
    /** Slot 6: start of every plug-in, in load order. */
    virtual void startPlugins() = 0;
    /** Slot 7: load of every plug-in, in load order. */
    virtual void loadPluginData() = 0;
    /** Slot 8: unload of every plug-in, in reverse load order. */
    virtual void unloadPluginData() = 0;
    /** Slot 9: stop of every plug-in, in reverse load order. */
    virtual void stopPlugins() = 0;
    /** Slot 10: exits and deletes every plug-in, then unloads the libraries. */
    virtual void unloadPlugins() = 0;
};
