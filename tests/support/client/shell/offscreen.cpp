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
// object (created in QGuiApplicationPrivate::createPlatformIntegration): the
// platform screen, its QScreen and their QObject internals keep each other
// alive until exit. The leak is Qt's. The test programs record allocation
// stacks with the fast unwinder, which stops at the first frame inside Qt's
// libraries (they keep no frame pointers), so each block is named by the Qt
// function that allocates it; the QtCore ones (a QObject's private part, its
// connection lists, its QPointer guard) are internals of an object whose own
// block is reported where it is allocated, so a leak of one of our objects
// is still found. A slow unwinder (fast_unwind_on_malloc=0, which costs every
// allocation a walk of its stack) would reach createPlatformIntegration.
const char *tolmarc::test::offscreenLeakSuppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
           "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QObject::QObject\n"
           "leak:QObjectPrivate::addConnection\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

extern "C" const char *__lsan_default_suppressions()
{
    return tolmarc::test::offscreenLeakSuppressions();
}
