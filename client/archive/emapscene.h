#pragma once

// The scene of one e-map: a background picture and one QGraphicsEmapItem per
// placed object (nothing else is ever added). Every change of an item (move,
// turn, sector) and of the background is stored at once in the scene's
// settings group, as parallel lists topmost item first:
//   backgroundPath  the picture's file
//   objects         string list
//   rotations       degrees
//   positions       QPointF in scene coordinates
//   angles          the sector's opening in degrees
//   radiuses        the sector's reach, 0 for none
// A load adds the stored items from the last entry to the first, so a load
// and a save keep the stacking. Nothing is stored before the load has run,
// nor while the settings object cannot take its group's lock (read-only,
// locked elsewhere).
//
// The scene's rectangle is (0, 0, 400, 300), widened to the background
// picture; the picture is drawn from a cache (emapbackground.h) that sees a
// changed file at the next paint. In administrator mode the context menu
// loads a new background or removes an item, and a dragged object name
// (text/plain) that the action manager serves is dropped as a new item.
//
// Owns its settings object and its items. GUI thread only.

#include "client/shell/consoleservices.h"

#include <QGraphicsScene>
#include <QStringList>

class GlobalSettingsInterface;
class QGraphicsEmapItem;

// What a new item gets: no turn, a 50 degree sector of radius 200.
namespace QEmapDefaults {
constexpr double kRotation = 0;
constexpr int kAngleOfView = 50;
constexpr double kRadius = 200;
} // namespace QEmapDefaults

class QEmapScene : public QGraphicsScene
{
    Q_OBJECT

public:
    QEmapScene(const QConsoleServices &services, GlobalSettingsInterface *settings,
        const QString &name, QObject *parent);
    ~QEmapScene() override;

    QString name() const { return m_name; }
    QString backgroundPath() const { return m_backgroundPath; }
    // A scene keeps no index of its items until a view is to show it: the
    // index of each of the thousands of e-maps a site's login makes would
    // run a timer of its own, and every start and stop of a timer on the GUI
    // thread walks all of them. Called before a view takes the scene.
    void indexForViews();
    GlobalSettingsInterface *settingsObject() const { return m_settings; }

    void loadSettings();
    void setBackground(const QString &path);
    // Nothing for an empty object.
    void addEmapItem(const QString &object, const QPointF &position, double rotation,
        int angleOfView, double radius);
    // The first item (topmost first) of the object goes, and the scene is
    // stored; nothing when there is none.
    void removeEmapItem(const QString &object);
    // Topmost first.
    QStringList objects() const;
    QList<QGraphicsEmapItem *> emapItems() const;

public slots:
    void saveSettings();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    bool isAdministrator() const;
    bool acceptsDrop(const QGraphicsSceneDragDropEvent *event) const;

    const QConsoleServices m_services;
    GlobalSettingsInterface *m_settings;
    const QString m_name;
    QString m_backgroundPath;
    // The load has run: from now on the scene stores.
    bool m_loaded = false;
    // The stacking of the items, the last one added on top.
    qint64 m_stacked = 0;
};
