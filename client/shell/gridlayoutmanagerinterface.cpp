/*
 * Fits a zoom rectangle into the picture by limiting its size, then shifting it.
 */
#include "client/shell/gridlayoutmanagerinterface.h"

QRect qClampGridZoom(const QRect &zoom)
{
    constexpr int kSide = 10000;
    QRect r = zoom.normalized();
    if (r.isEmpty())
        return QRect(0, 0, kSide, kSide);
    // Size goes first: with a larger width, moveRight could push left below 0.
    r.setWidth(qMin(r.width(), kSide));
    r.setHeight(qMin(r.height(), kSide));
    if (r.left() < 0)
        r.moveLeft(0);
    if (r.top() < 0)
        r.moveTop(0);
    if (r.right() > kSide - 1)
        r.moveRight(kSide - 1);
    if (r.bottom() > kSide - 1)
        r.moveBottom(kSide - 1);
    return r;
}
