/*
 * Holds the items of one e-map over its background picture and writes the whole layout back to the
 * settings group after each change. Loading passes through the same addEmapItem as later edits,
 * and m_loaded keeps it from writing until every stored item is in. Items are ranked by a counter
 * kept in their data, which fixes the order in which they are listed and stored. Administrators
 * edit through the context menu and by dropping an object's name, and both paths end in
 * saveSettings.
 */
#include "client/archive/emapscene.h"

#include "client/archive/emapbackground.h"
#include "client/archive/emapitem.h"
#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/popuprunner.h"

#include <QDir>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString kBackgroundPath = QStringLiteral("backgroundPath");
// The five lists run in parallel: entry i of each describes the same item, and the objects list
// sets how many items there are.
const QString kObjects = QStringLiteral("objects");
const QString kRotations = QStringLiteral("rotations");
const QString kPositions = QStringLiteral("positions");
const QString kAngles = QStringLiteral("angles");
const QString kRadiuses = QStringLiteral("radiuses");

// The same 400 by 300 is the least size that setBackground gives the scene, so a small picture
// does not shrink the area for items.
const QRectF kInitialRect(0, 0, 400, 300);
// The key of the data that holds an item's place in the stacking.
constexpr int kStackingKey = 0x5354;

// A stored list: an ini file gives a list of one entry back as that entry
// alone, and no list as nothing.
QVariantList listValue(const GlobalSettingsInterface *settings, const QString &key)
{
    const QVariant value = settings->value(key);
    if (!value.isValid())
        return {};
    if (value.userType() == QMetaType::QVariantList)
        return value.toList();
    if (value.userType() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString &entry : value.toStringList())
            list.append(entry);
        return list;
    }
    // A lone stored radius of 50 comes back as a list of one, so callers can index every key
    // alike.
    return {value};
}

} // namespace

QEmapScene::QEmapScene(const QConsoleServices &services, GlobalSettingsInterface *settings,
    const QString &name, QObject *parent)
    : QGraphicsScene(parent)
    , m_services(services)
    , m_settings(settings)
    , m_name(name)
{
    // Without an index, adding items needs no upkeep of a search tree, which suits a scene that no
    // view shows yet. indexForViews switches to the tree, which finds the items of an exposed area
    // faster.
    setItemIndexMethod(QGraphicsScene::NoIndex);
    setSceneRect(kInitialRect);
    loadSettings();
}

void QEmapScene::indexForViews()
{
    if (itemIndexMethod() != QGraphicsScene::BspTreeIndex)
        setItemIndexMethod(QGraphicsScene::BspTreeIndex);
}

QEmapScene::~QEmapScene()
{
    // The items go while this scene still is one; nothing is stored and no
    // view hears of it any more.
    blockSignals(true);
    // From here on saveSettings returns at once, so a signal from an item during clear() cannot
    // write a half-emptied layout over the stored one.
    m_loaded = false;
    delete std::exchange(m_settings, nullptr);
    clear();
}

void QEmapScene::loadSettings()
{
    if (!m_settings)
        return;
    const QStringList objects = m_settings->value(kObjects).toStringList();
    const QVariantList rotations = listValue(m_settings, kRotations);
    const QVariantList positions = listValue(m_settings, kPositions);
    const QVariantList angles = listValue(m_settings, kAngles);
    const QVariantList radiuses = listValue(m_settings, kRadiuses);
    // The picture sets the scene's rectangle, within which the items have to stay, so it comes
    // before them.
    setBackground(m_settings->value(kBackgroundPath).toString());
    // Stored topmost first: the last entry goes in first, at the bottom.
    for (int i = objects.size() - 1; i >= 0; --i) {
        // A list shorter than the objects list is filled up with the defaults, so each object
        // still gets an item.
        const double radius
            = i < radiuses.size() ? radiuses.at(i).toDouble() : QEmapDefaults::kRadius;
        const int angle = i < angles.size() ? angles.at(i).toInt() : QEmapDefaults::kAngleOfView;
        const double rotation
            = i < rotations.size() ? rotations.at(i).toDouble() : QEmapDefaults::kRotation;
        const QPointF position = i < positions.size() ? positions.at(i).toPointF() : QPointF();
        // For stored objects A, B, C the item C is added first with rank 1, then B with 2 and A
        // with 3. emapItems() lists them as A, B, C again, so a save keeps the order.
        addEmapItem(objects.at(i), position, rotation, angle, radius);
    }
    m_settings->validate();
    // Set only now, because each addEmapItem above calls saveSettings; with the flag set earlier,
    // the first item would replace the stored lists with its own single entry.
    m_loaded = true;
}

void QEmapScene::saveSettings()
{
    // The lock is tried last, so it is not taken when there is nothing to store. If it is refused,
    // the change stays on the scene but is not written; the next successful save carries it, as
    // the full layout is written every time.
    if (!m_settings || !m_loaded || !m_settings->lock())
        return;
    QStringList objects;
    QVariantList rotations;
    QVariantList positions;
    QVariantList angles;
    QVariantList radiuses;
    for (QGraphicsEmapItem *item : emapItems()) {
        objects.append(item->object());
        rotations.append(item->rotation());
        positions.append(item->pos());
        angles.append(item->angleOfView());
        radiuses.append(item->radius());
    }
    m_settings->setValue(kBackgroundPath, m_backgroundPath);
    m_settings->setValue(kObjects, objects);
    m_settings->setValue(kRotations, rotations);
    m_settings->setValue(kPositions, positions);
    m_settings->setValue(kAngles, angles);
    m_settings->setValue(kRadiuses, radiuses);
    m_settings->commit();
}

void QEmapScene::setBackground(const QString &path)
{
    // Kept also when it is no picture.
    m_backgroundPath = path;
    const QPixmap picture = QEmapBackground::picture(path);
    if (picture.isNull())
        return;
    // A picture of 640 by 200 gives a scene of 640 by 300.
    setSceneRect(0, 0, std::max(picture.width(), 400), std::max(picture.height(), 300));
    const QRectF bounds = sceneRect();
    for (QGraphicsEmapItem *item : emapItems()) {
        // Each move would otherwise trigger a save through xChanged and yChanged. This method does
        // not store anything itself, since loadSettings uses it too; a caller that changes the
        // picture saves afterwards.
        const QSignalBlocker quiet(item);
        item->setPos(item->insidePosition(bounds));
    }
    update();
}

void QEmapScene::addEmapItem(
    const QString &object, const QPointF &position, double rotation, int angleOfView, double radius)
{
    if (object.isEmpty())
        return;
    auto *item = new QGraphicsEmapItem(m_services, object, position, rotation, angleOfView, radius);
    // Each new item goes on top of the others.
    item->setData(kStackingKey, ++m_stacked);
    addItem(item);
    // One save covers the new item. The connections follow it, so position changes while the item
    // is being set up do not cause further saves.
    saveSettings();
    connect(item, &QGraphicsObject::rotationChanged, this, &QEmapScene::saveSettings);
    connect(item, &QGraphicsObject::xChanged, this, &QEmapScene::saveSettings);
    connect(item, &QGraphicsObject::yChanged, this, &QEmapScene::saveSettings);
    connect(item, &QGraphicsEmapItem::angleOfViewChanged, this, &QEmapScene::saveSettings);
    connect(item, &QGraphicsEmapItem::boundingRectChanged, this, &QEmapScene::saveSettings);
}

void QEmapScene::removeEmapItem(const QString &object)
{
    for (QGraphicsEmapItem *item : emapItems()) {
        if (item->object() != object)
            continue;
        // The list is topmost first, so of several items for one object only the uppermost goes.
        // removeItem hands ownership back to the caller, and the deferred deletion lets an event
        // handler of the item that is still running finish.
        removeItem(item);
        item->deleteLater();
        saveSettings();
        return;
    }
}

QList<QGraphicsEmapItem *> QEmapScene::emapItems() const
{
    QList<QGraphicsEmapItem *> result;
    // Every item of the scene is an e-map item. Topmost first, in the order
    // they came (no item's z value changes), also while the scene has no
    // index (whose list of every item is then in no order).
    for (QGraphicsItem *item : items())
        result.append(static_cast<QGraphicsEmapItem *>(item));
    // Higher ranks sort first. An item without a rank would count as 0 and end up at the bottom.
    std::sort(result.begin(), result.end(), [](QGraphicsItem *a, QGraphicsItem *b) {
        return a->data(kStackingKey).toLongLong() > b->data(kStackingKey).toLongLong();
    });
    return result;
}

QStringList QEmapScene::objects() const
{
    QStringList result;
    for (QGraphicsEmapItem *item : emapItems())
        result.append(item->object());
    return result;
}

bool QEmapScene::isAdministrator() const
{
    return m_services.admin().isLoggedIn();
}

void QEmapScene::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    if (!isAdministrator())
        return;
    const QPointF at = event->scenePos();
    QPointer<QGraphicsEmapItem> target;
    for (QGraphicsItem *item :
        items(at, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, QTransform())) {
        auto *emapItem = static_cast<QGraphicsEmapItem *>(item);
        // The lookup goes by bounding rectangles, which for a camera take in more than its icon.
        // Testing the icon in the item's own turned coordinates lets a click beside it reach an
        // item below or, failing that, the background.
        if (emapItem->iconRect().contains(emapItem->mapFromScene(at))) {
            target = emapItem;
            break;
        }
    }
    QMenu menu;
    QAction *remove = nullptr;
    QAction *load = nullptr;
    if (target)
        remove = menu.addAction(
            m_services.icons().icon(QStringLiteral("delete")), tr("Remove action"));
    else
        load = menu.addAction(tr("Load a new background image..."));
    // A rebuild of the e-maps may delete this scene while the menu or the
    // file dialog runs.
    QPointer<QEmapScene> self(this);
    QAction *chosen = QPopupRunner::execMenu(&menu, event->screenPos());
    if (!chosen || !self)
        return;
    event->accept();
    // Only one of the two actions exists, the other pointer being null. As chosen is not null
    // here, it cannot match the missing one.
    if (chosen == load) {
        const QString path = QPrompt::getOpenFileName(
            nullptr, tr("Open Image"), QDir::homePath(), tr("Image Files (*.png *.jpg *.bmp)"));
        if (!self || path.isEmpty())
            return;
        setBackground(path);
        // The path is stored even if the file turned out to be no picture, since setBackground
        // keeps it in any case.
        saveSettings();
    } else if (chosen == remove && target) {
        removeItem(target);
        target->deleteLater();
        saveSettings();
    }
}

bool QEmapScene::acceptsDrop(const QGraphicsSceneDragDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    if (!isAdministrator() || !data || !data->hasFormat(QStringLiteral("text/plain")))
        return false;
    const QString object = data->text();
    // The dragged text is taken as an object name. An e-map does not accept a link to itself, nor
    // a name the action manager does not know.
    return object != m_name && m_services.actionManager().contains(object);
}

void QEmapScene::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(acceptsDrop(event));
}

// The empty override matters: the base class would offer the drag to the items under the cursor
// and ignore it where none accepts.
void QEmapScene::dragMoveEvent(QGraphicsSceneDragDropEvent *)
{
    // The enter event decided.
}

void QEmapScene::dragLeaveEvent(QGraphicsSceneDragDropEvent *) { }

void QEmapScene::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    // Checked again, because the administrator may have logged out since the drag entered.
    if (!acceptsDrop(event)) {
        event->ignore();
        return;
    }
    addEmapItem(event->mimeData()->text(), event->scenePos(), QEmapDefaults::kRotation,
        QEmapDefaults::kAngleOfView, QEmapDefaults::kRadius);
    event->acceptProposedAction();
}

void QEmapScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    const QPixmap picture = QEmapBackground::picture(m_backgroundPath);
    if (picture.isNull())
        return;
    // The scene starts at (0, 0), so scene and picture coordinates are the same and one rectangle
    // serves as both target and source: an exposed area at (100, 50) of 200 by 100 copies just
    // those pixels. An area that touches or passes the left or top edge gets the whole picture
    // drawn at the origin instead.
    if (rect.left() <= 0 || rect.top() <= 0)
        painter->drawPixmap(sceneRect().topLeft(), picture);
    else
        painter->drawPixmap(rect, picture, rect);
}
