/*
 * Keeps the view, stream and context of each cell of a fixed grid in memory, behind the interface
 * a display reads its layout from. Setters of these three write under m_lock, release it and then
 * emit the matching signal; the getters take the same lock, so a display may read from another
 * thread while the test writes. Zoom is one area index and changes without a signal. Parameters,
 * values and the fisheye state are not stored: their setters do nothing and their getters return
 * constants. gridChanged comes from changeGrid() alone, and the grid itself stays as constructed.
 */
#pragma once

// Grid layout settings for the display tests: a grid of W x H single cells,
// one view, stream and context per cell, and the change signals the display
// follows.

#include "client/shell/gridlayoutmanagerinterface.h"

#include <QMutex>
#include <QObject>
#include <QVector>

namespace tolmarc::test {

class QTestGridSettings : public QObject, public GridLayoutSettingsInterface
{
    Q_OBJECT

public:
    QTestGridSettings(int columns, int rows)
        : m_size(columns, rows)
    {
        // Areas are numbered row by row: in a 2 x 2 grid area 1 is the cell (1, 0) and area 2 is
        // (0, 1).
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                m_rects.append(QRect(x, y, 1, 1));
        m_views.resize(m_rects.size());
        m_streams.fill(0, m_rects.size());
        m_contexts.resize(m_rects.size());
    }

    bool enabled() override { return true; }
    int scope() override { return 2; }
    QString id() override { return QStringLiteral("layout.test"); }
    int areaCount() override { return m_rects.size(); }
    void gridData(QSize &size, QList<QRect> &rects) override
    {
        QMutexLocker locker(&m_lock);
        size = m_size;
        rects = m_rects;
    }
    void gridData(GridDataInterface *) override { }
    void setView(int area, QString name) override
    {
        {
            QMutexLocker locker(&m_lock);
            // The index must lie inside the grid, as operator[] does not grow the vector; view()
            // uses value() and gives an empty name for an area outside it.
            m_views[area] = name;
        }
        // Emitted after the inner block has released m_lock. QMutex is not recursive, so a
        // directly connected slot that calls view() would otherwise deadlock.
        emit viewChanged(area, name);
    }
    QString view(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_views.value(area);
    }
    void setZoom(int area, QRect zoom) override
    {
        QMutexLocker locker(&m_lock);
        // At most one area is zoomed. An empty rectangle ends the zoom whichever area it names,
        // and zooming a second area replaces the first.
        m_zoomed = zoom.isEmpty() ? -1 : area;
    }
    QRect zoom(int) override { return QRect(0, 0, 10000, 10000); }
    bool isZoom(int area) override
    {
        QMutexLocker locker(&m_lock);
        return area == m_zoomed;
    }
    void setParam(QString, QVariant) override { }
    QVariant param(QString) override { return {}; }
    void setValue(int, QString, QVariant) override { }
    QVariant value(int, QString) override { return {}; }
    bool setStream(int area, int stream) override
    {
        {
            QMutexLocker locker(&m_lock);
            m_streams[area] = stream;
        }
        emit streamChanged(area, stream);
        return true;
    }
    int stream(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_streams.value(area);
    }
    void setContext(int area, QContextData context) override
    {
        {
            QMutexLocker locker(&m_lock);
            m_contexts[area] = context;
        }
        emit contextChanged(area);
    }
    QContextData context(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_contexts.value(area);
    }
    bool isAreaEmpty(int) override { return false; }
    bool swap(int, int) override { return false; }
    void setFisheyePan(int, double) override { }
    void setFisheyeTilt(int, double) override { }
    void setFisheyeZoom(int, double) override { }
    double fisheyePan(int) override { return 0; }
    double fisheyeTilt(int) override { return 1; }
    double fisheyeZoom(int) override { return 0; }
    void changeFisheyeView(int, bool) override { }
    bool isFisheyePanoramaView(int) override { return false; }

    void changeGrid() { emit gridChanged(); }

signals:
    void gridChanged();
    void viewChanged(int area, const QString &view);
    void contextChanged(int area);
    void streamChanged(int item, int stream);

private:
    QMutex m_lock;
    QSize m_size;
    QList<QRect> m_rects;
    QVector<QString> m_views;
    QVector<int> m_streams;
    QVector<QContextData> m_contexts;
    int m_zoomed = -1;
};

} // namespace tolmarc::test
