/*
 * Builds the application with the framework module and checks the network manager it produces.
 * Command-line options are followed through the application into the manager, and from there into
 * a command socket made by its factory.
 */
#include "framework/cmdsocket.h"
#include "framework/frameworkappmodule.h"
#include "framework/ifnetwork.h"
#include "framework/networkmanager.h"

#include "core/app.h"

#include "tests/support/appfixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(NetworkApp, ApplicationBuildsTheNetworkManager)
{
    tolmarc::test::AppFixture fixture({qFrameworkAppModule()});
    QApp &app = fixture.build();
    QNetworkManager *manager = app.networkManagerObject();
    ASSERT_NE(manager, nullptr);
    // The interface accessor and the concrete one must give the same object.
    EXPECT_EQ(app.networkManager(), static_cast<IfNetworkManager *>(manager));
    // Building the application alone must not start the service.
    EXPECT_FALSE(manager->isServiceRunning());
}

TEST(NetworkApp, NetworkOptionsReachTheManagerAndItsCommandSockets)
{
    struct Row
    {
        QStringList options;
        int stopTimeoutMs;
        int maxRequestsInFlight;
    } rows[] = {
        {{}, QNetworkManager::kDefaultStopTimeoutMs, IfCmdSocket::kDefaultMaxRequestsInFlight},
        {{"-networkStopTimeoutMs", "1234", "-networkMaxRequestsInFlight", "7"}, 1234, 7},
        // Not numbers, or below 1: the defaults.
        {{"-networkStopTimeoutMs", "x", "-networkMaxRequestsInFlight", "0"},
            QNetworkManager::kDefaultStopTimeoutMs, IfCmdSocket::kDefaultMaxRequestsInFlight},
    };
    for (const Row &row : rows) {
        // A new application for each row keeps one row's options from reaching the next.
        tolmarc::test::AppFixture fixture({qFrameworkAppModule()});
        QApp &app = fixture.build(row.options);
        QNetworkManager *manager = app.networkManagerObject();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->stopTimeoutMs(), row.stopTimeoutMs)
            << row.options.join(' ').toStdString();
        QIfHolder<IfCmdSocket> socket;
        // The socket comes back through the holder's slot, while the return value only tells
        // success.
        ASSERT_TRUE(manager->socketFactory()->createCmdSocket(1, nullptr, socket.slot(), false));
        // The limit is read through the concrete class, so the cast relies on the factory making a
        // QCmdSocket.
        EXPECT_EQ(
            static_cast<QCmdSocket *>(socket.get())->maxRequestsInFlight(), row.maxRequestsInFlight)
            << row.options.join(' ').toStdString();
    }
}
