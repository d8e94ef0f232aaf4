// The widget tests run on the offscreen platform. CTest gives the cases that
// environment, but listing the cases runs the program without it, and the
// QApplication of the test main needs a platform before any case runs.
#include "tests/support/client/shell/offscreen.h"

#include <QByteArray>
#include <QtGlobal>

namespace {
const bool g_offscreen = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();
} // namespace

// Qt 5.15's offscreen platform never frees the screens of its integration
// object (created in QGuiApplicationPrivate::createPlatformIntegration). The
// leak is Qt's; suppressing it needs the whole allocation stack, which the
// fast unwinder cannot walk through Qt's libraries.
const char *tolmarc::test::offscreenLeakSuppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}

extern "C" const char *__lsan_default_suppressions()
{
    return tolmarc::test::offscreenLeakSuppressions();
}
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
