#pragma once

// The scheduler layer's part of the console's shell: the task editor
// ("SchedulerConfigView") and the forms of the built-in scheduler items,
// bound to their rows of the shell's catalogue.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qSchedulerKivModule();
