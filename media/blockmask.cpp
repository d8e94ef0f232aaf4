/*
 * Copies a picture plane by plane, clearing the grid cells that are masked. apply allocates the
 * new picture and sets the pointer and stride members for each plane before it calls maskPlane,
 * which reads them. An empty mask costs no copy, because the source itself is handed out with one
 * more reference.
 */
#include "media/blockmask.h"

#include "core/ifframe.h"
#include "media/pictureops.h"

bool QBlockMask::setCells(const QByteArray &cells)
{
    if (!cells.isEmpty() && cells.size() != kCells)
        return false;
    m_cells = cells;
    return true;
}

bool QBlockMask::apply(IfFrame *source, IfFrame **out)
{
    if (!source || !out)
        return false;
    if (m_cells.isEmpty() || source->meta()->format() != QMediaFormat::Picture) {
        source->addRef();
        *out = source;
        return true;
    }
    IfFrame *picture = nullptr;
    if (!m_allocator
        || !m_allocator->allocateVideo(
            &picture, source->meta()->width(), source->meta()->height(), 0))
        return false;
    picture->meta()->copyFrom(source->meta());
    for (int plane = 0; plane < 3; ++plane) {
        // The first plane has full size and the other two half the width and height: 640 × 480
        // gives 320 × 240.
        const int shift = plane == 0 ? 0 : 1;
        m_source = source->data() + source->raw()->offset(plane);
        m_sourceStride = source->raw()->stride(plane);
        m_destination = picture->data() + picture->raw()->offset(plane);
        m_destinationStride = picture->raw()->stride(plane);
        maskPlane(source->meta()->width() >> shift, source->meta()->height() >> shift);
    }
    *out = picture;
    return true;
}

void QBlockMask::maskPlane(int width, int height)
{
    m_width = width;
    m_height = height;
    for (int row = 0; row < kGrid; ++row) {
        // Multiplying before dividing makes neighbouring rows share an edge and leaves no gap: a
        // height of 120 gives the edges 0, 7, 15, 22 and so on up to 120.
        const int y0 = row * m_height / kGrid;
        const int y1 = (row + 1) * m_height / kGrid;
        int column = 0;
        while (column < kGrid) {
            const char value = m_cells.at(kGrid * row + column);
            // Neighbouring cells with the same byte are handled as one run, so a row without
            // masked cells takes a single copy.
            int end = column + 1;
            while (end < kGrid && m_cells.at(kGrid * row + end) == value)
                ++end;
            const int x0 = column * m_width / kGrid;
            const int x1 = end * m_width / kGrid;
            // The results of the single copies and clears are not looked at: a
            // run that fails leaves its part of the new picture as it is.
            if (x1 > x0 && y1 > y0) {
                quint8 *target = m_destination + qint64(y0) * m_destinationStride + x0;
                if (value != 0)
                    clearPlane(target, m_destinationStride, x1 - x0, y1 - y0);
                else
                    copyPlane(target, m_destinationStride,
                        m_source + qint64(y0) * m_sourceStride + x0, m_sourceStride, x1 - x0,
                        y1 - y0);
            }
            column = end;
        }
    }
}
