/*
 * Checks that a failed Q_CHECK_LOG writes its condition, file and category to the given log, or to
 * Qt's warnings when the log is null, and then takes the given action; also checks the counting of
 * QCoreRateLimit.
 */
#include "core/check.h"
#include "core/corelog.h"
#include "tests/support/logcapture.h"

#include <QStringList>
#include <QtGlobal>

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
    // The capture was declared after the log and is destroyed first, so the log must let go of it
    // here.
    log.setFilter(nullptr);
}

// A Qt message handler is a plain function without captures, so the lines it records need a
// global, cleared at the start of the test.
QStringList g_checkWarnings;

void recordCheckWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_checkWarnings.append(text);
}

TEST(CheckLog, WithoutALogTheLineIsAQtWarning)
{
    g_checkWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordCheckWarning);
    const bool failed = guarded(nullptr, -1);
    const bool passed = guarded(nullptr, 2);
    // The previous handler is put back before the first expectation, so an early return from a
    // failed ASSERT cannot leave the recorder installed.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(passed);
    ASSERT_EQ(g_checkWarnings.size(), 1);
    EXPECT_TRUE(
        g_checkWarnings.at(0).startsWith("Network: Check failed: value > 0 (check_test.cpp:"))
        << g_checkWarnings.at(0).toStdString();
}

TEST(CoreRateLimit, OneLinePerIntervalAndTheNextTellsHowManyWereHeldBack)
{
    QCoreRateLimit limit(1000);
    int held = -1;
    EXPECT_TRUE(limit.allow(5000, &held));
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(limit.allow(5001));
    EXPECT_FALSE(limit.allow(5999));
    // Exactly 1000 after the line allowed at 5000, so it passes and reports the two refusals at
    // 5001 and 5999. The refusal at 6500 then writes 0 to held.
    EXPECT_TRUE(limit.allow(6000, &held));
    EXPECT_EQ(held, 2);
    EXPECT_FALSE(limit.allow(6500, &held));
    EXPECT_EQ(held, 0);
}

} // namespace
