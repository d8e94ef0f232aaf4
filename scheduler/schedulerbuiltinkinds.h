#pragma once

// The twenty built-in scheduler item kinds of every program: the device
// events and conditions, the time events and conditions, and the device
// actions, each with its category, icon, text and configuration view.
//
// Programs register them once, after qSchedulerAddAppExtension() and before
// any other kind registrar and before they build their QApp, so that the
// application's item factory gets them right after its built-in categories:
//
//     qSchedulerAddAppExtension();
//     qSchedulerAddBuiltinKinds();

struct IfApp;
struct IfSchedulerItemFactory;

// Registers the twenty kinds (events, then conditions, then actions); the
// results of the registrations are not looked at. A QSchedulerKindRegistrar.
void registerSchedulerBuiltinKinds(IfApp *app, IfSchedulerItemFactory *factory);

// Adds registerSchedulerBuiltinKinds as a kind registrar; twice has no effect.
void qSchedulerAddBuiltinKinds();
