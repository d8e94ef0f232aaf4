/*
 * Reads, checks and changes the division of a grid into rectangular areas, and draws its small
 * outline. Each way of setting the grid stores the new size and rectangles, runs the normalising
 * step and marks the picture stale; image() redraws only then. A single area is changed through
 * setRect(), which first asks checkRect() and then repairs the cells that the change swallowed or
 * left uncovered.
 */
#include "client/live/griddata.h"

#include <QDomElement>
#include <QPainter>

QGridData::QGridData(QObject *parent)
    : QObject(parent)
{
    normalise();
}

void QGridData::fromElement(const QDomElement &layout)
{
    // Cleared first, so an element with another tag name ends as the 1 x 1 grid that normalise()
    // makes.
    m_size = QSize();
    m_rects.clear();
    if (layout.tagName() == QLatin1String("layout")) {
        auto number = [](const QDomElement &e, const char *name) {
            return e.attribute(QLatin1String(name), QStringLiteral("0")).toInt();
        };
        const int w = number(layout, "w");
        const int h = number(layout, "h");
        m_size = QSize(w, h);
        if (m_size.isValid()) {
            // One null entry per cell makes every index computed below valid.
            for (int i = 0; i < w * h; ++i)
                m_rects.append(QRect());
            for (QDomElement rect = layout.firstChildElement(QStringLiteral("rect"));
                 !rect.isNull(); rect = rect.nextSiblingElement(QStringLiteral("rect"))) {
                const QRect r(
                    number(rect, "x"), number(rect, "y"), number(rect, "w"), number(rect, "h"));
                // Areas that stick out of the grid are skipped. In a 2 x 2 grid, x 1, y 0, w 1, h
                // 2 fits and is stored at index 0 * 2 + 1 = 1. A later rectangle with the same
                // corner replaces the earlier one.
                if (r.isValid() && r.x() >= 0 && r.y() >= 0 && r.x() + r.width() <= w
                    && r.y() + r.height() <= h)
                    m_rects[r.y() * w + r.x()] = r;
            }
        }
    }
    normalise();
    m_imageStale = true;
}

void QGridData::setGrid(const QSize &size, const QList<QRect> &rects)
{
    m_size = size;
    m_rects = rects;
    normalise();
    m_imageStale = true;
}

void QGridData::assign(GridDataInterface *other)
{
    if (!other)
        return;
    setGrid(other->size(), other->rects());
}

void QGridData::normalise()
{
    if (m_size.width() <= 0 || m_size.height() <= 0)
        m_size = QSize(1, 1);
    // Only a completely empty list gets this first area; in a larger grid the other cells are then
    // filled up with null rectangles.
    if (m_rects.isEmpty())
        m_rects.append(QRect(0, 0, 1, 1));
    const QRect bounds(QPoint(0, 0), m_size);
    for (int i = 0; i < cellCount(); ++i) {
        if (m_rects.size() < i + 1)
            m_rects.append(QRect());
        // Negative extents are flipped before clipping, and an area wholly outside the grid
        // becomes null.
        if (!m_rects.at(i).isNull())
            m_rects[i] = m_rects.at(i).normalized() & bounds;
    }
}

QImage QGridData::image()
{
    if (m_imageStale)
        drawImage();
    return m_image;
}

void QGridData::drawImage()
{
    m_imageStale = false;
    // The outline spans the coordinates 0 to 32 inclusive, so the last border line needs a 33rd
    // pixel before scaling to 32 x 32.
    QImage picture(33, 33, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::darkGray);
        painter.setBrush(Qt::NoBrush);
        const double sx = 32.0 / m_size.width();
        const double sy = 32.0 / m_size.height();
        for (const QRect &r : qAsConst(m_rects))
            if (!r.isNull())
                painter.drawRect(
                    QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy));
    }
    m_image = picture.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool QGridData::checkRect(int index, QRect rect)
{
    if (index < 0 || index >= m_rects.size())
        return false;
    // A null rectangle is allowed and means that the area is given up; other rectangles without
    // extent are refused.
    if (!rect.isValid() && !rect.isNull())
        return false;
    if (!QRect(QPoint(0, 0), m_size).contains(rect) && !rect.isNull())
        return false;
    if (rect.isNull())
        return true;
    for (int j = 0; j < m_rects.size(); ++j) {
        const QRect &other = m_rects.at(j);
        if (j == index || other.isNull())
            continue;
        // Another area may be swallowed whole but not cut. With an area of cells 0 and 2 in a 2 x
        // 2 grid, the top row is refused while the full grid is accepted.
        if (!(other & rect).isEmpty() && !rect.contains(other))
            return false;
    }
    return true;
}

bool QGridData::setRect(int index, QRect rect)
{
    if (!checkRect(index, rect))
        return false;
    const QRect old = m_rects.at(index);
    m_rects[index] = rect;
    for (int j = 0; j < m_rects.size(); ++j)
        if (j != index && m_rects.at(j) != rect && !(m_rects.at(j) & rect).isEmpty())
            m_rects[j] = QRect();
    // Cells of the old area that the new one leaves free become single-cell areas. Shrinking a
    // full 2 x 2 area to its left column gives cells 1 and 3 their own 1 x 1 rectangles; a null
    // rectangle splits the whole old area this way.
    if (!old.isNull()) {
        for (int y = old.top(); y <= old.bottom(); ++y)
            for (int x = old.left(); x <= old.right(); ++x) {
                const int cell = y * m_size.width() + x;
                if (!rect.contains(QPoint(x, y)) && cell < m_rects.size())
                    m_rects[cell] = QRect(x, y, 1, 1);
            }
    }
    normalise();
    m_imageStale = true;
    return true;
}
