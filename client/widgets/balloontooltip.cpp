/*
 * Draws a fixed 250 by 110 speech balloon: the constructor builds one outline that serves both as
 * the window mask and as the painted shape, and setText and showAt fill and place it.
 */
#include "client/widgets/balloontooltip.h"

#include <QBitmap>
#include <QPainter>
#include <QRegion>

QBalloonToolTip::QBalloonToolTip(QWidget *parent)
    : QWidget(parent, Qt::Popup)
    , m_textRect(10, 40, 230, 60)
{
    setFixedSize(250, 110);
    m_outline.moveTo(250, 0);
    m_outline.lineTo(250, 30);
    m_outline.lineTo(250, 110);
    m_outline.lineTo(0, 110);
    m_outline.lineTo(0, 30);
    // The edge stops at x 230, so closing back to (250, 0) draws the pointer's slant.
    m_outline.lineTo(230, 30);
    m_outline.closeSubpath();
    setMask(QRegion(m_outline.toFillPolygon().toPolygon()));
    m_text.setTextFormat(Qt::RichText);
    m_text.setTextWidth(m_textRect.width());
    hide();
}

void QBalloonToolTip::setText(const QString &richText)
{
    m_text.setText(richText);
    update();
}

void QBalloonToolTip::showAt(const QPoint &screenPoint)
{
    // For x 1000 the left edge lands at 750.
    move(screenPoint.x() - width(), screenPoint.y());
    show();
}

void QBalloonToolTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(m_outline);
    painter.drawStaticText(m_textRect.topLeft(), m_text);
}
