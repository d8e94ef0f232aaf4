/*
 * Gives PTZ tests a running shell and two cameras on the same recorder that record the messages
 * they receive. A test picks the current camera by its path, acts through the manager or an action
 * made by name, and then takes the recorded lines from the cameras.
 */
#pragma once

// A shell with the video and live layers' modules and two PTZ cameras: "a"
// continuous (PTZ type 1) and "b" absolute-position (PTZ type 2).

#include "client/live/livekivmodule.h"
#include "client/live/ptzmanager.h"
#include "client/shell/inputcontext.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "tests/support/client/live/ptzcamera.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

inline const QString kPtzCameraA = QStringLiteral("video.rec1..live..0..cam..0");
inline const QString kPtzCameraB = QStringLiteral("video.rec1..live..0..cam..1");

class PtzShellTest : public ::testing::Test
{
protected:
    PtzShellTest()
        : m_modules({qVideoKivModule(), qLiveKivModule()})
        , fixture(std::make_unique<KivFixture>())
        , a(std::make_unique<PtzCamera>(fixture->shell().app(), kPtzCameraA, 1))
        , b(std::make_unique<PtzCamera>(fixture->shell().app(), kPtzCameraB, 2))
    { }
    ~PtzShellTest() override
    {
        // The shell must go while both cameras still exist. Left to the members' own order, the
        // cameras would be destroyed first.
        fixture->deleteShell();
        a.reset();
        b.reset();
    }

    QKiv &shell() { return fixture->shell(); }
    QPtzManager *ptz() { return shell().ptz(); }
    void makeCurrent(const QString &path) { shell().current()->setVideoChannel(path); }
    std::unique_ptr<QAction> action(const QString &name)
    {
        // Created without a parent, so the returned pointer is the action's only owner.
        return std::unique_ptr<QAction>(shell().actions()->createAction(nullptr, name, {}));
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> fixture;
    std::unique_ptr<PtzCamera> a;
    std::unique_ptr<PtzCamera> b;
};

} // namespace tolmarc::test
