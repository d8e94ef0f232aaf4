#pragma once

// The scheduler layer's module of the application object: it builds the
// item factory (IfApp::schedulerItemFactory) after the connection manager,
// adds the built-in categories and runs its kind registrars at the
// registration step, attaches the factories at each log-in and detaches
// them at each log-out, and deletes the item factory first of all the
// services. Programs that link the scheduler list it last of the layers
// below them in their QAppModules installer:
//
//     qSchedulerAppModule({&registerSchedulerBuiltinKinds})

#include "core/appmodule.h"

#include <vector>

struct IfApp;
struct IfSchedulerItemFactory;

// A function that registers item kinds into the application's item factory,
// run at the registration step after the built-in categories, in list order.
using QSchedulerKindRegistrar = void (*)(IfApp *app, IfSchedulerItemFactory *factory);

QAppModuleFactory qSchedulerAppModule(std::vector<QSchedulerKindRegistrar> kinds = {});
