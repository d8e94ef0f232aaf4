#pragma once

// The video layer's part of the console's shell: the video display factory
// (with its video threads), the OpenGL renderer factory of the displays and
// the "AspectRatioAction".

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qVideoKivModule();
