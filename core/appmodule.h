#pragma once

// The layers above the core build the services of the application object that
// the core cannot build itself (the network manager and command dispatcher of
// the framework, the frame allocator, device manager, codec factory and
// archive lists of the media layer, the scheduler's item factory, and
// whatever the programs add). Each layer gives QApp one module object, an
// IfAppModule, which owns what it builds and hands QApp plain pointers
// through QApp's setters (QApp never deletes them).
//
// A program installs its layers once, before it builds QApp, with one scoped
// installer that lists a module factory per layer, lowest layer first:
//
//     QAppModules modules({qFrameworkAppModule(), qMediaAppModule(...), ...});
//     QApp app(folder, arguments, echo);
//
// Every QApp built while the installer lives makes one module per factory, in
// that order, at the start of its constructor, and destroys them in reverse
// order at the end of its destructor. A new service of a layer is added to
// that layer's module; the core does not change.
//
// Where the hooks run. QApp's own sequences are fixed, and the services of
// the layers sit between QApp's own members. The hooks therefore carry the
// position in QApp's sequence, named after what QApp itself has just done,
// never after a layer's service:
// - build(point): QApp's constructor calls every module at each QAppPoint, in
//   the order below; teardown(point): the destructor calls every module at
//   the same point's place in its own order (see QAppPoint). At one point,
//   build runs from the last module to the first and teardown from the first
//   to the last, so what the modules build at one point is torn down in
//   exactly the reverse order. (This is how QApp's order puts the scheduler's
//   item factory before the media layer's codec factory and archive lists,
//   and deletes them after.)
// - registerTypes: once, at the end of the constructor, first module first
//   (message groups, object factories, scheduler kinds).
// - start(stage) / stop(stage): in the start sequence, first module first,
//   just after QApp logged the stage's line; in the stop sequence, last
//   module first (see QAppStage).
// - load: after the plug-ins loaded their data, first module first; save:
//   before the plug-ins unload it, last module first.
// - periodic: in the periodic task, before it is posted again, first module
//   first.
//
// Thread: the factories, the constructor and destructor of a module, build,
// teardown and registerTypes run on the thread that builds and deletes QApp;
// the other hooks on the core task-scheduler thread.

#include "core/moduleinstaller.h"

#include <functional>
#include <memory>
#include <vector>

class QApp;

// The points of QApp's constructor at which the modules build their
// services, in the constructor's order, and where the destructor tears them
// down.
enum class QAppPoint {
    // Built after the log got its folder, before the settings root is set;
    // torn down after the core task scheduler is deleted.
    LogReady,
    // Built after the settings root is set, before the object manager;
    // torn down after the object manager is released.
    SettingsReady,
    // Built after the core task scheduler, before the thread pools;
    // torn down after the thread pools, before the core task scheduler.
    TaskSchedulerReady,
    // Built after the connection manager, before the periodic task;
    // torn down first, after the periodic task is deleted.
    ConnectionManagerReady,
};

// The stages of the start and stop sequences at which the modules run.
enum class QAppStage {
    // Start: after "> Codecs init", before the plug-ins load.
    // Stop: after "> Codecs exit", once the plug-ins are unloaded.
    Plugins,
    // Start: after "> Network start", before the plug-ins start.
    // Stop: after "> Network exit", once the plug-ins stopped and the
    // thread pools and the core task scheduler are idle.
    PluginsRunning,
};

class IfAppModule
{
public:
    virtual ~IfAppModule() = default;

    virtual void build(QApp &app, QAppPoint point) = 0;
    virtual void teardown(QApp &app, QAppPoint point) = 0;
    virtual void registerTypes(QApp &) { }
    virtual void start(QApp &, QAppStage) { }
    virtual void stop(QApp &, QAppStage) { }
    virtual void load(QApp &) { }
    virtual void save(QApp &) { }
    virtual void periodic(QApp &) { }
};

// Makes one module for one QApp.
using QAppModuleFactory = QModuleInstaller<IfAppModule>::Factory;

// The scoped installer (core/moduleinstaller.h): while it lives, every QApp
// built gets one module of each factory, in list order; it removes its
// factories when it goes.
using QAppModules = QModuleInstaller<IfAppModule>;
