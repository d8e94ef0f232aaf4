#pragma once

// The console's layers above the window layer (video, live views, archive,
// scheduler configuration, and whatever a program adds) give the shell root
// their services, views, actions and video layers through modules, in the
// manner of the core's QAppModules: QKiv itself never includes a header of a
// higher layer. Each layer gives the shell one module object, an
// IfKivModule, which owns what it builds (unique_ptr members, released in
// reverse order in its teardown) and hands the shell plain pointers.
//
// A program installs its layers once, before it builds the shell, with one
// scoped installer that lists a module factory per layer, lowest layer first:
//
//     QKivModules modules({qVideoKivModule(), qLiveKivModule(), ...});
//     QKiv shell(&application, &app);
//
// Every QKiv built while the installer lives makes one module per factory, in
// that order, at the start of its constructor, and destroys them in reverse
// order at the end of its destructor, after the last teardown. A program installs
// only the modules it needs; a shell built without an installer has the
// window layer's own services alone.
//
// Where the hooks run. The points are named after what the shell has just
// done in its construction order, never after a layer's service:
// - bind: once, before the registration steps, first module first: a module
//   adds the factories of its layer to the shell's catalogue by row name
//   (catalogue.h). A row bound by a module replaces the window layer's
//   binding of that row; rows that no binding names are not registered.
// - build(point): at each QKivPoint of the constructor, first module first;
//   teardown(point): at the same point's place in the destructor, last module
//   first, so what the modules build is torn down in the reverse order.
// - connectionChanged: after the shell built its tool windows for a new
//   connection (first module first), and before it deletes them when the
//   connection goes (last module first).
//
// Thread: everything runs on the GUI thread, like the shell.

#include "core/moduleinstaller.h"

class QKiv;

namespace QShellCatalogue {
struct Bindings;
}

// The points of the shell's construction at which the modules build, and
// where its destructor tears them down.
enum class QKivPoint {
    // Built once the services the shell holds have started (through the
    // message center's start-up): the modules build their services here.
    // Torn down after the shell shut the archive service down, before the
    // message center shuts down and the plug-ins are unloaded.
    ServicesStarted,
    // Built at the end of the constructor, after the registration steps.
    // Torn down first, once the shell removed its event filter and before it
    // deletes its tool windows.
    Registered,
};

class IfKivModule
{
public:
    virtual ~IfKivModule() = default;

    virtual void bind(QKiv &, QShellCatalogue::Bindings &) { }
    virtual void build(QKiv &, QKivPoint) { }
    virtual void teardown(QKiv &, QKivPoint) { }
    virtual void connectionChanged(QKiv &, bool /*connected*/) { }
};

// Makes one module for one shell.
using QKivModuleFactory = QModuleInstaller<IfKivModule>::Factory;

// The scoped installer (core/moduleinstaller.h): while it lives, every QKiv
// built gets one module of each factory, in list order; it removes its
// factories when it goes.
using QKivModules = QModuleInstaller<IfKivModule>;
