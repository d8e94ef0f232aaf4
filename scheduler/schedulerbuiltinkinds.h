#pragma once

// The twenty built-in scheduler item kinds of every program: the device
// events and conditions, the time events and conditions, and the device
// actions, each with its category, icon, text and configuration view.
//
// Programs list them first among the scheduler module's kind registrars, so
// that the application's item factory gets them right after its built-in
// categories:
//
//     qSchedulerAppModule({&registerSchedulerBuiltinKinds})

struct IfApp;
struct IfSchedulerItemFactory;

// Registers the twenty kinds (events, then conditions, then actions); the
// results of the registrations are not looked at. A QSchedulerKindRegistrar.
void registerSchedulerBuiltinKinds(IfApp *app, IfSchedulerItemFactory *factory);
