#pragma once

// A shell with the video and live layers' modules, and channels that the
// test serves in its own process: outputs, inputs, cameras and audio
// channels of the recorder "rec1", each reached through its proxy's serving
// side. Commands run on them are recorded as "SetOutput 1" lines.

#include "client/live/livekivmodule.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "media/ifchannels.h"
#include "tests/support/client/live/servedchannel.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tolmarc::test {

inline QString channelPathOf(const QString &kind, const QString &type, int number)
{
    return QStringLiteral("%1.rec1..live..0..%2..%3").arg(kind, type).arg(number);
}

class DeviceShellTest : public ::testing::Test
{
protected:
    DeviceShellTest()
        : m_modules({qVideoKivModule(), qLiveKivModule()})
        , fixture(std::make_unique<KivFixture>())
    { }
    ~DeviceShellTest() override { fixture->deleteShell(); }

    QKiv &shell() { return fixture->shell(); }
    IfApp *app() { return fixture->shell().app(); }

    template <class Action = QAction>
    std::unique_ptr<Action> action(
        const QString &name, const QHash<QString, QVariant> &context = {})
    {
        QAction *made = shell().actions()->createAction(nullptr, name, context);
        auto *typed = qobject_cast<Action *>(made);
        if (!typed)
            delete made;
        return std::unique_ptr<Action>(typed);
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> fixture;
};

} // namespace tolmarc::test
