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
// Owns its action. GUI thread only.

#include <QGraphicsObject>
#include <QPixmap>
#include <QRadialGradient>

#include <functional>

class KivInterface;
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

    QGraphicsEmapItem(KivInterface *shell, const QString &object, const QPointF &position,
        double rotation, int angleOfView, double radius, QGraphicsItem *parent = nullptr);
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
    KivInterface *const m_shell;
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
};
