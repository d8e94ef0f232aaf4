#pragma once

// A number and a rectangle eased from a start to a target. Neither holds a
// timer: both read the display's animation clock, a tick counter advanced
// once per refresh period, and compute their value on demand, so durations
// count in ticks and every layer of one display shares one time base.
//
// Plain values without a lock: whoever embeds one reads and changes it under
// the display mutex. Before a clock is bound a value rests at its target.

#include <QEasingCurve>
#include <QRectF>
#include <QtGlobal>

class AnimatedValue
{
public:
    void setClock(const qint64 *clock) { m_clock = clock; }
    void setEasingCurve(const QEasingCurve &curve) { m_curve = curve; }
    // At least 0.0001; the motion restarts from the current value.
    void setRate(double rate);
    // Jumps to the value.
    void setValue(double value);
    void animateTo(double value);
    void animateFromTo(double from, double to);
    double value() const;

    double target() const { return m_to; }
    qint64 durationTicks() const { return m_duration; }

private:
    qint64 now() const { return m_clock ? *m_clock : 0; }
    qint64 ticksFor(double distance) const;

    const qint64 *m_clock = nullptr;
    double m_from = 0;
    double m_to = 0;
    double m_rate = 0.1;
    qint64 m_start = 0;
    qint64 m_duration = 0;
    QEasingCurve m_curve {QEasingCurve::Linear};
};

class AnimatedRect
{
public:
    void setClock(const qint64 *clock) { m_clock = clock; }
    void setEasingCurve(const QEasingCurve &curve) { m_curve = curve; }
    void setRect(const QRectF &rect);
    void animate(const QRectF &from, const QRectF &to, qint64 ticks);
    void animateTo(const QRectF &to, qint64 ticks);
    // Rests at the null rectangle.
    void reset();
    QRectF rect() const;

private:
    qint64 now() const { return m_clock ? *m_clock : 0; }

    const qint64 *m_clock = nullptr;
    QRectF m_from;
    QRectF m_to;
    qint64 m_start = 0;
    qint64 m_duration = 0;
    QEasingCurve m_curve {QEasingCurve::Linear};
};
