/*
 * Holds one value of each kind per area in parallel vectors under a single mutex, and announces
 * changes through Qt signals. A setter adjusts its input where a range applies, stores it under
 * the lock, releases the lock and then emits, so a directly connected slot can call the getters
 * back. The zoom, fisheye and stream setters stay silent when the stored value would not change,
 * while the view, context and rectangle setters signal even on an equal value. Layout parameters
 * are only recorded, with no signal.
 */
#pragma once

// Grid layout settings for the video tests: a grid of W x H single cells,
// one view, stream, context, zoom and fisheye position per cell, and the
// change signals the display and its layers follow. Zoom rectangles are
// kept inside the picture as the console's grid layout settings keep them;
// the fisheye pan wraps, tilt and zoom are limited to 0 .. 1.

#include "client/shell/gridlayoutmanagerinterface.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <utility>

namespace tolmarc::test {

class QTestGridSettings : public QObject, public GridLayoutSettingsInterfaceEx
{
    Q_OBJECT

public:
    QTestGridSettings(int columns, int rows)
        : m_size(columns, rows)
    {
        // Areas are numbered row by row, so area = y * columns + x: in a grid of 3 columns and 2
        // rows, area 4 is the cell at x 1, y 1.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                m_rects.append(QRect(x, y, 1, 1));
        // The other vectors take their length from m_rects, so it has to be filled first;
        // afterwards an area index is valid in all of them or in none.
        m_views.resize(m_rects.size());
        m_streams.fill(0, m_rects.size());
        m_contexts.resize(m_rects.size());
        m_zooms.fill(kWhole, m_rects.size());
        m_pans.fill(0.0, m_rects.size());
        m_tilts.fill(1.0, m_rects.size());
        m_fisheyeZooms.fill(0.0, m_rects.size());
        m_panoramas.fill(false, m_rects.size());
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
            m_views[area] = name;
        }
        emit viewChanged(area, name);
    }
    QString view(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_views.value(area);
    }
    void setZoom(int area, QRect zoom) override
    {
        // Clamping comes before the comparison, so two different requests that clamp to the same
        // rectangle give one signal.
        const QRect clamped = qClampGridZoom(zoom);
        {
            QMutexLocker locker(&m_lock);
            if (area < 0 || area >= m_zooms.size() || m_zooms[area] == clamped)
                return;
            m_zooms[area] = clamped;
        }
        emit zoomChanged(area, clamped);
    }
    QRect zoom(int area) override
    {
        QMutexLocker locker(&m_lock);
        // An area outside the grid reads as the whole picture, which makes isZoom false for it.
        return m_zooms.value(area, kWhole);
    }
    bool isZoom(int area) override { return zoom(area) != kWhole; }
    void setParam(QString name, QVariant value) override
    {
        QMutexLocker locker(&m_lock);
        params[name] = value;
        paramWrites.append(name);
    }
    QVariant param(QString name) override
    {
        QMutexLocker locker(&m_lock);
        return params.value(name);
    }
    // The layout parameters, and the order in which they were written.
    QHash<QString, QVariant> params;
    // One entry per setParam call, even when the name repeats or the value is the same. Both
    // public members are reached without the lock here, so read them directly only while no other
    // thread is writing parameters.
    QStringList paramWrites;
    // Values per area are not kept: a write is dropped and a read gives an invalid QVariant.
    void setValue(int, QString, QVariant) override { }
    QVariant value(int, QString) override { return {}; }
    // Returns true only when the area's stream changed; setting the current stream again returns
    // false.
    bool setStream(int area, int stream) override
    {
        {
            QMutexLocker locker(&m_lock);
            if (m_streams.value(area, -1) == stream)
                return false;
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
        // The signal carries just the area; a follower fetches the new context with context(area).
        emit contextChanged(area);
    }
    QContextData context(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_contexts.value(area);
    }
    bool isAreaEmpty(int) override { return false; }
    // View, stream and context trade places in one locked step; rectangles, zooms and fisheye
    // values stay with their position.
    bool swap(int a, int b) override
    {
        {
            QMutexLocker locker(&m_lock);
            std::swap(m_views[a], m_views[b]);
            std::swap(m_streams[a], m_streams[b]);
            std::swap(m_contexts[a], m_contexts[b]);
        }
        // view() takes the lock itself, so it can be called only after the block above has
        // released it.
        emit viewChanged(a, view(a));
        emit viewChanged(b, view(b));
        return true;
    }
    void setFisheyePan(int area, double pan) override
    {
        // fmod keeps the sign of its input, hence the added turn for negatives: 1.25 becomes 0.25,
        // and -0.25 becomes 0.75.
        pan = std::fmod(pan, 1.0);
        if (pan < 0)
            pan += 1.0;
        double previous = 0;
        {
            QMutexLocker locker(&m_lock);
            if (area < 0 || area >= m_pans.size() || m_pans[area] == pan)
                return;
            // The old pan is taken in the same locked step as the write, so the signal reports
            // exactly the value that was replaced. Both values are wrapped: going from 0.75 to
            // 1.25 reports 0.25 and 0.75.
            previous = std::exchange(m_pans[area], pan);
        }
        emit fisheyePanChanged(area, pan, previous);
    }
    void setFisheyeTilt(int area, double tilt) override
    {
        // Limited before the comparison: 1.5 on a new object becomes 1.0, equals the initial tilt
        // and gives no signal.
        tilt = qBound(0.0, tilt, 1.0);
        {
            QMutexLocker locker(&m_lock);
            if (area < 0 || area >= m_tilts.size() || m_tilts[area] == tilt)
                return;
            m_tilts[area] = tilt;
        }
        emit fisheyeTiltChanged(area, tilt);
    }
    void setFisheyeZoom(int area, double zoom) override
    {
        zoom = qBound(0.0, zoom, 1.0);
        {
            QMutexLocker locker(&m_lock);
            if (area < 0 || area >= m_fisheyeZooms.size() || m_fisheyeZooms[area] == zoom)
                return;
            m_fisheyeZooms[area] = zoom;
        }
        emit fisheyeZoomChanged(area, zoom);
    }
    double fisheyePan(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_pans.value(area);
    }
    double fisheyeTilt(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_tilts.value(area, 1.0);
    }
    double fisheyeZoom(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_fisheyeZooms.value(area);
    }
    void changeFisheyeView(int area, bool panorama) override
    {
        {
            QMutexLocker locker(&m_lock);
            if (area < 0 || area >= m_panoramas.size() || m_panoramas[area] == panorama)
                return;
            m_panoramas[area] = panorama;
        }
        emit fisheyeViewChanged(area, panorama);
    }
    bool isFisheyePanoramaView(int area) override
    {
        QMutexLocker locker(&m_lock);
        return m_panoramas.value(area);
    }

    GlobalSettingsInterface *areaSettings(int) override { return nullptr; }
    LocalSettingsInterface *localAreaSettings(int) override { return nullptr; }
    void removeAreaSettings(int) override { }
    void removeLocalAreaSettings(int) override { }
    // Inside the grid, and every other area either apart or covered whole.
    bool checkRect(int item, QRect rect) override
    {
        QMutexLocker locker(&m_lock);
        if (item < 0 || item >= m_rects.size() || !QRect(QPoint(0, 0), m_size).contains(rect))
            return false;
        // In a 2 x 2 grid, area 0 may grow to the whole top row because it covers area 1
        // completely. Area 1 keeps its own rectangle, but it can't then grow down the right
        // column, as that would cut through area 0.
        for (int i = 0; i < m_rects.size(); ++i)
            if (i != item && rect.intersects(m_rects[i]) && !rect.contains(m_rects[i]))
                return false;
        return true;
    }
    bool setRect(int item, QRect rect) override
    {
        // checkRect locks the mutex itself, so it must run before the lock below is taken.
        if (!checkRect(item, rect))
            return false;
        {
            QMutexLocker locker(&m_lock);
            m_rects[item] = rect;
            ++rectWrites;
        }
        emit gridChanged();
        return true;
    }
    // Counts accepted setRect calls, including those that store the same rectangle; refused ones
    // are left out.
    int rectWrites = 0;

    // Emits the signal with no change to the data, so a test can make followers react to the grid
    // as it stands.
    void changeGrid() { emit gridChanged(); }

signals:
    void gridChanged();
    void viewChanged(int area, const QString &view);
    void contextChanged(int area);
    void streamChanged(int item, int stream);
    void zoomChanged(int item, QRect zoom);
    void fisheyePanChanged(int area, double newPan, double previousPan);
    void fisheyeTiltChanged(int area, double tilt);
    void fisheyeZoomChanged(int area, double zoom);
    void fisheyeViewChanged(int area, bool panorama);

private:
    static constexpr QRect kWhole {0, 0, 10000, 10000};

    // Not recursive: a method holding it must not emit or call another locking method of this
    // class, or the thread would block on itself.
    QMutex m_lock;
    QSize m_size;
    QList<QRect> m_rects;
    QVector<QString> m_views;
    QVector<int> m_streams;
    QVector<QContextData> m_contexts;
    QVector<QRect> m_zooms;
    QVector<double> m_pans;
    QVector<double> m_tilts;
    QVector<double> m_fisheyeZooms;
    QVector<bool> m_panoramas;
};

} // namespace tolmarc::test
