#pragma once

// The scheduler layer's part of the console's shell: the task editor and the
// console's scheduler actions come from here. It builds nothing yet.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qSchedulerKivModule();
