#pragma once

// The console's core: the layer modules of its application object and its
// three core plug-ins. The program entry and every test that builds a
// console's core use the same two.

#include "core/appmodule.h"

#include <vector>

class QApp;

// The layer modules of the console's core, lowest layer first.
std::vector<QAppModuleFactory> kivAppModules();
// The recorder controller ("kiv"), the server connection ("tolmarc") and the
// scheduler ("kiv"), then starts the core.
void addCorePlugins(QApp &app);
