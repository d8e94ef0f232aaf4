#pragma once

// The scheduler layer's part in building the application object: it creates
// the item factory (IfApp::schedulerItemFactory) with the application, adds
// the built-in categories and runs the registered kind registrars at the
// built-in registration step, attaches the factories at each log-in and
// detaches them at each log-out, and deletes the item factory with the
// application. Programs that link the scheduler call
// qSchedulerAddAppExtension() once before they build their QApp.

#include "core/appextension.h"

struct IfApp;
struct IfSchedulerItemFactory;

class QSchedulerAppExtension final : public IfAppExtension
{
public:
    void step(QApp &app, QAppStep step) override;
};

// Registers the process-wide scheduler extension; registering twice has no effect.
void qSchedulerAddAppExtension();
// The process-wide instance, for tests that register and remove it themselves.
QSchedulerAppExtension *qSchedulerAppExtension();

// A function that registers item kinds into the application's item factory,
// run at the application's built-in registration step after the built-in
// categories, in the order the registrars were added. Thread-safe;
// adding one twice has no effect.
using QSchedulerKindRegistrar = void (*)(IfApp *app, IfSchedulerItemFactory *factory);
void qSchedulerAddKindRegistrar(QSchedulerKindRegistrar registrar);
void qSchedulerRemoveKindRegistrar(QSchedulerKindRegistrar registrar);
