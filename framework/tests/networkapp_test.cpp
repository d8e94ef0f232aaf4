#include "framework/frameworkappmodule.h"
#include "tests/support/appfixture.h"
#include "framework/networkmanager.h"

#include "core/app.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(NetworkApp, ApplicationBuildsTheNetworkManager)
{
    tolmarc::test::AppFixture fixture({qFrameworkAppModule()});
    QApp &app = fixture.build();
    QNetworkManager *manager = app.networkManagerObject();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(app.networkManager(), static_cast<IfNetworkManager *>(manager));
    EXPECT_FALSE(manager->isServiceRunning());
}
