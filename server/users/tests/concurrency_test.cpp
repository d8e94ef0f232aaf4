#include "server/users/usercache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Several threads log in, ask rights and take recorder accounts while the
// group of their users changes and temporary accounts come and go; run under
// ThreadSanitizer too.
TEST(UserCacheThreads, LoginsAndRightsStaySoundDuringGroupChanges)
{
    std::atomic<qint64> now {1700000000000};
    QUserCache cache([&now] { return now.load(); });
    cache.setExpirationTime1(10);

    auto groupWith = [](bool video) {
        QUserGroupInfo group;
        group.id = 1;
        group.name = QStringLiteral("Operators");
        QUserGroupDevice device;
        device.device = QStringLiteral("dvr1");
        device.types = {QUserGroupDeviceType {QStringLiteral("video"), {video}}};
        group.devices = {device};
        return group;
    };
    cache.setGroup(groupWith(true));
    constexpr int kUsers = 4;
    for (int i = 0; i < kUsers; ++i) {
        QUserInfo user;
        user.login = QStringLiteral("user%1").arg(i);
        user.passwordMd5 = QUserCache::passwordMd5(QStringLiteral("pw"));
        user.groupId = 1;
        ASSERT_TRUE(cache.setUser(user));
    }

    constexpr int kRounds = 300;
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kUsers; ++t) {
        threads.emplace_back([&, t] {
            QUserCredentials credentials;
            credentials.kind = QUserCredentials::Password;
            credentials.login = QStringLiteral("user%1").arg(t);
            credentials.password = QStringLiteral("pw");
            for (int round = 0; round < kRounds; ++round) {
                IfUserEx *out = nullptr;
                if (!cache.checkPassword(credentials, &out)) {
                    ++failures;
                    continue;
                }
                QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(out);
                // Either group version: the answer is one of the two, never a torn one.
                user->hasRight(QStringLiteral("dvr1"), QStringLiteral("video"), 0);
                if (!user->hasAccess(QStringLiteral("dvr1")))
                    ++failures;
                const QUserLoginData data = QUserCache::loginData(user.get());
                if (!cache.addTemporaryAccount(data.user, data.group))
                    ++failures;
                // The sweep of another thread may have ended the account already.
                const QString dvrLogin
                    = cache.dvrAccountData(QStringLiteral("dvr1"), data.dvrLogin, data.dvrPassword)
                          .dvrLogin;
                if (!dvrLogin.isEmpty() && dvrLogin != data.dvrLogin)
                    ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            cache.setGroup(groupWith(round % 2 == 0));
            now += 700000; // every check may sweep now
            cache.userLogins();
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The stored users never expire.
    for (int i = 0; i < kUsers; ++i)
        EXPECT_TRUE(cache.hasUser(QStringLiteral("user%1").arg(i)));
}
