#include "core/check.h"
#include "core/corelog.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

namespace {

bool guarded(IfAppLog *log, int value)
{
    Q_CHECK_LOG(log, value > 0, "Network", return false);
    return true;
}

TEST(CheckLog, FailedConditionLogsItsTextPlaceAndCategoryAndTakesTheAction)
{
    QCoreLog log(false, QString());
    QTestLogCapture capture;
    log.setFilter(&capture);

    EXPECT_TRUE(guarded(&log, 1));
    EXPECT_TRUE(capture.entries().isEmpty());

    EXPECT_FALSE(guarded(&log, 0));
    ASSERT_EQ(capture.entries().size(), 1);
    EXPECT_TRUE(capture.entries().at(0).startsWith("Check failed: value > 0 (check_test.cpp:"))
        << capture.entries().at(0).toStdString();
    EXPECT_EQ(capture.categories().at(0), "Network");
    log.setFilter(nullptr);
}

TEST(CheckLog, NullLogStillChecks)
{
    EXPECT_FALSE(guarded(nullptr, -1));
    EXPECT_TRUE(guarded(nullptr, 2));
}

TEST(CoreRateLimit, OneLinePerIntervalAndTheNextTellsHowManyWereHeldBack)
{
    QCoreRateLimit limit(1000);
    int held = -1;
    EXPECT_TRUE(limit.allow(5000, &held));
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(limit.allow(5001));
    EXPECT_FALSE(limit.allow(5999));
    EXPECT_TRUE(limit.allow(6000, &held));
    EXPECT_EQ(held, 2);
    EXPECT_FALSE(limit.allow(6500, &held));
    EXPECT_EQ(held, 0);
}

} // namespace
