#pragma once

// The built-in object factories: one per object-path prefix, registered with
// the object manager at the end of the application object's construction, in
// this order: "object", "video", "audio", "input", "output", "door",
// "scheduler", "pelk", "map", "serial", "pos", "app".
//
// The class of the "pos" row, the point-of-sale channel, lives in its
// message group above this layer; that group hands its factory in with
// qMediaSetPosObjectFactory before the application object is built. Without
// it the "pos" row is left out and "pos" paths are not created.

struct IfApp;
struct IfObjectFactory;
struct IfObjectManager;
class QStringList;

// Makes a new factory (count 0) for the application.
using QObjectFactoryMaker = IfObjectFactory *(*)(IfApp *app);

// Process-wide; thread-safe. Null takes the factory away again.
void qMediaSetPosObjectFactory(QObjectFactoryMaker maker);

// The prefixes in registration order.
QStringList qMediaBuiltinObjectPrefixes();

// Registers every factory of the table with the manager; a prefix the
// manager refuses is skipped.
void qMediaRegisterBuiltinObjectFactories(IfApp *app, IfObjectManager *manager);
