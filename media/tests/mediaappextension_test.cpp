#include "notifyrecorder.h"

#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "media/devicemanager.h"
#include "media/mediaappextension.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

TEST(MediaAppExtension, TheApplicationObjectHandsOutADeviceManagerOnItsScheduler)
{
    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    qMediaAddAppExtension();
    {
        auto app = std::make_unique<QApp>(
            appDir.path(),
            QStringList{"Tolmarc", "-log_path", logDir.path(), "-settings_path", settingsDir.path()},
            false);
        IfDeviceManager *manager = app->deviceManager();
        ASSERT_NE(manager, nullptr);
        void *out = nullptr;
        EXPECT_TRUE(app->deviceManager()->queryInterface(IfDeviceManager::kId, &out));
        EXPECT_EQ(out, static_cast<void *>(manager));

        app->initApplication();
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(manager->device("tolmarc", info.slot()));
        info->setActive(true);
        EXPECT_EQ(manager->deviceIds(), QStringList{"tolmarc"});
        app->exitApplication();
        // The description outlives neither the manager nor the application.
        info = nullptr;
    }
    qAppRemoveExtension(qMediaAppExtension());
}
