#pragma once

// A console on the real server program whose cameras play one H.264 clip:
// the clip is made once per suite, the console's shell modules and fixture
// once per case, logged in to nothing yet. A case that adds windows or
// cameras drops them in its TearDown before calling this one's.

#include "client/program/kiventry.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/tolmarcservertest.h"

#include <QByteArray>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolmarc::test {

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
        if (m_fixture && shell().connection()->isConnected())
            shell().connection()->disconnect();
        m_fixture.reset();
        m_modules.reset();
        TolmarcServerTest::TearDown();
    }

    QKiv &shell() { return m_fixture->shell(); }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline std::vector<QByteArray> *s_packets = nullptr;
    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_fixture;
};

} // namespace tolmarc::test
