// On an X server (no window manager): an operator window that becomes the
// current window while it is built, before it is shown, leaves the focus with
// the window that the start-up put in front, as the configuration window is
// with one startup record. X keeps a request to activate a window that is not
// mapped yet and carries it out when the window maps.

#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

TEST(OperatorWindowOrder, AWindowThatBecomesCurrentBeforeItIsShownLeavesTheFocusInFront)
{
    KivFixture fixture;
    QWidget front;
    front.setWindowTitle("Front");
    front.resize(400, 300);
    front.show();
    front.activateWindow();
    ASSERT_TRUE(waitFor([&] { return front.isActiveWindow(); }, 10000));
    auto window = std::make_unique<QMainApplicationWindow>(fixture.services(), "window.n0",
        QWindowSettings(), fixture.shell().settings()->localSettings("window_n0"),
        QHash<QString, QVariant> {{"window", "window.n0"}, {"winnum", 0}});
    // Its native window exists before it is shown, as the entry's windows'.
    window->winId();
    fixture.shell().windowManager()->addWindow("window.n0", {}, window.get());
    ASSERT_EQ(fixture.shell().windowManager()->currentWindow(), "window.n0");
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle()->isExposed(); }, 10000));
    // A moment for a kept activation to arrive.
    QElapsedTimer moment;
    moment.start();
    waitFor([&] { return !front.isActiveWindow() || moment.elapsed() > 1000; }, 5000);
    EXPECT_TRUE(front.isActiveWindow());
    EXPECT_FALSE(window->isActiveWindow());
    window.reset();
}
