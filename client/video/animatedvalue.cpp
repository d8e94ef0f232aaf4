/*
 * Computes a number or a rectangle on its way between two positions. Each new motion overwrites
 * start, target, start tick and duration; the getters then derive the current position from the
 * bound clock, so nothing is updated per tick. Retargeting reads the current position first, which
 * keeps the motion continuous.
 */
#include "client/video/animatedvalue.h"

#include <cmath>

void AnimatedValue::setRate(double rate)
{
    // The floor keeps the division in ticksFor() finite when the rate is zero or negative.
    m_rate = qMax(rate, 0.0001);
    animateTo(m_to);
}

void AnimatedValue::setValue(double value)
{
    m_from = m_to = value;
    m_start = now();
    m_duration = 0;
}

void AnimatedValue::animateTo(double value)
{
    animateFromTo(this->value(), value);
}

void AnimatedValue::animateFromTo(double from, double to)
{
    m_from = from;
    m_to = to;
    m_start = now();
    m_duration = ticksFor(std::fabs(to - from));
}

qint64 AnimatedValue::ticksFor(double distance) const
{
    // Adding 0.5 before truncating rounds half up: a distance of 0.25 at rate 0.1 is 2.5 ticks and
    // becomes 3.
    return static_cast<qint64>(distance / m_rate + 0.5);
}

double AnimatedValue::value() const
{
    if (!m_clock)
        return m_to;
    const qint64 elapsed = *m_clock - m_start;
    // A zero duration also leaves here, before it could become the divisor below.
    if (m_duration <= 0 || elapsed >= m_duration)
        return m_to;
    const double progress
        = m_curve.valueForProgress(static_cast<double>(elapsed) / static_cast<double>(m_duration));
    return m_from + progress * (m_to - m_from);
}

void AnimatedRect::setRect(const QRectF &rect)
{
    animate(rect, rect, 0);
}

void AnimatedRect::animate(const QRectF &from, const QRectF &to, qint64 ticks)
{
    m_from = from;
    m_to = to;
    m_start = now();
    m_duration = ticks;
}

void AnimatedRect::animateTo(const QRectF &to, qint64 ticks)
{
    animate(rect(), to, ticks);
}

void AnimatedRect::reset()
{
    animate(QRectF(), QRectF(), 0);
}

QRectF AnimatedRect::rect() const
{
    if (!m_clock)
        return m_to;
    const qint64 elapsed = *m_clock - m_start;
    if (m_duration <= 0 || elapsed >= m_duration)
        return m_to;
    const double p
        = m_curve.valueForProgress(static_cast<double>(elapsed) / static_cast<double>(m_duration));
    // The four edges are interpolated separately; width and height follow from them.
    auto edge = [p](double a, double b) { return a + p * (b - a); };
    QRectF result;
    result.setCoords(edge(m_from.left(), m_to.left()), edge(m_from.top(), m_to.top()),
        edge(m_from.right(), m_to.right()), edge(m_from.bottom(), m_to.bottom()));
    return result;
}
