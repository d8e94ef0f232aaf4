// The console test support against the real server: a local login, users
// made through the server's own commands, and their logins on the command
// port.

#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

using ServerLogin = TolmarcServerTest;

TEST_F(ServerLogin, ALocalConsoleMakesAnAdministratorAndAUserWhoBothLogInOnTheCommandPort)
{
    TolmarcServer &server = *m_server;
    ASSERT_GT(server.commandPort(), 0);
    // The message proxy's own line names its port, which is a free one.
    ASSERT_GT(server.proxyPort(), 0);
    EXPECT_NE(server.proxyPort(), server.commandPort());
    EXPECT_NE(server.proxyPort(), server.localPort());
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        EXPECT_TRUE(createServerUser(local, "anna", "Anna-pw-1", true));
        EXPECT_TRUE(createServerUser(local, "bert", "Bert-pw-2", false));
        local.shell().connection()->disconnect();
    }
    const struct
    {
        const char *login;
        const char *password;
        bool in;
    } cases[] {{"anna", "Anna-pw-1", true}, {"bert", "Bert-pw-2", true}, {"anna", "wrong", false},
        {"nobody", "Anna-pw-1", false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.login) + "/" + row.password);
        KivFixture console;
        // A refused login is told in a box, answered here.
        PromptRecorder prompts;
        EXPECT_EQ(logInOnCommandPort(console, server, row.login, row.password), row.in);
        EXPECT_EQ(console.shell().connection()->isConnected(), row.in);
        EXPECT_EQ(prompts.requests().isEmpty(), row.in);
        if (console.shell().connection()->isConnected())
            console.shell().connection()->disconnect();
    }
}
