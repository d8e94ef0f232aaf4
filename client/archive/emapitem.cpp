/*
 * Draws a movable, clickable icon with a label, and for video objects a sector showing the angle
 * of view. Painting first tries a picture of the item kept in device pixels and draws directly
 * when that cannot be used. All items share one byte budget for these pictures, and the least
 * recently painted give theirs up first. Whatever changes the look without being compared at paint
 * time, such as icon, radius or angle, must call dropPicture(). Mouse handling separates a click,
 * which triggers the action, from a drag, whose position is held inside the scene.
 */
#include "client/archive/emapitem.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Centred on x = 16 like the icon's turning point: (-34 + 66) / 2.
const QRectF kDefaultRect(-34, 0, 100, 54);
// The lens: the right edge of the icon, halfway down.
const QPointF kLens(30, 16);
const QColor kInk(77, 77, 77, 255);

// Counts from the first call, so only differences between two values mean anything.
qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// One clock for all items; while it is empty, nowMs() falls back to the steady timer.
QGraphicsEmapItem::Clock &pressClock()
{
    static QGraphicsEmapItem::Clock current;
    return current;
}

qint64 nowMs()
{
    return pressClock() ? pressClock()() : steadyMs();
}

// The items holding a picture and the bytes they hold.
struct Pictures
{
    // An item is in this set exactly while its m_picture is not null, and bytes is the sum over
    // those pictures; dropPicture() and paintPicture() keep both in step.
    QSet<QGraphicsEmapItem *> holders;
    qint64 bytes = 0;
    quint64 uses = 0;
};

// Never destroyed: an item may outlive the end of static storage.
Pictures &pictures()
{
    static auto *all = new Pictures;
    return *all;
}

// The part of a premultiplied picture that is not fully transparent.
QRect opaqueBounds(const QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    int top = height;
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        int first = 0;
        // In premultiplied format a fully transparent pixel is zero in all four channels, so one
        // comparison of the whole value is enough.
        while (first < width && line[first] == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        // Needs no bound: the row is known to hold a pixel that is not zero.
        while (line[last] == 0)
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A turned label is drawn upside down about the icon's centre.
const QRectF kTurnedLabelRect(-34, -22, 100, 18);

double clamped(double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

} // namespace

void QGraphicsEmapItem::setClock(Clock clock)
{
    pressClock() = std::move(clock);
}

QGraphicsEmapItem::QGraphicsEmapItem(const QConsoleServices &services, const QString &object,
    const QPointF &position, double rotation, int angleOfView, double radius, QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , m_action(services.actionManager().createAction(nullptr, object, {}))
    , m_object(object)
    , m_boundingRect(kDefaultRect)
    , m_angleOfView(angleOfView)
    , m_startAngle(360 - angleOfView / 2)
    , m_video(object.startsWith(QLatin1String("video")))
{
    // The action may be null; the item then shows only its white plate and ignores clicks.
    if (m_action) {
        updateItem();
        connect(m_action, &QAction::changed, this, &QGraphicsEmapItem::updateItem);
    }
    if (m_video)
        setRadius(radius);
    // Set before xChanged and yChanged are connected, so the starting position is taken as given
    // and not clamped.
    setPos(position);
    setRotation(rotation);
    setTransformOriginPoint(16, 16);
    setFlag(ItemIsSelectable, true);
    QAdminManager &admin = services.admin();
    setFlag(ItemIsMovable, admin.isLoggedIn());
    connect(&admin, &QAdminManager::loginChanged, this, &QGraphicsEmapItem::adminLoginChanged);
    connect(this, &QGraphicsObject::xChanged, this, &QGraphicsEmapItem::onXChanged);
    connect(this, &QGraphicsObject::yChanged, this, &QGraphicsEmapItem::onYChanged);
}

QGraphicsEmapItem::~QGraphicsEmapItem()
{
    // The shared set holds a plain pointer to this item, which a later eviction in another item's
    // paint would follow; it must be out before the item dies.
    dropPicture();
    delete m_action;
}

qint64 QGraphicsEmapItem::pictureBytes()
{
    return pictures().bytes;
}

void QGraphicsEmapItem::dropPicture()
{
    if (m_picture.isNull())
        return;
    Pictures &all = pictures();
    // The size must be read before the image is reset, and equals what paintPicture() added.
    all.bytes -= m_picture.sizeInBytes();
    all.holders.remove(this);
    m_picture = QImage();
}

void QGraphicsEmapItem::setRadius(double radius)
{
    // The scene indexes items by bounding rectangle, so it has to be told before the rectangle
    // changes.
    prepareGeometryChange();
    if (radius >= kMinRadius) {
        m_radius = radius;
        // The lens is the centre: a radius of 100 gives a square from (-70, -84) to (130, 116).
        m_boundingRect = QRectF(kLens.x() - radius, kLens.y() - radius, 2 * radius, 2 * radius);
        m_gradient = QRadialGradient(kLens, radius);
        m_gradient.setColorAt(0, QColor(77, 77, 77, 200));
        m_gradient.setColorAt(1, QColor(77, 77, 77, 100));
    } else {
        m_radius = 0;
        m_boundingRect = kDefaultRect;
    }
    dropPicture();
    emit boundingRectChanged();
}

void QGraphicsEmapItem::setAngleOfView(int angle)
{
    m_angleOfView = angle;
    m_startAngle = 360 - angle / 2;
    // The rectangle covers the full circle whatever the angle, so a repaint is enough and the
    // geometry stays.
    dropPicture();
    update();
    emit angleOfViewChanged();
}

QRectF QGraphicsEmapItem::boundingRect() const
{
    return m_boundingRect;
}

// The margin of 2 around the icon makes room for the shadow, which draw() shifts by 2 towards
// either corner.
QRectF QGraphicsEmapItem::drawnRect() const
{
    // One unit more for the antialiased edges.
    return m_boundingRect.united(m_labelRect)
        .united(kTurnedLabelRect)
        .united(m_iconRect.adjusted(-2, -2, 2, 2))
        .adjusted(-1, -1, 1, 1);
}

void QGraphicsEmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *widget)
{
    if (!paintPicture(painter, widget))
        draw(painter);
}

// Returns false when the caller has to draw directly. The picture is a plain copy of device
// pixels, so it is used only on a raster widget at pixel ratio 1, with full opacity and normal
// composition.
bool QGraphicsEmapItem::paintPicture(QPainter *painter, const QWidget *widget)
{
    const QTransform world = painter->worldTransform();
    const QPaintEngine *engine = painter->paintEngine();
    if (!widget || widget->devicePixelRatioF() != 1 || !engine
        || engine->type() != QPaintEngine::Raster || !world.isAffine() || painter->opacity() < 1
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const double turn = rotation();
    const bool selected = isSelected();
    QPointF shift;
    // Offsets are left out here and checked below. The item's own rotation is compared besides the
    // matrix because draw() picks the shadow and label side from it, and a turned view could give
    // the same matrix.
    bool reuse = !m_picture.isNull() && m_pictureRotation == turn && m_pictureSelected == selected
        && world.m11() == m_pictureTransform.m11() && world.m12() == m_pictureTransform.m12()
        && world.m21() == m_pictureTransform.m21() && world.m22() == m_pictureTransform.m22()
        && m_pictureHints == int(painter->renderHints()) && m_pictureFont == painter->font();
    if (reuse) {
        // Scrolled by whole pixels only: the same pixels, elsewhere.
        const double dx = world.dx() - m_pictureTransform.dx();
        const double dy = world.dy() - m_pictureTransform.dy();
        shift = QPointF(std::round(dx), std::round(dy));
        // A shift of 10 pixels reuses the picture; one of 10.5 renders again, as the antialiased
        // edges would fall differently.
        reuse = std::abs(dx - shift.x()) < 1e-6 && std::abs(dy - shift.y()) < 1e-6;
    }
    if (!reuse) {
        dropPicture();
        // In device pixels, rounded outwards so that no partly covered pixel is cut off.
        const QRect at = world.mapRect(drawnRect()).toAlignedRect();
        const qint64 bytes = qint64(at.width()) * at.height() * 4;
        if (at.isEmpty() || bytes > kMaxPictureBytes)
            return false;
        QImage picture(at.size(), QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return false;
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.setRenderHints(painter->renderHints());
        drawing.setFont(painter->font());
        drawing.setBackground(painter->background());
        // The translation applies after the world transform and moves the top left of the mapped
        // area to pixel (0, 0).
        drawing.setTransform(world * QTransform::fromTranslate(-at.left(), -at.top()));
        draw(&drawing);
        drawing.end();
        // Only what was drawn is copied at each paint.
        const QRect drawn = opaqueBounds(picture);
        // Nothing visible counts as painted, but no picture is kept, so the next paint renders
        // again.
        if (drawn.isEmpty())
            return true;
        m_picture = drawn.size() == picture.size() ? picture : picture.copy(drawn);
        m_pictureAt = drawn.translated(at.topLeft());
        m_pictureTransform = world;
        m_pictureFont = painter->font();
        m_pictureHints = int(painter->renderHints());
        m_pictureRotation = turn;
        m_pictureSelected = selected;
        Pictures &all = pictures();
        all.bytes += m_picture.sizeInBytes();
        all.holders.insert(this);
        // This item is exempt because its m_pictureUse is renewed only after the loop and may
        // still be the lowest. If it alone exceeds the budget, it keeps its picture.
        while (all.bytes > kPictureBudgetBytes) {
            QGraphicsEmapItem *oldest = nullptr;
            for (QGraphicsEmapItem *holder : qAsConst(all.holders))
                if (holder != this && (!oldest || holder->m_pictureUse < oldest->m_pictureUse))
                    oldest = holder;
            if (!oldest)
                break;
            oldest->dropPicture();
        }
    }
    m_pictureUse = ++pictures().uses;
    // Only the transform changes for the copy (a save and restore of the
    // whole state cost more).
    painter->setWorldTransform(QTransform());
    // The picture already contains the world transform, so it is drawn under the identity; shift
    // is the whole-pixel scroll since it was rendered.
    painter->drawImage(QPointF(m_pictureAt.topLeft()) + shift, m_picture);
    painter->setWorldTransform(world);
    return true;
}

void QGraphicsEmapItem::draw(QPainter *painter) const
{
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (m_video) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_gradient);
        painter->setBackgroundMode(Qt::OpaqueMode);
        // Qt counts sixteenths of a degree anticlockwise from three o'clock. An angle of 90 starts
        // at 315 and spans 90, so the sector is centred on the item's x axis.
        painter->drawPie(m_boundingRect, m_startAngle * 16, m_angleOfView * 16);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->setBackgroundMode(Qt::OpaqueMode);
    painter->drawRoundedRect(m_iconRect, 2, 2);

    if (m_action) {
        const double turn = rotation();
        // The offset turns with the item: at 180 degrees (-2, -2) appears as (2, 2), so the shadow
        // still falls to the lower right.
        const QPointF shadow = turn <= 90 || turn >= 270 ? QPointF(2, 2) : QPointF(-2, -2);
        painter->setOpacity(0.4);
        painter->drawPixmap(m_iconRect.translated(shadow), m_pixmap, QRectF(m_pixmap.rect()));
        painter->setOpacity(1);
        painter->drawPixmap(m_iconRect, m_pixmap, QRectF(m_pixmap.rect()));
    }

    if (isSelected()) {
        painter->setBackgroundMode(Qt::TransparentMode);
        painter->setPen(QPen(QBrush(kInk), 0.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(m_iconRect, 1, 1);
    }

    if (!m_action)
        return;
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setPen(QPen(QBrush(kInk), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double turn = rotation();
    if (turn > 90 && turn < 270) {
        // Upside down otherwise.
        painter->scale(-1, -1);
        // Together with the scale this mirrors about (16, 16): the point (16, 40) becomes (-16,
        // 8), then (16, -8).
        painter->drawText(m_labelRect.translated(-32, -32), Qt::AlignCenter, m_action->text());
    } else {
        painter->drawText(m_labelRect, Qt::AlignCenter, m_action->text());
    }
}

void QGraphicsEmapItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Only the icon catches a press; elsewhere it goes to what lies below.
    // The sector of a camera, and the label of an item: items stand 32
    // apart, so a label covers the icons of its neighbours.
    if (!m_iconRect.contains(event->pos())) {
        event->ignore();
        return;
    }
    // Other buttons leave m_pressMs at -1, which means no press is being timed.
    if (event->button() == Qt::LeftButton)
        m_pressMs = nowMs();
    QGraphicsObject::mousePressEvent(event);
}

// Time alone decides, not movement: a long press that stays in place triggers nothing either.
void QGraphicsEmapItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // A short press is a click; a longer one was a drag.
    if (event->button() == Qt::LeftButton && m_pressMs >= 0 && nowMs() - m_pressMs < kClickMs
        && m_action)
        m_action->trigger();
    // Release of any button ends the timing, so one press cannot trigger twice.
    m_pressMs = -1;
    QGraphicsObject::mouseReleaseEvent(event);
}

void QGraphicsEmapItem::updateItem()
{
    // The icon may supply less than 64 by 64, which is why draw() takes the pixmap's own rectangle
    // as the source.
    m_pixmap = m_action ? m_action->icon().pixmap(64, 64, QIcon::Normal) : QPixmap();
    dropPicture();
    update();
}

void QGraphicsEmapItem::adminLoginChanged(bool loggedIn)
{
    setFlag(ItemIsMovable, loggedIn);
}

// Leaves 32 units for the icon at the right and bottom: with a right edge at 1000, x goes up to
// 968. Labels and sectors may reach beyond the scene.
QPointF QGraphicsEmapItem::insidePosition(const QRectF &bounds) const
{
    return QPointF(clamped(pos().x(), bounds.left(), bounds.right() - 32),
        clamped(pos().y(), bounds.top(), bounds.bottom() - 32));
}

// Items cannot be dragged out of the scene.
void QGraphicsEmapItem::onXChanged()
{
    if (!scene())
        return;
    const double x = insidePosition(scene()->sceneRect()).x();
    // setX() emits xChanged again and re-enters this slot; the comparison ends that once the
    // position is inside.
    if (x != pos().x())
        setX(x);
}

void QGraphicsEmapItem::onYChanged()
{
    if (!scene())
        return;
    const double y = insidePosition(scene()->sceneRect()).y();
    if (y != pos().y())
        setY(y);
}
