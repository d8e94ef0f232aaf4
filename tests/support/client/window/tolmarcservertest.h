#pragma once

// A test fixture with the real server program started for each case
// (tolmarcserver.h) and stopped after it, exiting with 0.

#include "tests/support/client/window/tolmarcserver.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        // The end of the server's log tells what it made of a failed case;
        // read once it stopped, so that the lines before its shutdown are there
        // too.
        if (HasFailure()) {
            fprintf(stderr, "%s\n", m_server->output().right(16000).constData());
            const QByteArray errors = m_server->errors();
            if (!errors.isEmpty())
                fprintf(stderr, "Server's standard error:\n%s\n", errors.right(16000).constData());
        }
    }

    std::unique_ptr<TolmarcServer> m_server;
};

} // namespace tolmarc::test
