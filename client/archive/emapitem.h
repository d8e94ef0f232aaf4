#pragma once

// One placed object of an e-map: the icon and text of the object's action
// (the shell's action manager makes it; an object without action shows
// neither), a short left click (under 120 ms) on the icon triggers the
// action (a press beside the icon goes to what lies below), and a
// camera ("video..." objects) draws its field of view as a shaded sector
// around the lens at (30, 16), turned with the item. The item turns about
// the centre of its icon (16, 16) and stays inside the scene's rectangle; it
// can be moved only in administrator mode.
//
// Painted on a view, the item keeps its drawing as a picture in the view's
// pixels and copies it while the view only scrolls (the same turn, scale and
// fraction of a pixel): a camera's gradient sector and a turned label cost
// far more to draw than to copy. A new zoom, turn, sector, selection, font,
// render hint, icon or text draws it anew; an item too large on screen, a painter that is
// not the raster one, an opacity or a scaled screen draw it directly, as does
// every paint without a view (QGraphicsScene::render). The pictures of all
// items together stay under kPictureBudgetBytes, the least recently drawn
// going first.
//
// Owns its action. GUI thread only.

#include "client/shell/consoleservices.h"

#include <QFont>
#include <QGraphicsObject>
#include <QImage>
#include <QPixmap>
#include <QRadialGradient>
#include <QTransform>

#include <functional>

class QAction;

class QGraphicsEmapItem : public QGraphicsObject
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock, for the press that makes a click.
    using Clock = std::function<qint64()>;
    // The clock of every item (tests); an empty one restores the steady clock.
    static void setClock(Clock clock);

    // A press shorter than this triggers the action.
    static constexpr qint64 kClickMs = 120;
    // Below this a radius counts as unset.
    static constexpr double kMinRadius = 36;
    // The pictures of all items together, and the largest one, in bytes.
    static constexpr qint64 kPictureBudgetBytes = qint64(64) << 20;
    static constexpr qint64 kMaxPictureBytes = qint64(4) << 20;
    // The bytes of the pictures held now.
    static qint64 pictureBytes();

    QGraphicsEmapItem(const QConsoleServices &services, const QString &object,
        const QPointF &position, double rotation, int angleOfView, double radius,
        QGraphicsItem *parent = nullptr);
    ~QGraphicsEmapItem() override;

    void setRadius(double radius);
    void setAngleOfView(int angle);
    double radius() const { return m_radius; }
    int angleOfView() const { return m_angleOfView; }
    int startAngle() const { return m_startAngle; }
    bool isVideo() const { return m_video; }
    QRectF iconRect() const { return m_iconRect; }
    QString object() const { return m_object; }
    QAction *action() const { return m_action; }
    // The position that keeps the item's top-left corner inside the bounds,
    // 32 units off their right and bottom edges.
    QPointF insidePosition(const QRectF &bounds) const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
        QWidget *widget = nullptr) override;

signals:
    void angleOfViewChanged();
    void boundingRectChanged();

public slots:
    void updateItem();
    void adminLoginChanged(bool loggedIn);
    void onXChanged();
    void onYChanged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The drawing itself, in item coordinates.
    void draw(QPainter *painter) const;
    // All that draw() touches: the bounding rectangle, the label (outside it
    // for small sectors) and the icon's shadow.
    QRectF drawnRect() const;
    // False when the painter cannot take the picture (drawn directly then).
    bool paintPicture(QPainter *painter, const QWidget *widget);
    void dropPicture();

    QAction *m_action = nullptr;
    const QString m_object;
    qint64 m_pressMs = -1;
    QPixmap m_pixmap;
    QRectF m_boundingRect;
    const QRectF m_iconRect {0, 0, 32, 32};
    const QRectF m_labelRect {-34, 36, 100, 18};
    QRadialGradient m_gradient;
    double m_radius = 0;
    int m_angleOfView = 0;
    int m_startAngle = 0;
    const bool m_video;

    // The picture and what it was drawn for: the painter's transform (its
    // rectangle at m_pictureAt), font, hints, the turn and the selection.
    QImage m_picture;
    QRect m_pictureAt;
    QTransform m_pictureTransform;
    QFont m_pictureFont;
    int m_pictureHints = 0;
    double m_pictureRotation = 0;
    bool m_pictureSelected = false;
    quint64 m_pictureUse = 0;
};
