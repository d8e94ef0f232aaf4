/*
 * Shows action buttons in a grid of cells over a video display and lets them be rearranged in
 * admin mode. A map from column and row to button is the central state: it is filled from the grid
 * layout settings on construction and written back after each edit. start() attaches the buttons
 * and stop() detaches them, while tasks on the scheduler attach dropped buttons and detach removed
 * ones in between. A left press runs a whole drag in a nested event loop, during which the drag
 * events come back into handleEvent(). The display's recursive mutex guards this state and is
 * released around such loops.
 */
#include "client/video/videolayeractions.h"

#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/actionvideobutton.h"
#include "client/widgets/popuprunner.h"
#include "core/coretask.h"

#include <QAction>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QWidget>

namespace {

// Releases a locked recursive mutex around a nested event loop.
class Unlocked
{
public:
    // The calling thread must hold the mutex exactly once: unlocking a recursive mutex drops a
    // single level, and a second one would keep other threads out for as long as the menu or drag
    // lasts.
    explicit Unlocked(QRecursiveMutex *mutex)
        : m_mutex(mutex)
    {
        m_mutex->unlock();
    }
    ~Unlocked() { m_mutex->lock(); }
    Unlocked(const Unlocked &) = delete;
    Unlocked &operator=(const Unlocked &) = delete;

private:
    QRecursiveMutex *m_mutex;
};

} // namespace

QVideoLayerActions::QVideoLayerActions(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    load();
}

QVideoLayerActions::~QVideoLayerActions()
{
    // The tasks go first because they call back into this object. Buttons still waiting to be
    // detached are then deleted here.
    m_placeTask.reset();
    m_removeTask.reset();
    qDeleteAll(m_removed);
}

bool QVideoLayerActions::editing() const
{
    return m_display->isAdminMode();
}

// Entry i of the parallel lists describes one button. If the columns, rows and actions differ in
// length nothing is loaded, whereas a missing style counts as 0.
void QVideoLayerActions::load()
{
    GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
    if (!settings)
        return;
    const QVariantList columns = settings->param(QStringLiteral("columns")).toList();
    if (columns.isEmpty())
        return;
    const QVariantList rows = settings->param(QStringLiteral("rows")).toList();
    if (rows.size() != columns.size())
        return;
    const QStringList actions = settings->param(QStringLiteral("actions")).toStringList();
    if (actions.size() != columns.size())
        return;
    const QVariantList styles = settings->param(QStringLiteral("buttonStyles")).toList();
    for (int i = 0; i < columns.size(); ++i) {
        auto *button = new QActionVideoButton(m_services, actions[i], this);
        button->setStyle(styles.value(i, 0).toInt());
        const Key key(columns[i].toInt(), rows[i].toInt());
        // If two entries name the same cell, the later one wins and the earlier button is deleted.
        delete m_buttons.value(key);
        m_buttons.insert(key, button);
    }
}

void QVideoLayerActions::save()
{
    GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
    if (!settings)
        return;
    QVariantList columns;
    QVariantList rows;
    QStringList actions;
    QVariantList styles;
    // One pass fills the four lists, so their indices match as load() expects.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        columns.append(it.key().first);
        rows.append(it.key().second);
        actions.append(it.value()->actionId());
        styles.append(it.value()->style());
    }
    settings->setParam(QStringLiteral("columns"), columns);
    settings->setParam(QStringLiteral("rows"), rows);
    settings->setParam(QStringLiteral("actions"), actions);
    settings->setParam(QStringLiteral("buttonStyles"), styles);
}

QSizeF QVideoLayerActions::cellSize() const
{
    return QSizeF(m_cellWidth, m_cellHeight);
}

QVideoLayerActions::Key QVideoLayerActions::cellAt(const QPointF &point) const
{
    const QSize size = m_display->size();
    if (size.width() <= 0 || size.height() <= 0)
        return Key(-1, -1);
    // A point on the right edge gives kColumns and one on the bottom edge kRows, both outside the
    // grid; isPlaceFree() refuses such cells, as it does the -1 of an empty display.
    return Key(static_cast<int>(kColumns * point.x() / size.width()),
        static_cast<int>(kRows * point.y() / size.height()));
}

// Finds the button covering a cell, not just one that starts there. A button covers its own cell
// and as many to the right as its style says. With a style 2 button in column 4, a hit in column 6
// tries 6, 5 and then 4, and key receives column 4. Without a hit, key is left untouched.
QActionVideoButton *QVideoLayerActions::buttonAt(const Key &cell, Key *key) const
{
    auto found = [&](const Key &k) {
        if (key)
            *key = k;
        return m_buttons.value(k);
    };
    if (m_buttons.contains(cell))
        return found(cell);
    const Key left1(cell.first - 1, cell.second);
    if (QActionVideoButton *b = m_buttons.value(left1); b && b->style() >= 1)
        return found(left1);
    const Key left2(cell.first - 2, cell.second);
    if (QActionVideoButton *b = m_buttons.value(left2); b && b->style() == 2)
        return found(left2);
    return nullptr;
}

bool QVideoLayerActions::isPlaceFree(QActionVideoButton *dragged, const Key &cell, int style) const
{
    // A button being moved keeps its own style; the argument counts only for a new one.
    if (dragged)
        style = dragged->style();
    const int c = cell.first;
    const int r = cell.second;
    // The whole button inside the grid.
    if (c < 0 || r < 0 || r >= kRows || c + style >= kColumns)
        return false;
    auto other = [&](int column, int minStyle, bool *self) {
        QActionVideoButton *b = m_buttons.value(Key(column, r));
        if (!b)
            return false;
        // The dragged button doesn't block its own move, so it can be shifted by one cell onto a
        // place it partly covers.
        if (b == dragged) {
            *self = true;
            return false;
        }
        return b->style() >= minStyle;
    };
    bool self = false;
    if (other(c, 0, &self))
        return false;
    // Buttons further left matter only if they are wide enough to reach this cell. Once the
    // dragged button itself has turned up, the search to the left ends, as one reaching across it
    // would already overlap it.
    if (!self && other(c - 1, 1, &self))
        return false;
    if (!self && other(c - 2, 2, &self))
        return false;
    if (style == 0)
        return true;
    bool ignored = false;
    // To the right, a button of any style blocks. A style 2 button for column 3 thus has columns
    // 3, 2 and 1 tested first, then 4 and 5.
    if (other(c + 1, 0, &ignored))
        return false;
    if (style != 2)
        return true;
    return !other(c + 2, 0, &ignored);
}

void QVideoLayerActions::start(IfTaskScheduler *scheduler)
{
    QMutexLocker locker(m_display->mutex());
    m_scheduler = scheduler;
    // Without a scheduler there are no tasks, and removed buttons stay in m_removed until stop()
    // or the destructor.
    if (scheduler) {
        m_placeTask = std::make_unique<QCoreTask>(scheduler);
        m_placeTask->set(this, &QVideoLayerActions::place);
        m_removeTask = std::make_unique<QCoreTask>(scheduler);
        m_removeTask->set(this, &QVideoLayerActions::detachRemoved);
    }
    m_started = true;
    const QSize size = m_display->size();
    m_cellWidth = size.width() / double(kColumns);
    m_cellHeight = size.height() / double(kRows);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        placeButton(it.value(), it.key());
}

void QVideoLayerActions::placeButton(QActionVideoButton *button, const Key &key)
{
    if (!button->isAttached())
        button->attach(m_scheduler, m_display->animationClock(), m_renderer);
    // The position is rounded from the exact product, so errors don't add up across the grid: with
    // cells 33.3 wide, column 3 starts at 100, not at 99.
    button->setGeometry(QPoint(qRound(key.first * m_cellWidth), qRound(key.second * m_cellHeight)),
        QSize(qRound(m_cellWidth), qRound(m_cellHeight)));
    button->setEnabled(true);
}

void QVideoLayerActions::stop()
{
    QMutexLocker locker(m_display->mutex());
    for (QActionVideoButton *button : qAsConst(m_buttons))
        button->detach();
    // Locks the mutex a second time, which works because it is recursive. The call handles buttons
    // whose remove task has not run yet, before that task is dropped.
    detachRemoved();
    m_placeTask.reset();
    m_removeTask.reset();
    m_started = false;
}

void QVideoLayerActions::place()
{
    QMutexLocker locker(m_display->mutex());
    // Looked up afresh, since the button may be gone or the layer stopped by the time the task
    // runs.
    QActionVideoButton *button = m_buttons.value(m_dropCell);
    if (!button || !m_started)
        return;
    placeButton(button, m_dropCell);
}

void QVideoLayerActions::detachRemoved()
{
    QMutexLocker locker(m_display->mutex());
    // Emptying the list first means that stop() and the task can't handle the same button twice.
    // deleteLater() leaves the deletion to the button's own thread.
    const QList<QActionVideoButton *> removed = std::exchange(m_removed, {});
    for (QActionVideoButton *button : removed) {
        button->detach();
        button->deleteLater();
    }
}

void QVideoLayerActions::resized()
{
    QMutexLocker locker(m_display->mutex());
    const QSize size = m_display->size();
    m_cellWidth = size.width() / double(kColumns);
    m_cellHeight = size.height() / double(kRows);
    // Makes the next render() with an active drag compute the points again and pass them to the
    // renderer.
    m_gridPoints.clear();
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        if (it.value()->isAttached())
            it.value()->setGeometry(QPoint(qRound(it.key().first * m_cellWidth),
                                        qRound(it.key().second * m_cellHeight)),
                QSize(qRound(m_cellWidth), qRound(m_cellHeight)));
}

void QVideoLayerActions::remove(const Key &key)
{
    // Out of the map the button is no longer drawn, hit or saved, though it is detached and
    // deleted later.
    QActionVideoButton *button = m_buttons.take(key);
    if (!button)
        return;
    button->setEnabled(false);
    m_removed.append(button);
    if (m_removeTask)
        m_removeTask->execute();
    save();
}

void QVideoLayerActions::render()
{
    QMutexLocker locker(m_display->mutex());
    if (m_renderer && editing() && m_dragActive) {
        if (m_gridPoints.isEmpty()) {
            // The points are the inner crossings of the grid, (kRows - 1) x (kColumns - 1) of
            // them, kept until the size changes.
            for (int i = 1; i < kRows; ++i)
                for (int j = 1; j < kColumns; ++j)
                    m_gridPoints.append(QPointF(j * m_cellWidth, i * m_cellHeight));
            m_renderer->setPoints(m_gridPoints);
        }
        m_renderer->drawPoints(Qt::black);
        // A press younger than clickMs still counts as a click, so no drop target is shown yet.
        // Drags from elsewhere have no m_dragged and show it at once.
        const bool justClicked
            = m_dragged && m_dragTimer.isValid() && m_dragTimer.elapsed() < clickMs;
        if (!justClicked) {
            // Style 0, 1 or 2 spans one, two or three cells.
            const int span = m_dragged ? m_dragged->style() + 1 : 1;
            const QRectF target(m_dropCell.first * m_cellWidth, m_dropCell.second * m_cellHeight,
                m_cellWidth * span, m_cellHeight);
            m_renderer->fillRect(target,
                isPlaceFree(m_dragged, m_dropCell) ? QColor(0, 0, 0, 196) : QColor(255, 0, 0, 60));
        }
    }
    for (QActionVideoButton *button : qAsConst(m_buttons))
        if (button->isAttached())
            button->draw();
}

// Called with the mutex held. The wider styles are offered only while no button starts in the
// cells they would need.
void QVideoLayerActions::contextMenu(const Key &key)
{
    QActionVideoButton *button = m_buttons.value(key);
    if (!button)
        return;
    QMenu menu(m_widget);
    const int style = button->style();
    QAction *icon = menu.addAction(tr("Icon only"));
    icon->setCheckable(true);
    icon->setChecked(style == 0);
    QAction *text = nullptr;
    QAction *both = nullptr;
    const Key right1(key.first + 1, key.second);
    const Key right2(key.first + 2, key.second);
    if (!m_buttons.contains(right1)) {
        text = menu.addAction(tr("Text only"));
        text->setCheckable(true);
        text->setChecked(style == 1);
        if (!m_buttons.contains(right2)) {
            both = menu.addAction(tr("Icon and text"));
            both->setCheckable(true);
            both->setChecked(style == 2);
        }
    }
    menu.addSeparator();
    const QIcon close = m_services.icons().icon(QStringLiteral("close"));
    QAction *removeEntry = menu.addAction(close, tr("Remove this action"));
    QAction *chosen = nullptr;
    {
        Unlocked unlocked(m_display->mutex());
        chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    }
    // Other code may have changed the map while the mutex was free, so the cell must still hold
    // the same button. The old pointer is only compared until that is certain.
    if (!chosen || !m_buttons.contains(key) || m_buttons.value(key) != button)
        return;
    if (chosen == removeEntry) {
        bool ok = false;
        {
            Unlocked unlocked(m_display->mutex());
            ok = QPrompt::question(m_widget, tr("Remove action"),
                     tr("Do you really want to delete this action?"),
                     QMessageBox::Ok | QMessageBox::Cancel)
                == QMessageBox::Ok;
        }
        // The question ran another nested loop, so the same test is needed again.
        if (ok && m_buttons.value(key) == button)
            remove(key);
        return;
    }
    // Entries that were not offered are null and can't match, because chosen is not null here.
    if (chosen != icon && chosen != text && chosen != both)
        return;
    const int newStyle = chosen == icon ? 0 : chosen == text ? 1 : 2;
    button->setStyle(newStyle);
    button->setGeometry(QPoint(qRound(key.first * m_cellWidth), qRound(key.second * m_cellHeight)),
        QSize(qRound(m_cellWidth), qRound(m_cellHeight)));
    save();
}

// Runs a drag to its end with the mutex released and then settles the button's fate. An ignored
// drop leaves it in place and enables it again. A drop handled by this layer has already moved it,
// which m_dropDone tells. Any other accepted drop took the action elsewhere, so the button is
// removed here.
void QVideoLayerActions::dragButton(const Key &key)
{
    QActionVideoButton *button = m_buttons.value(key);
    if (!button)
        return;
    m_dragged = button;
    m_draggedKey = key;
    auto *mime = new QMimeData;
    mime->setText(button->actionId());
    auto *drag = new QDrag(m_widget);
    drag->setMimeData(mime);
    drag->setPixmap(button->icon().pixmap(24, 24));
    drag->setHotSpot(QPoint(12, 12));
    m_dropDone = false;
    Qt::DropAction result = Qt::IgnoreAction;
    {
        Unlocked unlocked(m_display->mutex());
        result = QPopupRunner::execDrag(drag, Qt::CopyAction | Qt::MoveAction);
    }
    delete drag;
    // The Drop handler updates m_draggedKey when it moves the button, so this finds it in its new
    // cell.
    if (m_buttons.value(m_draggedKey) == button) {
        if (result == Qt::IgnoreAction)
            button->setEnabled(true);
        else if (!m_dropDone)
            remove(m_draggedKey);
    }
    m_dragged = nullptr;
    m_draggedKey = Key(-1, -1);
}

bool QVideoLayerActions::mousePress(QMouseEvent *event)
{
    QMutexLocker locker(m_display->mutex());
    const Key cell = cellAt(event->pos());
    Key key;
    QActionVideoButton *button = buttonAt(cell, &key);
    // A button whose action is missing is not drawn and takes no presses.
    if (!button || !button->hasAction())
        return false;
    if (event->button() == Qt::RightButton) {
        contextMenu(key);
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    m_click = false;
    m_dragTimer.start();
    dragButton(key);
    // An invalid timer keeps later drags from being taken for clicks.
    m_dragTimer.invalidate();
    // After a mere click this returns false, so handleEvent() goes on to offer the press to the
    // buttons.
    return !m_click;
}

bool QVideoLayerActions::handleEvent(QEvent *event)
{
    if (editing()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // No lock is taken here first: mousePress() takes its own, and a second level would
            // stay held while Unlocked has the nested loop running.
            if (mousePress(static_cast<QMouseEvent *>(event)))
                return true;
            break;
        case QEvent::DragEnter: {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            const QMimeData *mime = drag->mimeData();
            if (!mime || !mime->hasFormat(QStringLiteral("text/plain")))
                return false;
            const QString text = mime->text();
            // The part before the first dot must be a known action: for "zoom.in" that is "zoom",
            // and a text without a dot is looked up whole.
            if (text.contains(QLatin1String("video."))
                || !m_services.actionManager().contains(text.section(QLatin1Char('.'), 0, 0)))
                return false;
            QMutexLocker locker(m_display->mutex());
            m_dragActive = true;
            m_dropCell = cellAt(drag->pos());
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::DragMove: {
            QMutexLocker locker(m_display->mutex());
            if (!m_dragActive)
                return false;
            auto *drag = static_cast<QDragMoveEvent *>(event);
            m_dropCell = cellAt(drag->pos());
            // The original is disabled once the drag moves; a drop here or an ignored result
            // enables it again.
            if (m_dragged && m_dragged->button()->isEnabled())
                m_dragged->setEnabled(false);
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave: {
            QMutexLocker locker(m_display->mutex());
            if (!m_dragActive)
                return false;
            // Stops render() from showing the grid and makes moves and drops be refused until the
            // next DragEnter.
            m_dragActive = false;
            return true;
        }
        case QEvent::Drop: {
            QMutexLocker locker(m_display->mutex());
            if (!m_dragActive)
                return false;
            m_dragActive = false;
            auto *drop = static_cast<QDropEvent *>(event);
            // A quick release is a click. The ignored action makes dragButton() keep the button,
            // and m_click makes mousePress() pass the press on.
            if (m_dragged && m_dragTimer.isValid() && m_dragTimer.elapsed() < clickMs) {
                m_click = true;
                drop->setDropAction(Qt::IgnoreAction);
                drop->accept();
                return true;
            }
            m_dropCell = cellAt(drop->pos());
            if (!isPlaceFree(m_dragged, m_dropCell)) {
                // With IgnoreAction the drag's source sees that nothing was taken, so a button
                // dragged from a layer stays where it was.
                drop->setDropAction(Qt::IgnoreAction);
                drop->accept();
                return true;
            }
            if (m_dragged) {
                // Removing comes before inserting: on a drop into its own cell the reverse order
                // would lose the button from the map.
                m_buttons.remove(m_draggedKey);
                m_buttons.insert(m_dropCell, m_dragged);
                m_draggedKey = m_dropCell;
                m_dragged->setEnabled(true);
            } else {
                const QString id = drop->mimeData() ? drop->mimeData()->text() : QString();
                delete m_buttons.value(m_dropCell);
                m_buttons.insert(m_dropCell, new QActionVideoButton(m_services, id, this));
            }
            save();
            m_dropDone = true;
            drop->acceptProposedAction();
            // Released before the task is started, because place() needs the same mutex.
            locker.unlock();
            if (m_placeTask)
                m_placeTask->execute();
            return true;
        }
        default:
            break;
        }
    }
    // Reached outside admin mode and for events the editing code left over. The first attached
    // button that handles the event ends the search.
    QMutexLocker locker(m_display->mutex());
    for (QActionVideoButton *button : qAsConst(m_buttons))
        if (button->isAttached() && button->event(event))
            return true;
    return false;
}
