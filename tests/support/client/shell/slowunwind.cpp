// The OpenGL test programs of the console run on a real X display
// (scripts/with-xvfb) with Qt's xcb platform and Mesa, which keep blocks until
// exit in libraries that they have unloaded by then; the leak check matches
// those blocks to Qt's platform only through their whole allocation stack,
// which the fast unwinder cannot walk through Qt's and Mesa's libraries. The
// offscreen programs keep the fast unwinder (offscreen.cpp).
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
