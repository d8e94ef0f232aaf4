/*
 * Drives both animated types with a local counter as their clock, so a test moves time by adding
 * ticks and needs no waiting.
 */
#include "client/video/animatedvalue.h"

#include <gtest/gtest.h>

TEST(AnimatedValue, CountsItsMotionInClockTicks)
{
    qint64 clock = 100;
    AnimatedValue value;
    value.setValue(0.7);
    EXPECT_DOUBLE_EQ(value.value(), 0.7); // no clock yet: at rest
    value.setClock(&clock);
    value.setValue(0.4);
    EXPECT_DOUBLE_EQ(value.value(), 0.4);

    value.setRate(0.02);
    value.animateTo(1.0);
    // A distance of 0.6 at 0.02 per tick takes 30 ticks, so 15 ticks later the value is halfway,
    // at 0.7.
    EXPECT_EQ(value.durationTicks(), 30);
    clock += 15;
    EXPECT_NEAR(value.value(), 0.7, 1e-9);
    // Retargeting halfway continues from the halfway value.
    value.animateTo(0.7);
    // The value is already at 0.7 apart from rounding, and so small a distance rounds to no ticks.
    EXPECT_EQ(value.durationTicks(), 0);
    EXPECT_NEAR(value.value(), 0.7, 1e-9);
    value.animateTo(0.9);
    // The rate set earlier still holds: 0.2 at 0.02 per tick.
    EXPECT_EQ(value.durationTicks(), 10);
    clock += 5;
    EXPECT_NEAR(value.value(), 0.8, 1e-9);
    clock += 1000;
    EXPECT_DOUBLE_EQ(value.value(), 0.9);
}

TEST(AnimatedValue, RoundsDurationsHalfUpAndKeepsARate)
{
    qint64 clock = 0;
    // The rows cover rounding a half up, an exact quotient, no distance at all and a downward
    // motion, whose length counts without its sign.
    const struct
    {
        double rate, from, to;
        qint64 ticks;
    } rows[]
        = {{0.1, 0.0, 0.25, 3}, {0.01, 0.0, 0.25, 25}, {0.1, 0.5, 0.5, 0}, {0.1, 1.0, 0.0, 10}};
    for (const auto &row : rows) {
        AnimatedValue value;
        value.setClock(&clock);
        value.setRate(row.rate);
        value.animateFromTo(row.from, row.to);
        EXPECT_EQ(value.durationTicks(), row.ticks) << row.rate << " " << row.to;
    }
    AnimatedValue zero;
    zero.setClock(&clock);
    zero.setRate(0);
    zero.animateFromTo(0, 0.001);
    EXPECT_EQ(zero.durationTicks(), 10); // rate 0.0001
}

TEST(AnimatedRect, ReachesItsTargetExactlyOnTheLastTick)
{
    qint64 clock = 7;
    AnimatedRect rect;
    rect.setClock(&clock);
    rect.setEasingCurve(QEasingCurve::InOutSine);
    rect.setRect(QRectF(0, 0, 100, 100));
    rect.animateTo(QRectF(50, 50, 10, 10), 10);
    clock += 5;
    const QRectF half = rect.rect();
    // The curve is eased, so only the bounds of the intermediate position are checked.
    EXPECT_GT(half.left(), 0);
    EXPECT_LT(half.left(), 50);
    // The elapsed ticks now equal the duration, and rect() returns the stored target without
    // interpolating.
    clock += 5;
    EXPECT_EQ(rect.rect(), QRectF(50, 50, 10, 10));
    clock += 100;
    EXPECT_EQ(rect.rect(), QRectF(50, 50, 10, 10));
    rect.reset();
    EXPECT_TRUE(rect.rect().isNull());
}
