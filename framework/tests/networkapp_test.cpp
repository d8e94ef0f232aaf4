#include "framework/frameworkappmodule.h"
#include "framework/networkmanager.h"

#include "core/app.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(NetworkApp, ApplicationBuildsTheNetworkManager)
{
    QTemporaryDir home;
    QAppModules modules({qFrameworkAppModule()});
    QApp app(QCoreApplication::applicationDirPath(),
             {QStringLiteral("test"), QStringLiteral("-settings_path"), home.path(),
              QStringLiteral("-log_path"), home.path()},
             false);
    QNetworkManager *manager = app.networkManagerObject();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(app.networkManager(), static_cast<IfNetworkManager *>(manager));
    EXPECT_FALSE(manager->isServiceRunning());
}
