#pragma once

// The geometry of a grid layout: its size in cells and one rectangle per
// cell (index y * W + x). The entry of an area's top-left cell holds the
// area's rectangle in cell units, the other cells it covers a null rectangle.
// After every change the grid is normalised (at least 1 x 1, every rectangle
// clipped to the grid); its 32 x 32 outline picture is drawn when it is asked
// for after a change (most grids, those of layouts' settings, never show it).
//
// Not locked: its owner (a layout's settings, the layout manager) guards it.

#include "client/shell/gridlayoutmanagerinterface.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QDomElement;

class QGridData : public QObject, public GridDataInterface
{
    Q_OBJECT
    Q_INTERFACES(GridDataInterface)

public:
    explicit QGridData(QObject *parent = nullptr);

    // From a "layout" element of the layout types document (w, h and its
    // "rect" children); anything else leaves a 1 x 1 grid.
    void fromElement(const QDomElement &layout);
    void setGrid(const QSize &size, const QList<QRect> &rects);

    void assign(GridDataInterface *other) override;
    const QSize &size() override { return m_size; }
    const QList<QRect> &rects() override { return m_rects; }
    QImage image() override;
    bool checkRect(int index, QRect rect) override;
    bool setRect(int index, QRect rect) override;

    int cellCount() const { return m_size.width() * m_size.height(); }

private:
    void normalise();
    void drawImage();

    QSize m_size;
    QList<QRect> m_rects;
    QImage m_image;
    bool m_imageStale = true;
};
