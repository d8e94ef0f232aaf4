#include "tests/support/notifyrecorder.h"

#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "media/devicemanager.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MediaAppModule, TheApplicationObjectHandsOutADeviceManagerOnItsScheduler)
{
    tolmarc::test::AppFixture fixture({qMediaAppModule()});
    {
        std::unique_ptr<QApp> app = fixture.make();
        IfDeviceManager *manager = app->deviceManager();
        ASSERT_NE(manager, nullptr);
        void *out = nullptr;
        EXPECT_TRUE(app->deviceManager()->queryInterface(IfDeviceManager::kId, &out));
        EXPECT_EQ(out, static_cast<void *>(manager));

        app->initApplication();
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(manager->device("tolmarc", info.slot()));
        info->setActive(true);
        EXPECT_EQ(manager->deviceIds(), QStringList {"tolmarc"});
        app->exitApplication();
        // The description outlives neither the manager nor the application.
        info = nullptr;
    }
}
