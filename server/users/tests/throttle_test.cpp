/*
 * Drives the login throttle on a clock set by hand and checks when a login is refused, for how
 * long, and what is logged. The first test plays tables of steps, each table against a fresh
 * throttle, so no count carries over from one case to the next. The second locks one name,
 * compares the captured log lines in order, then sets both limits to zero. Both hand the throttle
 * a lambda that reads a local `now`, so time moves only where a test adds to it.
 */
#include "server/users/loginthrottle.h"

#include "core/app.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

namespace {
// Start of the test clock in milliseconds. The expectations depend only on the time added to it,
// not on the value itself.
constexpr qint64 kStart = 1700000000000;
constexpr QLoginEntry kCommand = QLoginEntry::Command;
constexpr QLoginEntry kLocal = QLoginEntry::LocalConfiguration;
constexpr QLoginEntry kHttp = QLoginEntry::Http;
constexpr QLoginEntry kEvents = QLoginEntry::Events;
} // namespace

TEST(LoginThrottle, CountsFailuresPerEntryAddressAndName)
{
    // Steps on one clock: fail, succeed, advance, or expect allowed / refused
    // (with the milliseconds left).
    enum Op { Fail, Succeed, Advance, Allowed, Refused };
    struct Step
    {
        Op op;
        // Part of what failures are counted under: a lock on kCommand leaves the same address and
        // name free on kHttp and kEvents.
        QLoginEntry entry;
        const char *address;
        const char *name;
        qint64 ms; // Advance: the step; Refused: the time left (0: any)
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
    };
    // Limit 3 per name, 6 per address, window 60 s, lockout 300 s.
    const QLoginThrottle::Settings settings {3, 60000, 300000, 6};
    const char *a = "10.0.0.1";
    // Steps build on those before them, so their order matters. In the case of many names, u1 to
    // u5 make five failures, one short of the address limit of 6, and u6 is still allowed. The
    // failure of u6 is the sixth and locks every name there. Had the earlier success of u6 cleared
    // the address count, only two failures would stand and the refusal would not come.
    const Case cases[] = {
        {"a name is locked after the limit, for the lockout",
            {{Fail, kCommand, a, "admin", 0}, {Fail, kCommand, a, "admin", 0},
                {Allowed, kCommand, a, "admin", 0}, {Fail, kCommand, a, "admin", 0},
                {Refused, kCommand, a, "admin", 300000}, {Advance, kCommand, nullptr, "", 299999},
                {Refused, kCommand, a, "admin", 1}, {Advance, kCommand, nullptr, "", 1},
                {Allowed, kCommand, a, "admin", 0}}},
        {"another name, address or entry is not locked by it",
            {{Fail, kCommand, a, "admin", 0}, {Fail, kCommand, a, "admin", 0},
                {Fail, kCommand, a, "admin", 0}, {Refused, kCommand, a, "admin", 0},
                {Allowed, kCommand, a, "operator", 0}, {Allowed, kCommand, "10.0.0.2", "admin", 0},
                {Allowed, kHttp, a, "admin", 0}, {Allowed, kEvents, a, "admin", 0},
                {Allowed, kCommand, "", "admin", 0}}},
        {"a success of another name clears nothing",
            {{Fail, kCommand, a, "admin", 0}, {Fail, kCommand, a, "admin", 0},
                {Succeed, kCommand, a, "operator", 0}, {Fail, kCommand, a, "admin", 0},
                {Refused, kCommand, a, "admin", 0}, {Allowed, kCommand, a, "operator", 0}}},
        {"a success clears its own name",
            {{Fail, kHttp, a, "admin", 0}, {Fail, kHttp, a, "admin", 0},
                {Succeed, kHttp, a, "admin", 0}, {Fail, kHttp, a, "admin", 0},
                {Fail, kHttp, a, "admin", 0}, {Allowed, kHttp, a, "admin", 0}}},
        {"many names from one address lock the address on that entry only",
            {{Fail, kHttp, a, "u1", 0}, {Fail, kHttp, a, "u2", 0}, {Fail, kHttp, a, "u3", 0},
                {Fail, kHttp, a, "u4", 0}, {Succeed, kHttp, a, "u6", 0}, {Fail, kHttp, a, "u5", 0},
                {Allowed, kHttp, a, "u6", 0}, {Fail, kHttp, a, "u6", 0},
                {Refused, kHttp, a, "anybody", 300000}, {Allowed, kCommand, a, "anybody", 0},
                {Allowed, kHttp, "10.0.0.2", "anybody", 0}}},
        {"loopback on the local port stays open while the command port locks it",
            {{Fail, kCommand, "127.0.0.1", "localConfiguration", 0},
                {Fail, kCommand, "127.0.0.1", "localConfiguration", 0},
                {Fail, kCommand, "127.0.0.1", "localConfiguration", 0},
                {Refused, kCommand, "127.0.0.1", "localConfiguration", 0},
                {Allowed, kLocal, "127.0.0.1", "localConfiguration", 0}}},
        {"recorders behind one address with a wrong event password lock the event entry",
            {{Fail, kEvents, a, "", 0}, {Fail, kEvents, a, "", 0}, {Fail, kEvents, a, "", 0},
                {Refused, kEvents, a, "", 0}, {Allowed, kCommand, a, "", 0},
                {Allowed, kCommand, a, "admin", 0}, {Allowed, kHttp, a, "admin", 0}}},
        {"failures outside the window start it again",
            {{Fail, kCommand, a, "x", 0}, {Fail, kCommand, a, "x", 0},
                {Advance, kCommand, nullptr, "", 60001}, {Fail, kCommand, a, "x", 0},
                {Fail, kCommand, a, "x", 0}, {Allowed, kCommand, a, "x", 0},
                {Fail, kCommand, a, "x", 0}, {Refused, kCommand, a, "x", 0}}},
        {"a mapped IPv4 address is the IPv4 address",
            {{Fail, kCommand, "::ffff:10.0.0.1", "x", 0}, {Fail, kCommand, a, "x", 0},
                {Fail, kCommand, "::ffff:10.0.0.1", "x", 0}, {Refused, kCommand, a, "x", 0}}},
        {"after a lockout the count starts from zero",
            {{Fail, kCommand, a, "x", 0}, {Fail, kCommand, a, "x", 0}, {Fail, kCommand, a, "x", 0},
                {Advance, kCommand, nullptr, "", 300000}, {Fail, kCommand, a, "x", 0},
                {Allowed, kCommand, a, "x", 0}}},
    };
    for (const Case &c : cases) {
        qint64 now = kStart;
        // The lambda captures the clock by reference, so an Advance step is seen at the throttle's
        // next call. `now` is declared first and therefore outlives the throttle.
        QLoginThrottle throttle([&now] { return now; });
        throttle.setSettings(settings);
        int index = 0;
        for (const Step &step : c.steps) {
            // Advance steps have a null address. fromLatin1 turns a null pointer into a null
            // QString, so the conversion can stand ahead of the switch.
            const QString address = QString::fromLatin1(step.address);
            const QString name = QString::fromLatin1(step.name);
            switch (step.op) {
            case Fail:
                throttle.record(step.entry, address, name, false);
                break;
            case Succeed:
                throttle.record(step.entry, address, name, true);
                break;
            case Advance:
                // In the first case 299999 ms leave 1 ms of the 300000 ms lockout, and 1 ms more
                // ends it: the name is free at exactly the full time.
                now += step.ms;
                break;
            case Allowed:
                // Zero means not locked. EXPECT rather than ASSERT lets the remaining steps and
                // cases run after a mismatch.
                EXPECT_EQ(throttle.lockedMs(step.entry, address, name), 0)
                    << c.name << " step " << index;
                break;
            case Refused: {
                const qint64 left = throttle.lockedMs(step.entry, address, name);
                EXPECT_GT(left, 0) << c.name << " step " << index;
                if (step.ms > 0)
                    EXPECT_EQ(left, step.ms) << c.name << " step " << index;
                break;
            }
            }
            // Advance steps count too, so the printed index is the zero-based position in the
            // case's table.
            ++index;
        }
    }
}

TEST(LoginThrottle, LogsLocksAndRefusalsWithEntryNameAndTimeAndCanBeSwitchedOff)
{
    tolmarc::test::AppFixture fixture;
    QApp &app = fixture.build();
    QTestLogCapture capture;
    app.log()->setFilter(&capture);

    qint64 now = kStart;
    QLoginThrottle throttle([&now] { return now; });
    throttle.setLog(app.log());
    // Two failures lock a name for 30 s. The address limit of 100 is out of reach here, so the
    // lock and its log line come from the name alone.
    throttle.setSettings({2, 60000, 30000, 100});
    const QString address = QStringLiteral("192.0.2.7");
    // The line break has to appear escaped in the log, so that a login name cannot split a message
    // into two lines.
    const QString name = QStringLiteral("ad\nmin");
    throttle.record(kHttp, address, name, false);
    // This second failure reaches the limit and writes the first expected line, the lock itself.
    throttle.record(kHttp, address, name, false);
    EXPECT_EQ(throttle.checkAttempt(kHttp, address, name), 30000);
    now += 10000;
    // 10000 ms of the 30000 ms lockout have passed, so 20000 remain, logged as 20 s. A refused
    // attempt does not extend the lock.
    EXPECT_EQ(throttle.checkAttempt(kHttp, address, name), 20000);
    // The quiet check logs nothing.
    EXPECT_EQ(throttle.lockedMs(kHttp, address, name), 20000);
    // The capture is declared after the fixture and is destroyed before it, so the log must let go
    // of it first. The messages already captured stay readable.
    app.log()->setFilter(nullptr);
    EXPECT_EQ(capture.messages(QStringLiteral("UserManager"), QStringLiteral("Core")),
        QStringList({QStringLiteral("Login `ad\\nmin` from 192.0.2.7 locked on the HTTP API for "
                                    "30 s after 2 failed logins"),
            QStringLiteral("Login `ad\\nmin` from 192.0.2.7 refused on the HTTP API: too many "
                           "failed logins, locked for 30 s more"),
            QStringLiteral("Login `ad\\nmin` from 192.0.2.7 refused on the HTTP API: too many "
                           "failed logins, locked for 20 s more")}));

    // Limits of zero switch the throttle off. The lock set above still had 20 s to run, yet it no
    // longer counts.
    throttle.setSettings({0, 60000, 30000, 0});
    EXPECT_EQ(throttle.lockedMs(kHttp, address, name), 0);
    for (int i = 0; i < 10; ++i)
        throttle.record(kCommand, QStringLiteral("192.0.2.8"), name, false);
    EXPECT_EQ(throttle.lockedMs(kCommand, QStringLiteral("192.0.2.8"), name), 0);
}
