#pragma once

// The video layer's part of the console's shell: the video display factory,
// the renderer and the overlay layers of a video tile come from here. It
// builds nothing yet; until it does, the window layer's least video display
// factory serves.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qVideoKivModule();
