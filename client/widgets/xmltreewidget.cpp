/*
 * Fills a tree from XML elements and reports clicks, edits and drops as signals carrying an item's
 * object string. Loading recurses between addItem and addChildItems, and each item gets its texts,
 * flags and children before it joins its parent; one bad element makes setContent empty the tree
 * again. m_signalsOn mutes the two forwarding slots while content is loaded or editability is
 * switched, since those steps raise the same Qt signals as the user's actions. The hover button
 * and the drop line are placed from the pointer position and the row rectangle, both in viewport
 * coordinates.
 */
#include "client/widgets/xmltreewidget.h"

#include "client/shell/iconmanager.h"
#include "client/widgets/popuprunner.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidgetItemIterator>

namespace {

const QString kItem = QStringLiteral("item");

} // namespace

QXmlTreeWidget::QXmlTreeWidget(QWidget *parent, IconManagerInterface *icons)
    : QTreeWidget(parent)
    , m_icons(icons)
{
    // Move events must arrive with no button held, because placeToolButton follows the hovering
    // pointer.
    setMouseTracking(true);
    setAlternatingRowColors(true);
    setRootIsDecorated(false);
    setIndentation(15);
    setDragEnabled(true);
    setAnimated(true);
    connect(this, &QTreeWidget::currentItemChanged, this, &QXmlTreeWidget::onCurrentItemChanged);
    connect(this, &QTreeWidget::itemChanged, this, &QXmlTreeWidget::onItemChanged);
}

QXmlTreeWidget::~QXmlTreeWidget() = default;

bool QXmlTreeWidget::setContent(const QDomNode &node, bool showRoot)
{
    return setContent(node, showRoot, {});
}

bool QXmlTreeWidget::setContent(
    const QDomNode &node, bool showRoot, const std::function<void(QXmlTreeWidgetItem *)> &prepare)
{
    m_signalsOn = false;
    // Points at the caller's function, which is sure to live only for this call, hence the reset
    // right after loading. An empty function becomes null, so addItem has one pointer to test.
    m_prepare = prepare ? &prepare : nullptr;
    clear();
    // With showRoot, a node that is no element turns into a null element with an empty tag name,
    // and addItem refuses it. Without showRoot, a node that has no child elements loads as an
    // empty tree and counts as success.
    const bool ok = showRoot ? addItem(node.toElement(), nullptr) : addChildItems(node, nullptr);
    m_prepare = nullptr;
    // Top-level items read before the bad element are already in the tree and have to go.
    if (!ok)
        clear();
    m_signalsOn = true;
    return ok;
}

bool QXmlTreeWidget::addChildItems(const QDomNode &node, QTreeWidgetItem *parent)
{
    // Walking by element skips text and comments between the items, so only a foreign element can
    // fail the load.
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (!addItem(child, parent))
            return false;
    }
    return true;
}

bool QXmlTreeWidget::addItem(const QDomElement &element, QTreeWidgetItem *parent)
{
    if (element.tagName() != kItem)
        return false;
    // Filled before it joins the tree, with its children: every change of an
    // item in the tree is a notice to the model and its views.
    auto *item = new QXmlTreeWidgetItem;
    const QString text = translateItemText(element.attribute(QStringLiteral("text")));
    const QString additionalText = element.attribute(QStringLiteral("additionalText"));
    const QString icon = element.attribute(QStringLiteral("icon"));
    const QString object = element.attribute(QStringLiteral("object"));

    if (!text.isEmpty())
        item->setText(0, text);
    // The column count is read at load time, so a second column must exist before the content is
    // set.
    if (!additionalText.isEmpty() && columnCount() > 1)
        item->setText(1, additionalText);

    // A heading is only enabled: it cannot be selected, dragged or edited, and its object stays
    // empty.
    if (object.isEmpty()) {
        item->setFlags(Qt::ItemIsEnabled);
        QFont font = item->font(0);
        font.setItalic(true);
        item->setFont(0, font);
        item->setBackground(0, QColor(Qt::lightGray));
    } else {
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable
            | Qt::ItemIsEnabled;
        // Covers items created from now on; setItemsTextEditable updates those already in the
        // tree.
        if (m_itemsTextEditable)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        item->setObject(object);
    }

    if (!icon.isEmpty()) {
        item->setIcon(0,
            m_icons ? m_icons->icon(icon, IconNormal)
                    : QIcon(QStringLiteral("icons:") + icon + QStringLiteral(".png")));
    }
    if (!addChildItems(element, item)) {
        // Nothing else owns the item yet, and deleting it also deletes the children attached so
        // far.
        delete item;
        return false;
    }
    if (m_prepare)
        (*m_prepare)(item);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return true;
}

QString QXmlTreeWidget::translateItemText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const QString translated = QCoreApplication::translate("QObject", utf8.constData());
    if (translated == text)
        return text; // untranslated, as most texts are
    // Without a translation Qt returns the key decoded from UTF-8, which differs from a text that
    // does not survive the conversion, such as one with an unpaired surrogate. Equal bytes reveal
    // that case, and the original text is kept.
    return translated.toUtf8() == utf8 ? text : translated;
}

QString QXmlTreeWidget::objectOf(const QTreeWidgetItem *item)
{
    // The type test guards the cast below. No item, a plain tree item and a heading all give an
    // empty string, so receivers cannot tell them apart.
    if (!item || item->type() != QXmlTreeWidgetItem::kType)
        return QString();
    return static_cast<const QXmlTreeWidgetItem *>(item)->object();
}

QList<QXmlTreeWidgetItem *> QXmlTreeWidget::allItems() const
{
    QList<QXmlTreeWidgetItem *> items;
    // The iterator takes only a non-const tree; nothing is changed through it here.
    for (QTreeWidgetItemIterator it(const_cast<QXmlTreeWidget *>(this)); *it; ++it) {
        if ((*it)->type() == QXmlTreeWidgetItem::kType)
            items.append(static_cast<QXmlTreeWidgetItem *>(*it));
    }
    return items;
}

QString QXmlTreeWidget::selectedObject() const
{
    return objectOf(currentItem());
}

QXmlTreeWidgetItem *QXmlTreeWidget::findItemByObject(const QString &object) const
{
    for (QTreeWidgetItemIterator it(const_cast<QXmlTreeWidget *>(this)); *it; ++it) {
        if ((*it)->type() == QXmlTreeWidgetItem::kType
            && static_cast<QXmlTreeWidgetItem *>(*it)->object() == object)
            return static_cast<QXmlTreeWidgetItem *>(*it);
    }
    return nullptr;
}

bool QXmlTreeWidget::selectObject(const QString &object)
{
    // Must come before the search: headings have an empty object, so findItemByObject would return
    // the first of them.
    if (object.isEmpty()) {
        setCurrentItem(nullptr);
        return true;
    }
    QXmlTreeWidgetItem *item = findItemByObject(object);
    if (!item)
        return false;
    setCurrentItem(item);
    return true;
}

QString QXmlTreeWidget::objectAt(int n) const
{
    if (n < 0)
        return QString();
    for (QTreeWidgetItemIterator it(const_cast<QXmlTreeWidget *>(this)); *it; ++it) {
        // Counts down over every item, headings included: n = 2 is compared as 2, 1 and 0, so the
        // third item matches. An empty result can therefore also mean a heading.
        if (n-- == 0)
            return objectOf(*it);
    }
    return QString();
}

void QXmlTreeWidget::setItemsTextEditable(bool editable)
{
    if (editable == m_itemsTextEditable)
        return;
    // Changing flags raises itemChanged just as typing does, and would be reported as a text edit.
    m_signalsOn = false;
    m_itemsTextEditable = editable;
    for (QXmlTreeWidgetItem *item : allItems()) {
        Qt::ItemFlags flags = item->flags();
        if (editable && !item->object().isEmpty())
            flags |= Qt::ItemIsEditable;
        else
            flags &= ~Qt::ItemIsEditable;
        item->setFlags(flags);
    }
    m_signalsOn = true;
}

void QXmlTreeWidget::setToolButton(QWidget *button)
{
    delete m_toolButton;
    m_toolButton = button;
    if (!button)
        return;
    // The button is a child of the tree, not of the viewport, so its geometry is in tree
    // coordinates and has to be mapped when compared with rows.
    button->setParent(this);
    button->hide();
    // Any widget with a clicked() signal serves.
    connect(button, SIGNAL(clicked()), this, SLOT(onToolButtonClicked()));
}

void QXmlTreeWidget::onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // Losing the current item is not reported, so selectObject with an empty string emits nothing.
    if (current && m_signalsOn)
        emit currentItemChanged(objectOf(current));
}

void QXmlTreeWidget::onItemChanged(QTreeWidgetItem *item, int column)
{
    // itemChanged also covers icon, flags and check state, so any change to the first column
    // outside a muted stretch goes out as an edit.
    if (column == 0 && m_signalsOn)
        emit itemTextEdited(objectOf(item), item->text(0));
}

void QXmlTreeWidget::onToolButtonClicked()
{
    if (!m_toolButton)
        return;
    // The button does not store its row; the item under its centre is the one it was placed over.
    const QPoint centre = viewport()->mapFrom(this, m_toolButton->geometry().center());
    emit toolButtonClicked(objectOf(itemAt(centre)));
}

void QXmlTreeWidget::placeToolButton(const QPoint &pos)
{
    if (!m_toolButton)
        return;
    // Below the last row there is no item, and its empty rectangle contains no point, so the
    // button is hidden.
    const QRect row = visualItemRect(itemAt(pos));
    if (!row.contains(pos)) {
        m_toolButton->hide();
        return;
    }
    // The square at the right end of the row, in the tree's coordinates.
    const QRect rowInTree(viewport()->mapTo(this, row.topLeft()), row.size());
    const int side = rowInTree.height();
    // QRect::right() is the last pixel inside, hence the + 1: a row from 0 to 199 with height 20
    // gives x = 180, and the button covers 180 to 199.
    m_toolButton->setGeometry(rowInTree.right() - side + 1, rowInTree.top(), side, side);
    m_toolButton->show();
    m_toolButton->raise();
}

void QXmlTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first so that the pressed item is already current when the click signals
    // are emitted. Its own signals may lead a listener to refill the tree, so the item is looked
    // up only afterwards.
    QTreeWidget::mousePressEvent(event);
    placeToolButton(event->pos());
    QTreeWidgetItem *item = itemAt(event->pos());
    if (!item)
        return;
    if (event->button() == Qt::RightButton)
        emit itemRightClicked(objectOf(item));
    else if (event->button() == Qt::LeftButton)
        emit itemLeftClicked(objectOf(item));
}

void QXmlTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    QTreeWidget::mouseMoveEvent(event);
    placeToolButton(event->pos());
}

void QXmlTreeWidget::leaveEvent(QEvent *event)
{
    QTreeWidget::leaveEvent(event);
    // Moving onto the button does not count as leaving, as it is a child of the tree, so it stays
    // clickable.
    if (m_toolButton)
        m_toolButton->hide();
}

void QXmlTreeWidget::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // The right end of the rows has moved; the next mouse move places the button again.
    if (m_toolButton)
        m_toolButton->hide();
}

void QXmlTreeWidget::startDrag(Qt::DropActions supportedActions)
{
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    auto *mime = new QMimeData;
    mime->setText(objectOf(item));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(item->icon(0).pixmap(16, 16));
    // The pixmap is requested at 16 by 16, so this keeps the pointer at its centre.
    drag->setHotSpot(QPoint(8, 8));
    QPopupRunner::execDrag(drag, supportedActions, Qt::CopyAction);
}

// Asked when a drag enters; after that dragMoveEvent judges by the item under the pointer.
bool QXmlTreeWidget::acceptsDrop(const QString &text)
{
    return acceptAnyDrop || findItemByObject(text);
}

void QXmlTreeWidget::setDropIndicator(const QRect &rect)
{
    m_dropIndicator = rect;
    // Repaints the whole viewport, which also wipes the line at the previous place.
    viewport()->update();
}

void QXmlTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasText() || !acceptsDrop(mime->text())) {
        event->ignore();
        return;
    }
    setDropIndicator(visualItemRect(itemAt(event->pos())));
    event->acceptProposedAction();
    event->accept();
}

void QXmlTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->pos());
    if (item && !objectOf(item).isEmpty()) {
        setDropIndicator(visualItemRect(item));
        event->acceptProposedAction();
    } else if (acceptAnyDrop) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void QXmlTreeWidget::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropIndicator(QRect());
}

void QXmlTreeWidget::dropEvent(QDropEvent *event)
{
    setDropIndicator(QRect());
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasText()) {
        event->ignore();
        return;
    }
    const QString text = mime->text();
    QTreeWidgetItem *target = itemAt(event->pos());
    // Needs a text that is an object of this tree; a foreign text raises only objectDropped. The
    // pair signal comes first, and an item dropped on itself is reported with both strings equal.
    if (target && findItemByObject(text))
        emit itemDroppedOnAnother(text, objectOf(target));
    event->acceptProposedAction();
    emit objectDropped(text);
}

void QXmlTreeWidget::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, or they would cover the drop line.
    QTreeWidget::paintEvent(event);
    if (m_dropIndicator.isNull())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(m_dropIndicator.bottomLeft(), m_dropIndicator.bottomRight());
}
