#pragma once

// The built-in object factories: one per object-path prefix, registered with
// the object manager at the end of the application object's construction, in
// this order: "object", "video", "audio", "input", "output", "door",
// "scheduler", "pelk", "map", "serial", "pos", "app".
//
// The class of the "pos" row, the point-of-sale channel, lives above this
// layer; the program hands its maker to the media module
// (qMediaAppModule). Without it the "pos" row is left out and "pos" paths
// are not created.

struct IfApp;
struct IfObjectFactory;
struct IfObjectManager;
class QStringList;

// Makes a new factory (count 0) for the application.
using QObjectFactoryMaker = IfObjectFactory *(*)(IfApp *app);

// The prefixes in registration order.
QStringList qMediaBuiltinObjectPrefixes();

// Registers every factory of the table with the manager, the "pos" row with
// the maker pos when it is given; a prefix the manager refuses is skipped.
void qMediaRegisterBuiltinObjectFactories(
    IfApp *app, IfObjectManager *manager, QObjectFactoryMaker pos = nullptr);
