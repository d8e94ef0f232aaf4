#pragma once

// A console on the real server program whose cameras play one H.264 clip:
// the clip is made once per suite, the console's shell modules and fixture
// once per case, logged in to nothing yet. A case that adds windows or
// cameras drops them in its TearDown before calling this one's; the operator
// window that openWindow makes goes there too at the latest.

#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/program/kiventry.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolmarc::test {

// The console's one operator window "Front" ("window.n0"), made as the
// console makes its windows at the start, and the current window; the
// connection screens are stand-ins.
inline std::vector<std::unique_ptr<QMainApplicationWindow>> openFrontWindow(QKiv &shell)
{
    QWindowSettings front;
    front.enabled = true;
    front.title = "Front";
    QWindowSettingsList records;
    records << front;
    shell.windows()->saveStartupWindows(records);
    for (const char *type : {"ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
        if (!shell.viewManager()->contains(type))
            registerTestView(&shell, type, "", "", 0);
    auto windows = createOperatorWindows(shell);
    shell.windows()->setCurrentWindow("window.n0");
    return windows;
}

class ClipServerConsoleTest : public TolmarcServerTest
{
protected:
    static constexpr QSize kClip {320, 180};

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString clip = s_dir->filePath("clip.h264");
        ASSERT_TRUE(makeClip(clip, kClip, 30));
        s_packets = new std::vector<QByteArray>(readPackets(clip));
    }
    static void TearDownTestSuite()
    {
        delete s_packets;
        s_packets = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        m_modules = std::make_unique<QKivModules>(kivShellModules());
        m_fixture = std::make_unique<KivFixture>(
            QStringList {"-serverManager.localPort", QString::number(m_server->localPort())},
            [](const QString &folder) { linkCorePlugins(folder); });
    }
    void TearDown() override
    {
        m_windows.clear();
        if (m_fixture && shell().connection()->isConnected())
            shell().connection()->disconnect();
        m_fixture.reset();
        m_modules.reset();
        TolmarcServerTest::TearDown();
    }

    QKiv &shell() { return m_fixture->shell(); }

    // The operator window "Front" (openFrontWindow).
    void openWindow() { m_windows = openFrontWindow(shell()); }
    // The window's layout area; null before openWindow.
    QGridLayoutView *view()
    {
        return m_windows.empty() ? nullptr : m_windows.front()->findChild<QGridLayoutView *>();
    }
    WindowStateInterface *state() { return shell().windows()->windowState("window.n0"); }
    // Waits until the layout area shows the layout with that many areas on a
    // display.
    bool shows(const QString &layout, int areas)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                QGridLayoutView *v = view();
                return v && v->currentSettings() && v->currentSettings()->id() == layout
                    && v->display() && v->areaRects().size() == areas;
            },
            20000);
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline std::vector<QByteArray> *s_packets = nullptr;
    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    std::vector<std::unique_ptr<QMainApplicationWindow>> m_windows;
};

} // namespace tolmarc::test
