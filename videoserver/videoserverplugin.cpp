// The loadable video-server connection plug-in (videoservermanager.h).

#include "videoserver/videoservermanager.h"

#include <dlfcn.h>

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    // The library stays mapped once loaded: its own copies of the core's
    // per-thread and per-class state (the threads it made, the network
    // thread's caches, the counted classes' trackers) outlive the plug-in
    // manager's unload, and their code must still be there when they go.
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&pluginObject), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return new QVideoServerManager;
}
