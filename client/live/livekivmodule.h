#pragma once

// The live layer's part of the console's shell: grid layouts, PTZ, audio,
// keyboard shortcuts, quick access and joysticks come from here. It builds
// nothing yet; until it does, the window layer's least builds serve.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qLiveKivModule();
