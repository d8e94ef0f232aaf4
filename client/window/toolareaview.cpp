/*
 * Lets an administrator arrange action buttons on a cell grid by drag and drop, and stores and
 * restores that arrangement. m_items is the central state: it maps each placed widget to its
 * action name, cells and style, and painting, hit tests, saving and dragging all read it. A move
 * within the area is two steps, dropEvent placing a new button and finishButtonDrag then removing
 * the hidden source. The drop cell and size live only during a drag and feed both the marker and
 * the decision whether the drop fits. Editing is checked against the current login, not against
 * the grid flag.
 */
#include "client/window/toolareaview.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/actiontoolbutton.h"
#include "client/widgets/popuprunner.h"
#include "client/window/widgetactionshell.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Reads a decimal number from a mime entry. A missing entry, null data or text that is no number
// gives the fallback, so a drag from a source that sets only text still works: its hotspot becomes
// 0, 0 and its style -1.
int mimeNumber(const QMimeData *data, const char *format, int fallback)
{
    const QString name = QLatin1String(format);
    if (!data || !data->hasFormat(name))
        return fallback;
    bool ok = false;
    const int value = QString::fromLatin1(data->data(name)).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QToolAreaView::QToolAreaView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_dropSize(-1, -1)
{
    setAcceptDrops(true);
    // The signal reports only changes of the login, so the present state is read separately in the
    // next statement.
    connect(&services.admin(), &QAdminManager::loginChanged, this, &QToolAreaView::setPaintGrid);
    m_paintGrid = services.admin().isLoggedIn();
    update();
    // Comes last so that the services and the drop state are set up before anything is loaded.
    // During construction a virtual call reaches this class's load(), not an override in a derived
    // class.
    loadSettings();
}

// Saves here because the buttons and m_items still exist and virtual calls still reach this
// class's save(); in the base destructor neither would hold.
QToolAreaView::~QToolAreaView()
{
    saveSettings();
}

void QToolAreaView::setHintVisible(bool visible)
{
    m_hintVisible = visible;
    update();
}

// Asks the login anew each time instead of using m_paintGrid, which the public slot setPaintGrid
// can change on its own.
bool QToolAreaView::isAdmin() const
{
    return m_services.admin().isLoggedIn();
}

QRect QToolAreaView::cellsToPixels(const QRect &cells)
{
    return QRect(
        cells.x() * kCell, cells.y() * kCell, cells.width() * kCell, cells.height() * kCell);
}

// Leaves a 2-pixel margin on each side so that neighbouring buttons do not touch. Cells (1, 0)
// sized 2 x 1 are pixels (36, 0) sized 72 x 36, and the button gets (38, 2) sized 68 x 32.
QRect QToolAreaView::buttonGeometry(const QRect &cells)
{
    return cellsToPixels(cells).adjusted(2, 2, -2, -2);
}

// Builds an unregistered widget for the action: a shell for a QWidgetAction, else a tool button.
// The caller either registers it, as placeButton does, or deletes it, as dropSize does with its
// probe. Null when the action manager creates no action.
QWidget *QToolAreaView::createButton(const QString &type, int style)
{
    QAction *action = actions().createAction(this, type, context().toHash());
    if (!action)
        return nullptr;
    if (auto *widgetAction = qobject_cast<QWidgetAction *>(action))
        return new QWidgetActionShell(widgetAction, this);
    auto *button = new QActionToolButton(this);
    // The style is set before adjustSize below, since it decides how large the button becomes.
    if (style != -1)
        button->setToolButtonStyle(static_cast<Qt::ToolButtonStyle>(style));
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->adjustSize();
    // Moves the action from the area to the button, so that deleting the button deletes the action
    // too. Otherwise every probe and removed button would leave its action behind until the area
    // dies.
    action->setParent(button);
    return button;
}

// Creates, registers and shows a button without testing whether the cells are free; dropEvent asks
// isFree first, while loadItems and placeAction take the cells as given.
bool QToolAreaView::placeButton(const QRect &rect, const QString &type, int style)
{
    QWidget *button = createButton(type, style);
    if (!button)
        return false;
    button->setGeometry(buttonGeometry(rect));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter brings the button's mouse and drag events to eventFilter, which acts only on
    // widgets found in m_items.
    button->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    button->show();
    m_items.insert(button, QToolAreaItem {type, rect, style});
    return true;
}

bool QToolAreaView::placeAction(const QRect &cells, const QString &type, int style)
{
    return placeButton(cells, type, style);
}

// Counts the cells that the widget's size hint needs, rounding up, with at least one each way: 36
// pixels give 71 / 36 = 1, 37 give 72 / 36 = 2, and an invalid hint of -1 gives 0, raised to 1. It
// also resizes the widget, so a placed button needs its geometry set again afterwards.
QSize QToolAreaView::cellSize(QWidget *widget) const
{
    widget->adjustSize();
    const QSize hint = widget->sizeHint();
    auto cells = [](int pixels) { return std::max(1, (pixels + kCell - 1) / kCell); };
    return QSize(cells(hint.width()), cells(hint.height()));
}

// An empty rectangle, such as the one with size (-1, -1) outside a drag, counts as free.
// Rectangles that only share an edge do not intersect: columns 0 to 1 leave column 2 free.
bool QToolAreaView::isFree(const QRect &rect) const
{
    if (rect.isEmpty())
        return true;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        // Hidden buttons are passed over because startButtonDrag hides the one being dragged; this
        // lets it be dropped on cells that overlap its old place.
        if (!it.key()->isHidden() && it.value().rect.intersects(rect))
            return false;
    }
    return true;
}

// Changes the marker's cell. Leaving early for the same cell spares a search and a repaint on each
// small mouse move; m_dropFree is worked out anew here and in setDropSize, since it depends on
// both values.
void QToolAreaView::setDropCell(const QPoint &cell)
{
    if (cell == m_dropCell)
        return;
    m_dropCell = cell;
    m_dropFree = isFree(QRect(m_dropCell, m_dropSize));
    update();
}

void QToolAreaView::setDropSize(const QSize &size)
{
    if (size == m_dropSize)
        return;
    m_dropSize = size;
    m_dropFree = isFree(QRect(m_dropCell, m_dropSize));
    update();
}

QPoint QToolAreaView::dropCell(const QDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    const QPoint hotspot(mimeNumber(data, kHotspotX, 0), mimeNumber(data, kHotspotY, 0));
    // Taking off the hotspot gives the button's top left corner instead of the pointer. With the
    // pointer at (100, 50) and a hotspot of (10, 5) the corner is (90, 45), which is cell (2, 1).
    const QPoint offset = event->pos() - hotspot;
    // Integer division truncates toward zero, as the cells are counted.
    return QPoint(offset.x() / kCell, offset.y() / kCell);
}

QSize QToolAreaView::dropSize(const QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    QSize size(mimeNumber(data, kObjectWidth, 0), mimeNumber(data, kObjectHeight, 0));
    // A source that gives no usable size is measured through a temporary button in the style to be
    // dropped. If that cannot be created, the size stays empty.
    if (size.isEmpty() && data) {
        if (QWidget *probe = createButton(data->text(), dropStyle(event))) {
            size = cellSize(probe);
            delete probe;
        }
    }
    return size;
}

int QToolAreaView::dropStyle(const QDropEvent *event) const
{
    return mimeNumber(event->mimeData(), kButtonStyle, -1);
}

// In administrator mode takes over the presses on placed buttons, so that they are dragged or
// configured instead of triggering their actions. Without a login the events go on to the button
// as usual.
bool QToolAreaView::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QWidget *>(watched);
    if (!button || !m_items.contains(button) || !isAdmin())
        return QViewWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressedButton = button;
            // Converted to the area's coordinates, because mouseMoveEvent and startButtonDrag
            // compare and subtract in those.
            m_pressPosition = button->mapTo(this, mouse->pos());
            return true;
        }
        if (mouse->button() == Qt::RightButton) {
            displayObjectContextMenu(button, mouse->globalPos());
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragLeave:
        // Ignored and kept from the button, the enter event is offered to its parent, so the area
        // itself handles drags over its buttons.
        event->ignore();
        return true;
    default:
        break;
    }
    return QViewWidget::eventFilter(watched, event);
}

void QToolAreaView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->pos();
    QViewWidget::mousePressEvent(event);
}

void QToolAreaView::mouseMoveEvent(QMouseEvent *event)
{
    if (!isAdmin() || event->buttons() == Qt::NoButton)
        return;
    // Small movements of the hand during a click must not start a drag.
    if ((event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    QWidget *widget = m_pressedButton;
    if (!widget) {
        // With no button noted by the filter, climbs from the innermost child at the press
        // position to a registered widget. The climb can end at the area itself, for which
        // buttonMimeData gives null, so no drag starts.
        widget = childAt(m_pressPosition);
        while (widget && !m_items.contains(widget) && widget != this)
            widget = widget->parentWidget();
    }
    if (widget)
        startButtonDrag(widget);
}

QMimeData *QToolAreaView::buttonMimeData(QWidget *button, const QPoint &hotspot) const
{
    const auto item = m_items.constFind(button);
    if (item == m_items.constEnd() || item->type.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(item->type);
    data->setData(QLatin1String(kHotspotX), QByteArray::number(hotspot.x()));
    data->setData(QLatin1String(kHotspotY), QByteArray::number(hotspot.y()));
    data->setData(QLatin1String(kObjectWidth), QByteArray::number(item->rect.width()));
    data->setData(QLatin1String(kObjectHeight), QByteArray::number(item->rect.height()));
    data->setData(QLatin1String(kButtonStyle), QByteArray::number(item->style));
    return data;
}

void QToolAreaView::startButtonDrag(QWidget *widget)
{
    // For a press at (50, 45) on a button at (38, 38) the hotspot is (12, 7); dropCell subtracts
    // it again on the receiving side.
    const QPoint hotspot = m_pressPosition - widget->pos();
    QMimeData *data = buttonMimeData(widget, hotspot);
    if (!data)
        return;
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the unpainted parts of the drag picture
    // transparent.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    QPointer<QWidget> source(widget);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(hotspot);
    m_pressedButton = nullptr;
    // Hidden before the drag runs, so that isFree no longer counts the button's own cells as
    // taken.
    widget->hide();
    const QPointer<QToolAreaView> self(this);
    const Qt::DropAction result = QPopupRunner::execDrag(drag, Qt::CopyAction | Qt::MoveAction);
    // The area may have been rebuilt, or its page retired, while the drag ran.
    if (self && source && !QPopupRunner::isRetired(this))
        finishButtonDrag(source, result);
}

void QToolAreaView::finishButtonDrag(QWidget *button, Qt::DropAction result)
{
    if (!m_items.contains(button))
        return;
    // Any accepted action removes the source, a copy included, because the drop has already
    // created its own button. An ignored drag only shows the source again.
    if (result != Qt::IgnoreAction) {
        removeButton(button);
        setModified();
    } else {
        button->show();
    }
}

void QToolAreaView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isAdmin() || !event->mimeData()->hasText())
        return;
    const QString name = event->mimeData()->text();
    // Plain text from elsewhere is turned away here unless it names an action that the manager
    // knows.
    if (name.isEmpty() || !actions().contains(name))
        return;
    event->acceptProposedAction();
    setDropCell(dropCell(event));
    setDropSize(dropSize(event));
}

void QToolAreaView::dragMoveEvent(QDragMoveEvent *event)
{
    setDropCell(dropCell(event));
    if (m_dropFree)
        event->accept();
    else
        event->ignore();
}

void QToolAreaView::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropCell(QPoint(0, 0));
    // The size (-1, -1) makes the drop rectangle empty, which is how paintEvent knows that there
    // is no marker to draw.
    setDropSize(QSize(-1, -1));
}

void QToolAreaView::dropEvent(QDropEvent *event)
{
    if (isAdmin() && event->mimeData()->hasText()) {
        // Uses the cell and size kept from the last enter or move event, so the button lands where
        // the marker was shown.
        const QRect rect(m_dropCell, m_dropSize);
        if (isFree(rect)) {
            event->acceptProposedAction();
            placeButton(rect, event->mimeData()->text(), dropStyle(event));
            setModified();
            update();
        } else {
            // Occupied cells refuse the drop; finishButtonDrag treats this action as a failed move
            // and keeps the source button.
            event->setDropAction(Qt::IgnoreAction);
        }
    }
    setDropCell(QPoint(0, 0));
    setDropSize(QSize(-1, -1));
}

void QToolAreaView::paintEvent(QPaintEvent *event)
{
    QViewWidget::paintEvent(event);
    // The drop marker and the hint below also depend on this flag, not only the grid points.
    if (!m_paintGrid)
        return;
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0, 150));
    for (int x = 0; x < width(); x += kCell) {
        for (int y = 0; y < height(); y += kCell)
            painter.drawPoint(x, y);
    }
    const QRect drop(m_dropCell, m_dropSize);
    if (!drop.isEmpty()) {
        painter.fillRect(
            cellsToPixels(drop), m_dropFree ? QColor(0, 0, 0, 196) : QColor(255, 0, 0, 60));
    }
    if (m_items.isEmpty() && m_hintVisible)
        painter.drawText(rect(), Qt::AlignCenter, tr("Drag actions here ..."));
}

void QToolAreaView::setPaintGrid(bool paintGrid)
{
    m_paintGrid = paintGrid;
    update();
}

void QToolAreaView::displayObjectContextMenu(QWidget *object, QPoint pos)
{
    if (!isAdmin() || !m_items.contains(object))
        return;
    auto *menu = new QMenu(this);
    auto *button = qobject_cast<QToolButton *>(object);
    QActionGroup styles(menu);
    if (button) {
        // A stored -1 matches no menu entry, so the button's actual style is used to decide which
        // entry is ticked.
        const int current = m_items.value(object).style == -1 ? button->toolButtonStyle()
                                                              : m_items.value(object).style;
        const std::pair<const char *, int> entries[] = {
            {QT_TR_NOOP("Icon only"), Qt::ToolButtonIconOnly},
            {QT_TR_NOOP("Text only"), Qt::ToolButtonTextOnly},
            {QT_TR_NOOP("Icon and text"), Qt::ToolButtonTextBesideIcon},
        };
        for (const auto &entry : entries) {
            QAction *choice = menu->addAction(tr(entry.first));
            choice->setCheckable(true);
            choice->setChecked(entry.second == current);
            choice->setData(entry.second);
            styles.addAction(choice);
        }
        menu->addSeparator();
    }
    QAction *remove = menu->addAction(tr("Remove this action"));
    remove->setIcon(m_services.icons().icon(QStringLiteral("close")));

    // The button can be deleted while the menu is open, for example by load(), so it is watched
    // and looked up again before use.
    QPointer<QWidget> target(object);
    QAction *chosen = QPopupRunner::execMenu(menu, pos);
    if (chosen && target && m_items.contains(target)) {
        if (chosen == remove) {
            const auto answer = QPrompt::question(nullptr, tr("Remove action"),
                tr("Do you really want to delete this action?"),
                QMessageBox::Ok | QMessageBox::Cancel);
            if (answer == QMessageBox::Ok) {
                removeButton(target);
                setModified();
                update();
            }
        } else if (button) {
            const int style = chosen->data().toInt();
            button->setToolButtonStyle(static_cast<Qt::ToolButtonStyle>(style));
            // Stored apart from the widget because saveItems reads m_items; fitButton then
            // follows, as another style needs another size.
            m_items[target].style = style;
            fitButton(target);
            setModified();
        }
    }
    menu->deleteLater();
}

void QToolAreaView::fitButton(QWidget *button)
{
    auto item = m_items.find(button);
    if (item == m_items.end())
        return;
    // Only the size changes, the top left cell stays. The geometry is set again since cellSize has
    // resized the widget.
    item->rect.setSize(cellSize(button));
    button->setGeometry(buttonGeometry(item->rect));
}

// Forgets the widget at once but deletes it later, because the call can come from within the
// button's own right press, through eventFilter and the context menu.
void QToolAreaView::removeButton(QWidget *widget)
{
    if (!m_items.remove(widget))
        return;
    if (m_pressedButton == widget)
        m_pressedButton = nullptr;
    widget->hide();
    widget->deleteLater();
}

void QToolAreaView::clearButtons()
{
    // The keys are copied and the map emptied first, so that nothing reached during the deletions
    // finds a dying button in m_items.
    const auto buttons = m_items.keys();
    m_items.clear();
    m_pressedButton = nullptr;
    qDeleteAll(buttons);
}

void QToolAreaView::saveItems(GlobalSettingsInterface *settings) const
{
    QVariantList types, rects, styles;
    // The three lists grow together so that an index means the same button in each. A hash has no
    // fixed order, so the order of entries carries no meaning.
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        if (it->type.isEmpty())
            continue;
        types << it->type;
        rects << it->rect;
        styles << it->style;
    }
    settings->setValue(QStringLiteral("types"), types);
    settings->setValue(QStringLiteral("rects"), rects);
    settings->setValue(QStringLiteral("styles"), styles);
}

bool QToolAreaView::loadItems(GlobalSettingsInterface *settings)
{
    const QVariantList types = settings->value(QStringLiteral("types")).toList();
    const QVariantList rects = settings->value(QStringLiteral("rects")).toList();
    const QVariantList styles = settings->value(QStringLiteral("styles")).toList();
    if (types.isEmpty() && rects.isEmpty() && styles.isEmpty())
        return false;
    // Lists of unequal length are read up to the shortest: 3 types, 2 rectangles and 3 styles give
    // 2 buttons.
    const int count = std::min({types.size(), rects.size(), styles.size()});
    for (int i = 0; i < count; ++i) {
        const QString type = types.at(i).toString();
        if (!type.isEmpty())
            placeButton(rects.at(i).toRect(), type, styles.at(i).toInt());
    }
    return true;
}

void QToolAreaView::save(GlobalSettingsInterface *settings)
{
    // Nothing is written unless the lock is obtained; the commit follows only after all three
    // lists are set.
    if (!settings || !settings->lock())
        return;
    saveItems(settings);
    settings->commit();
}

void QToolAreaView::load(GlobalSettingsInterface *settings)
{
    // The old buttons go first, so loading replaces the arrangement instead of adding to it, and
    // null settings leave an empty area.
    clearButtons();
    if (!settings)
        return;
    loadItems(settings);
    settings->validate();
    update();
}
