#pragma once

// The media layer's module of the application object: it builds the frame
// allocator after the settings root, the device manager on the core task
// scheduler after that scheduler, and the codec factory and the archive
// lists with their two readers after the connection manager; it registers
// the built-in object factories with the object manager, runs the codec
// factory's init and exit in the start and stop sequences and the
// allocator's housekeeping in the periodic task, and deletes what it built
// at the destructor's places. Programs that link the media layer list
// qMediaAppModule() in their QAppModules installer, after the framework's.

#include "core/appmodule.h"
#include "media/builtinobjectfactories.h"

// pos: the maker of the "pos" row of the built-in object factories (the
// point-of-sale channel of a layer above), or null to leave that row out.
QAppModuleFactory qMediaAppModule(QObjectFactoryMaker pos = nullptr);
