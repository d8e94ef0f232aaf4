// The OpenGL test programs of the console run on a real X display
// (scripts/with-xvfb) with Qt's xcb platform and Mesa's software driver,
// which keeps blocks until exit that only its own globals point to. Mesa
// unloads the driver before the leak check runs, and the check then reports
// those blocks as leaks of an unknown library. The driver is loaded here
// first, never to be unloaded, so that its globals still hold the blocks at
// exit. The programs record allocation stacks with the fast unwinder like
// every other test program (the slow one, which a suppression by Qt's frames
// needed, made every allocation walk its stack: the tests took about four
// times as long).
#include <dlfcn.h>

namespace {

const bool g_mesaDriverKept = [] {
    if (!dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE))
        dlopen("swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

} // namespace
