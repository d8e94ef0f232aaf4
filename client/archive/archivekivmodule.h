#pragma once

// The archive layer's part of the console's shell: the archive service and
// its players, built when the shell's services have started and shut down
// (archive thread first, then the players) before the message center; the
// archive player view ("ArchPlayerView"), the archive actions
// ("ArchiveAction.<command>") and the run-player action ("ArchiveRunPlayer");
// the e-map manager, built after the archive service and torn down before
// it, with the e-map view ("emap"), the e-map tree ("EmapManagerView") and
// the e-map action ("emap"), which the shell registers with kiv.emap.

#include "client/window/kivmodule.h"

// The layer's module for the shell root, made anew for every shell built
// while the program's installer lives.
QKivModuleFactory qArchiveKivModule();
