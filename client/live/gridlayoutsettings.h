#pragma once

// The settings of one grid layout, or of the single camera or e-map a window
// shows: the grid, one area per cell (view, stream, zoom, fisheye position,
// context and free values), the layout's parameters, and their storage in
// the server-scoped settings group named after the id ("." becomes "_").
// Fixed settings (ids "video.", "emap.", "" and "empty") have one area that
// shows the id itself and store only their parameters.
//
// Thread: every operation runs under the object's recursive mutex (video
// displays read it from their threads); signals follow after it is released.

#include "client/live/griddata.h"
#include "client/shell/consoleservices.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/settingsinterface.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QVector>

#include <memory>

struct GridArea
{
    QString view;
    int stream = 0;
    QRect zoom;
    double fisheyePan = 0.0;
    double fisheyeTilt = 1.0;
    double fisheyeZoom = 0.0;
    bool panorama = false;
    QHash<QString, QVariant> context;
    QHash<QString, QVariant> values;
};

class QGridLayoutSettings : public QObject,
                            public GridLayoutSettingsInterfaceEx,
                            public PersistentObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(GridLayoutSettingsInterfaceEx GridLayoutSettingsInterface)

public:
    // typeId names a layout type of the shell's layout manager, or is empty.
    QGridLayoutSettings(const QConsoleServices &services, const QString &id, const QString &typeId);
    ~QGridLayoutSettings() override;

    void setEnabled(bool enabled);
    // Writes modifications still waiting for the save timer now.
    void savePending();
    bool isFixed() const { return m_fixed; }

    Q_INVOKABLE bool enabled() override;
    int scope() override { return m_scope; }
    Q_INVOKABLE QString id() override { return m_id; }
    Q_INVOKABLE int areaCount() override;
    void gridData(QSize &size, QList<QRect> &rects) override;
    void gridData(GridDataInterface *grid) override;
    Q_INVOKABLE void setView(int area, QString name) override;
    Q_INVOKABLE QString view(int area) override;
    Q_INVOKABLE void setZoom(int area, QRect zoom) override;
    Q_INVOKABLE QRect zoom(int area) override;
    Q_INVOKABLE bool isZoom(int area) override;
    Q_INVOKABLE void setParam(QString name, QVariant value) override;
    Q_INVOKABLE QVariant param(QString name) override;
    Q_INVOKABLE void setValue(int area, QString name, QVariant value) override;
    Q_INVOKABLE QVariant value(int area, QString name) override;
    Q_INVOKABLE bool setStream(int area, int stream) override;
    Q_INVOKABLE int stream(int area) override;
    void setContext(int area, QContextData context) override;
    QContextData context(int area) override;
    Q_INVOKABLE bool isAreaEmpty(int area) override;
    Q_INVOKABLE bool swap(int area1, int area2) override;
    Q_INVOKABLE void setFisheyePan(int area, double pan) override;
    Q_INVOKABLE void setFisheyeTilt(int area, double tilt) override;
    Q_INVOKABLE void setFisheyeZoom(int area, double zoom) override;
    Q_INVOKABLE double fisheyePan(int area) override;
    Q_INVOKABLE double fisheyeTilt(int area) override;
    Q_INVOKABLE double fisheyeZoom(int area) override;
    Q_INVOKABLE void changeFisheyeView(int area, bool panorama) override;
    Q_INVOKABLE bool isFisheyePanoramaView(int area) override;

    GlobalSettingsInterface *areaSettings(int area) override;
    LocalSettingsInterface *localAreaSettings(int area) override;
    void removeAreaSettings(int area) override;
    void removeLocalAreaSettings(int area) override;
    bool setRect(int item, QRect rect) override;
    bool checkRect(int item, QRect rect) override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

signals:
    void gridChanged();
    void paramChanged(QString paramName);
    void viewChanged(int area, const QString &newView);
    void contextChanged(int area);
    void streamChanged(int item, int stream);
    void zoomChanged(int item, QRect zoom);
    void valueChanged(int area, QString valueName, QVariant value);
    void fisheyePanChanged(int area, double newPan, double previousPan);
    void fisheyeTiltChanged(int area, double tilt);
    void fisheyeZoomChanged(int area, double zoom);
    void fisheyeViewChanged(int area, bool panorama);

private:
    bool valid(int area) const { return area >= 0 && area < m_areas.size(); }
    bool connected() const;
    void markModified();
    GridArea newArea() const;
    // The local group, opened on first use: a site's first attach makes
    // thousands of layouts, and few ever show a view with local settings.
    LocalSettingsInterface *localSettings();

    const QConsoleServices m_services;
    mutable QRecursiveMutex m_lock;
    bool m_fixed = false;
    bool m_enabled = true;
    QString m_id;
    int m_scope = 2;
    QGridData m_grid;
    QString m_group;
    std::unique_ptr<LocalSettingsInterface> m_localSettings;
    std::unique_ptr<GlobalSettingsInterface> m_globalSettings;
    QVector<GridArea> m_areas;
    QHash<QString, QVariant> m_params;
    int m_defaultStream = 0;
};
