#pragma once

// A test fixture with the real server program started for each case
// (tolmarcserver.h) and stopped after it, exiting with 0.

#include "tests/support/client/window/tolmarcserver.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

class TolmarcServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM));
        ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
    }
    void TearDown() override
    {
        if (m_server->isRunning()) {
            EXPECT_EQ(m_server->stop(), 0);
        }
    }

    std::unique_ptr<TolmarcServer> m_server;
};

} // namespace tolmarc::test
