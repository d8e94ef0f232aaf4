#pragma once

// The view "emap.<id>" (the view type "emap"): one e-map's scene with its
// title, a button up to the parent e-map (none on the first level below the
// root), zoom buttons (0.5, 1, 2 and 4 times, starting at 1) and, in
// administrator mode while a camera is selected, the sliders of its sector:
// rotation, angle of view and radius. A view of "emap.<id>.<more>" shows
// "emap.<id>". The view does not follow rebuilds: when its scene goes it
// shows nothing, and the sliders then change nothing.
//
// GUI thread only.

#include "client/archive/emapitem.h"
#include "client/shell/consoleservices.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QGraphicsView;
class QLabel;
class QSlider;
class QToolButton;

class QEmapView : public QWidget
{
    Q_OBJECT

public:
    // The settings holders are deleted at once: the view keeps nothing.
    QEmapView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QEmapView() override;

    QString emapName() const { return m_name; }
    int zoomLevel() const { return m_zoomLevel; }
    QGraphicsEmapItem *selectedItem() const { return m_selected; }

public slots:
    void onAdminLoginChanged(bool loggedIn);
    void itemSelectionChanged();
    void zoomIn();
    void zoomOut();
    void rotationChanged(int value);
    void aovChanged(int value);
    void radiusChanged(int value);

private:
    void buildForm();
    bool isAdministrator() const;

    const QConsoleServices m_services;
    QString m_name;
    // Cleared when the item goes, also with its scene.
    QPointer<QGraphicsEmapItem> m_selected;
    double m_zoomFactor = 2.0;
    int m_zoomLevel = 1;

    QLabel *m_titleLabel = nullptr;
    QWidget *m_panel = nullptr;
    QSlider *m_rotationSlider = nullptr;
    QSlider *m_aovSlider = nullptr;
    QSlider *m_radiusSlider = nullptr;
    QToolButton *m_parentButton = nullptr;
    QToolButton *m_zoomOutButton = nullptr;
    QToolButton *m_zoomInButton = nullptr;
    QGraphicsView *m_graphicsView = nullptr;
};
