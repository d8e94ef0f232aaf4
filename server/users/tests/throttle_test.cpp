#include "server/users/loginthrottle.h"

#include "core/app.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 kStart = 1700000000000;
} // namespace

TEST(LoginThrottle, CountsFailuresPerAddressWithinTheWindow)
{
    // Steps on one clock: fail, succeed, advance, or expect allowed / refused.
    enum Op { Fail, Succeed, Advance, Allowed, Refused };
    struct Step
    {
        Op op;
        const char *address;
        qint64 ms; // Advance only
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
    };
    const QLoginThrottle::Settings settings {3, 60000, 300000};
    const Case cases[] = {
        {"locked after the limit, for the lockout",
            {{Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Allowed, "10.0.0.1", 0},
                {Fail, "10.0.0.1", 0}, {Refused, "10.0.0.1", 0}, {Advance, nullptr, 299999},
                {Refused, "10.0.0.1", 0}, {Advance, nullptr, 1}, {Allowed, "10.0.0.1", 0}}},
        {"another address is not affected",
            {{Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0},
                {Refused, "10.0.0.1", 0}, {Allowed, "10.0.0.2", 0}, {Allowed, "", 0}}},
        {"failures outside the window start it again",
            {{Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Advance, nullptr, 60001},
                {Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Allowed, "10.0.0.1", 0},
                {Fail, "10.0.0.1", 0}, {Refused, "10.0.0.1", 0}}},
        {"a success clears the count",
            {{Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Succeed, "10.0.0.1", 0},
                {Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Allowed, "10.0.0.1", 0}}},
        {"a mapped IPv4 address is the IPv4 address",
            {{Fail, "::ffff:10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Fail, "::ffff:10.0.0.1", 0},
                {Refused, "10.0.0.1", 0}}},
        {"after a lockout the count starts from zero",
            {{Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0}, {Fail, "10.0.0.1", 0},
                {Advance, nullptr, 300000}, {Fail, "10.0.0.1", 0}, {Allowed, "10.0.0.1", 0}}},
    };
    for (const Case &c : cases) {
        qint64 now = kStart;
        QLoginThrottle throttle([&now] { return now; });
        throttle.setSettings(settings);
        int index = 0;
        for (const Step &step : c.steps) {
            const QString address = QString::fromLatin1(step.address);
            switch (step.op) {
            case Fail:
                throttle.record(address, false);
                break;
            case Succeed:
                throttle.record(address, true);
                break;
            case Advance:
                now += step.ms;
                break;
            case Allowed:
                EXPECT_TRUE(throttle.allowed(address)) << c.name << " step " << index;
                break;
            case Refused:
                EXPECT_FALSE(throttle.allowed(address)) << c.name << " step " << index;
                break;
            }
            ++index;
        }
    }
}

TEST(LoginThrottle, LogsEveryRefusalWithTheAddressAndCanBeSwitchedOff)
{
    tolmarc::test::AppFixture fixture;
    QApp &app = fixture.build();
    QTestLogCapture capture;
    app.log()->setFilter(&capture);

    qint64 now = kStart;
    QLoginThrottle throttle([&now] { return now; });
    throttle.setLog(app.log());
    throttle.setSettings({2, 60000, 30000});
    throttle.record(QStringLiteral("192.0.2.7"), false);
    throttle.record(QStringLiteral("192.0.2.7"), false);
    EXPECT_FALSE(throttle.allowed(QStringLiteral("192.0.2.7")));
    now += 10000;
    EXPECT_FALSE(throttle.allowed(QStringLiteral("192.0.2.7")));
    app.log()->setFilter(nullptr);
    EXPECT_EQ(capture.messages(QStringLiteral("UserManager"), QStringLiteral("Core")),
        QStringList({QStringLiteral("Login from 192.0.2.7 locked for 30 s after 2 failed logins"),
            QStringLiteral(
                "Login from 192.0.2.7 refused: too many failed logins, locked for 30 s more"),
            QStringLiteral(
                "Login from 192.0.2.7 refused: too many failed logins, locked for 20 s more")}));

    throttle.setSettings({0, 60000, 30000});
    EXPECT_TRUE(throttle.allowed(QStringLiteral("192.0.2.7")));
    for (int i = 0; i < 10; ++i)
        throttle.record(QStringLiteral("192.0.2.8"), false);
    EXPECT_TRUE(throttle.allowed(QStringLiteral("192.0.2.8")));
}
