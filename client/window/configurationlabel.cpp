/*
 * Paints the label's text turned by 270 degrees, replacing QLabel's own drawing.
 */
#include "client/window/configurationlabel.h"

#include <QPainter>

void QConfigurationLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Moved before rotating, so the 15 pixels count along the widget's own axes.
    painter.translate(width() - 15, height() - 15);
    painter.rotate(270);
    painter.drawText(0, 0, text());
}
