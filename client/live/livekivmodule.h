#pragma once

// The live layer's part of the console's shell: the grid layout manager, the
// PTZ manager, the joystick manager and the audio player (built once the
// shell's services have started), the main view of video windows
// ("WindowMainView"), the layout, PTZ, device and audio actions, and the PTZ
// control window of each connection.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qLiveKivModule();
