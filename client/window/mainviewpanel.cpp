/*
 * Runs a panel at one side of a main view: a splitter of items, a header with add and dock
 * buttons, and a strip for resizing. The constructor builds the widgets, reads the settings and
 * only then connects the signals, so that reading them back does not count as a user's change.
 * m_docked, m_hidden and m_busy decide whether slideIn() and slideOut() may act. A floating panel
 * moves by showing and hiding a window of its own, any other by animating its position. Changes to
 * the items, their sizes, the docking or the geometry end in save(), which writes the whole state
 * at once.
 */
#include "client/window/mainviewpanel.h"

#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/shell/widgethelpers.h"
#include "client/window/mainviewpanelitem.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include <algorithm>

namespace {

// These strings are the stored format shared by save() and load(). A renamed key reads back as an
// empty value, so panels stored under the old one would lose that part of their state.
const QString kHasSettings = QStringLiteral("hasSettings");
const QString kDocked = QStringLiteral("panelDocked");
const QString kGeometry = QStringLiteral("panelGeometry");
const QString kUseToolBar = QStringLiteral("useToolBar");
const QString kItems = QStringLiteral("viewUuidList");
const QString kSizes = QStringLiteral("viewSizes");

QToolButton *panelButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

// The icon holds one pixmap for the checked state and one for the unchecked, so the button shows
// whether the panel is docked without any code that swaps icons on a toggle.
void makeDockButton(QToolButton *button)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/on_pin_up.png"), QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/icons/off_pin_up.png"), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    button->setCheckable(true);
    button->setToolTip(QMainViewPanel::tr("Dock panel"));
    button->setText(QMainViewPanel::tr("Dock"));
}

} // namespace

// The part of the name after the last "." picks the side: "x.y.bottom" gives "bottom" and a
// horizontal splitter, any other ending a vertical one. With floating set, the undocked panel is a
// tool window in screen coordinates instead of a child that slides.
QMainViewPanel::QMainViewPanel(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, bool floating, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_panelContext(context)
    , m_splitter(new QSplitter(this))
    , m_floating(floating)
{
    setObjectName(QStringLiteral("MainViewPanel"));
    m_splitter->setObjectName(QStringLiteral("panelSplitter"));
    setMaximumSize(3840, 2160);
    const bool bottom = name.section(QLatin1Char('.'), -1) == QLatin1String("bottom");
    m_orientation = bottom ? Qt::Horizontal : Qt::Vertical;
    m_splitter->setOrientation(static_cast<Qt::Orientation>(m_orientation));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    // The margin is as wide as kEdgeWidth, so the resize strip lies in the margin and not over the
    // buttons or items.
    grid->setContentsMargins(3, 3, 3, 3);
    m_horizontalHeader = new QWidget(this);
    m_horizontalHeader->setObjectName(QStringLiteral("horizontalHeader"));
    auto *row = new QHBoxLayout(m_horizontalHeader);
    row->setSpacing(1);
    row->setContentsMargins(1, 3, 1, 3);
    m_horizontalAdd = panelButton(QStringLiteral("horizontalAddButton"), m_horizontalHeader);
    m_horizontalAdd->setIcon(QIcon(QStringLiteral(":/icons/add.png")));
    m_horizontalAdd->setToolTip(tr("Add new panel ..."));
    m_horizontalAdd->setText(tr("Add panel ..."));
    m_horizontalDock = panelButton(QStringLiteral("horizontalDockButton"), m_horizontalHeader);
    makeDockButton(m_horizontalDock);
    row->addStretch();
    row->addWidget(m_horizontalAdd);
    row->addWidget(m_horizontalDock);

    // Both headers are built whatever the side, and one is hidden further down. Code such as
    // setDockButtons() can therefore use both sets of buttons without checking the side.
    m_verticalHeader = new QWidget(this);
    m_verticalHeader->setObjectName(QStringLiteral("verticalHeader"));
    auto *column = new QVBoxLayout(m_verticalHeader);
    column->setSpacing(0);
    column->setContentsMargins(3, 1, 3, 1);
    m_verticalDock = panelButton(QStringLiteral("verticalDockButton"), m_verticalHeader);
    makeDockButton(m_verticalDock);
    m_verticalAdd = panelButton(QStringLiteral("verticalAddButton"), m_verticalHeader);
    m_verticalAdd->setIcon(QIcon(QStringLiteral(":/icons/add.png")));
    m_verticalAdd->setToolTip(tr("Add new panel"));
    m_verticalAdd->setText(tr("Add"));
    column->addWidget(m_verticalDock);
    column->addWidget(m_verticalAdd);
    column->addStretch();

    grid->addWidget(m_horizontalHeader, 0, 1);
    grid->addWidget(m_splitter, 1, 1);
    grid->addWidget(m_verticalHeader, 1, 2);

    // load() fills the splitter, sets both dock buttons and may insert a tool bar into the
    // horizontal header, so all of these have to exist by now.
    loadSettings();

    (bottom ? m_horizontalHeader : m_verticalHeader)->hide();
    // Mouse moves without a button reach only widgets that track the mouse,
    // so the resize cursor comes from a widget of its own over the edge; its
    // press and drag reach the main view through the shell's mouse signals.
    m_edge = new QWidget(this);
    m_edge->setObjectName(QStringLiteral("resizeEdge"));
    // The inner edge of a bottom panel is its top, which is dragged up and down; side panels are
    // dragged left and right.
    m_edge->setCursor(bottom ? Qt::SplitVCursor : Qt::SplitHCursor);
    // Only the button in the visible header is connected. The other one merely mirrors its state
    // through setDockButtons().
    connect(dockButton(), &QToolButton::toggled, this, &QMainViewPanel::dockPanel);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { save(); });
    connect(m_horizontalAdd, &QToolButton::released, this, &QMainViewPanel::appendView);
    connect(m_verticalAdd, &QToolButton::released, this, &QMainViewPanel::appendView);

    // A floating panel gets no animations and both pointers stay null, so slideIn() and slideOut()
    // must take their floating branch before they touch them.
    if (m_floating) {
        applyWindowKind();
    } else {
        m_showAnimation = new QPropertyAnimation(this, "pos", this);
        m_showAnimation->setDuration(300);
        m_showAnimation->setEasingCurve(QEasingCurve::OutCubic);
        m_hideAnimation = new QPropertyAnimation(this, "pos", this);
        m_hideAnimation->setDuration(300);
        m_hideAnimation->setEasingCurve(QEasingCurve::InCubic);
        connect(
            m_showAnimation, &QPropertyAnimation::finished, this, &QMainViewPanel::onShowFinished);
        connect(
            m_hideAnimation, &QPropertyAnimation::finished, this, &QMainViewPanel::onHideFinished);
    }

    connect(&services.admin(), &QAdminManager::loginChanged, this,
        &QMainViewPanel::onAdminloginChanged);
    // loginChanged reports later changes only, so the present state is applied once by hand. This
    // has to follow loadSettings(), because the handles it enables or disables come with the
    // loaded items.
    onAdminloginChanged(services.admin().isLoggedIn());
}

// Keeps the strip on the side that faces the layout area: the top of a bottom panel, the left of a
// right one, otherwise the right. A left panel 300 pixels wide gets it at x = 297.
void QMainViewPanel::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    const QString side = name().section(QLatin1Char('.'), -1);
    if (side == QLatin1String("bottom"))
        m_edge->setGeometry(0, 0, width(), kEdgeWidth);
    else if (side == QLatin1String("right"))
        m_edge->setGeometry(0, 0, kEdgeWidth, height());
    else
        m_edge->setGeometry(width() - kEdgeWidth, 0, kEdgeWidth, height());
    m_edge->raise();
}

QToolButton *QMainViewPanel::dockButton() const
{
    return m_orientation == Qt::Horizontal ? m_verticalDock : m_horizontalDock;
}

// Switches a floating panel between child widget and frameless tool window. Qt hides a widget
// whose window flags change, so the docked one is shown again here; undocked, showing is left to
// the caller, as dockPanel() does.
void QMainViewPanel::applyWindowKind()
{
    if (!m_floating)
        return;
    if (m_docked)
        setWindowFlags(Qt::Widget);
    else
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (m_docked)
        show();
}

// Sets both buttons with their signals blocked. Otherwise setChecked() would emit toggled and run
// dockPanel() again, which calls this method itself.
void QMainViewPanel::setDockButtons(bool checked)
{
    for (QToolButton *button : {m_horizontalDock, m_verticalDock}) {
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}

// Returns the items in splitter order, which is also the order save() stores. The list is a copy,
// so callers may delete items while they loop over it.
QList<QMainViewPanelItem *> QMainViewPanel::panelItems() const
{
    QList<QMainViewPanelItem *> items;
    for (int i = 0; i < m_splitter->count(); ++i) {
        if (auto *item = qobject_cast<QMainViewPanelItem *>(m_splitter->widget(i)))
            items << item;
    }
    return items;
}

// Creates an item whose settings live in the groups called name, so the same name finds the same
// tabs again. The item is not yet in the splitter and its removeRequested is not connected; each
// caller does both once it keeps the item.
QMainViewPanelItem *QMainViewPanel::makeItem(const QString &name)
{
    auto *item = new QMainViewPanelItem(m_services, name,
        localSettings() ? localSettings()->group(name) : nullptr,
        globalSettings() ? globalSettings()->group(name) : nullptr, m_panelContext.toHash(),
        m_orientation, this);
    return item;
}

void QMainViewPanel::load(GlobalSettingsInterface *settings)
{
    if (!settings)
        return;
    const QHash<QString, QVariant> values = settings->values();
    m_hasSettings = values.value(kHasSettings).toBool();
    m_docked = values.value(kDocked).toBool();
    setDockButtons(m_docked);
    m_hidden = !m_docked;
    // Each call of showLayoutsToolBar() inserts another bar, so a repeated load must not make it
    // again.
    if (values.value(kUseToolBar).toBool() && !m_useToolBar)
        showLayoutsToolBar();
    // The stored list replaces the present items. Without this step, a second load would show
    // every item twice.
    for (QMainViewPanelItem *old : panelItems())
        delete old;
    for (const QString &name : values.value(kItems).toStringList()) {
        QMainViewPanelItem *item = makeItem(name);
        connect(item, &QMainViewPanelItem::removeRequested, this, &QMainViewPanel::removeView);
        m_splitter->addWidget(item);
    }
    // The sizes apply to widgets already in the splitter, so this has to follow the loop that adds
    // them.
    m_splitter->restoreState(values.value(kSizes).toByteArray());
    settings->validate();
}

// Writes all keys in one setValues() between lock() and commit(). Without settings or without the
// lock nothing is written, and m_hasSettings keeps its value too. Of the items only the names go
// in, as each item stores its own tabs.
void QMainViewPanel::save(GlobalSettingsInterface *settings)
{
    if (!settings || !settings->lock())
        return;
    m_hasSettings = true;
    QStringList names;
    for (QMainViewPanelItem *item : panelItems())
        names << item->name();
    settings->setValues({{kHasSettings, true}, {kDocked, m_docked}, {kGeometry, saveGeometry()},
        {kUseToolBar, m_useToolBar}, {kItems, names}, {kSizes, m_splitter->saveState()}});
    settings->commit();
}

void QMainViewPanel::save()
{
    if (globalSettings())
        save(globalSettings());
}

void QMainViewPanel::showLayoutsToolBar()
{
    QWidget *bar = m_services.viewManager().createView(
        this, QStringLiteral("LayoutsToolBar"), nullptr, nullptr, m_panelContext.toHash());
    if (bar) {
        // The cast holds because the constructor gave this header a QHBoxLayout. Index 0 puts the
        // bar before the stretch, so it sits at the left and the buttons stay at the right.
        auto *row = static_cast<QBoxLayout *>(m_horizontalHeader->layout());
        bar->setParent(m_horizontalHeader);
        row->insertWidget(0, bar);
    }
    // Set even when no view was created, so that the next save() still records that the panel uses
    // the tool bar.
    m_useToolBar = true;
}

// Fills a panel that has no stored settings; a right panel, or the bottom one outside archive
// mode, gets no item. The closing save() sets m_hasSettings once it holds the lock, and from then
// on this method returns at once, even if the user has removed every item.
void QMainViewPanel::addDefaultContent()
{
    if (m_hasSettings)
        return;
    const QSignalBlocker blockHorizontal(m_horizontalDock);
    const QSignalBlocker blockVertical(m_verticalDock);
    const QString side = name().section(QLatin1Char('.'), -1);
    const bool archive = m_panelContext.archiveMode() == 1;
    const QHash<QString, QVariant> values = m_panelContext.toHash();
    QMainViewPanelItem *item = nullptr;
    if (side == QLatin1String("left")) {
        item = makeItem(createUniqueName(QStringLiteral("panelItem")));
        item->addView(QStringLiteral("GridLayoutManager"), tr("Layouts"),
            createUniqueName(QStringLiteral("GridLayoutManager")), values);
        item->addView(QStringLiteral("ServersView"), tr("Servers"),
            createUniqueName(QStringLiteral("ServersView")), values);
        const QString pos
            = QLatin1String(archive ? QViewNames::kPosArchiveView : QViewNames::kPosLiveView);
        item->addView(pos, tr("POS"), createUniqueName(pos), values);
    } else if (side == QLatin1String("bottom") && archive) {
        item = makeItem(createUniqueName(QStringLiteral("panelItem")));
        item->addView(QStringLiteral("ArchPlayerView"), tr("Player"),
            createUniqueName(QStringLiteral("ArchPlayerView")), values);
    }
    if (item) {
        connect(item, &QMainViewPanelItem::removeRequested, this, &QMainViewPanel::removeView);
        m_splitter->addWidget(item);
        m_splitter->setStretchFactor(m_splitter->indexOf(item), 4);
        // The saved geometry becomes the panel's preferred size: give it the
        // default size first, so that a new panel does not shrink to its
        // minimum at the first layout.
        if (m_orientation == Qt::Horizontal)
            resize(width(), std::max(200, minimumSizeHint().height()));
        else
            resize(std::max(260, minimumSizeHint().width()), height());
        // The state is set directly and not through dockPanel(), so dockedChanged() is not emitted
        // for the default content.
        m_docked = true;
        m_hidden = false;
        setDockButtons(true);
        save();
    }
    if (m_floating && m_docked) {
        setWindowFlags(Qt::Widget);
        show();
    }
}

// The minimum size wins over the limit. With the default of 260 and a limit of 200, a minimum of
// 150 gives 200, but a minimum of 220 gives 220.
int QMainViewPanel::preferredWidth(int limit) const
{
    const int width = m_hasSettings ? frameGeometry().width() : 260;
    return std::max(std::min(width, limit), minimumSizeHint().width());
}

int QMainViewPanel::preferredHeight(int limit) const
{
    const int height = m_hasSettings ? frameGeometry().height() : 200;
    return std::max(std::min(height, limit), minimumSizeHint().height());
}

// Takes x and y in the parent's coordinates and raises a size below the minimum: a width of 100
// with a minimum of 180 becomes 180.
void QMainViewPanel::setPanelGeometry(int x, int y, int width, int height)
{
    const QSize minimum = minimumSizeHint();
    width = std::max(width, minimum.width());
    height = std::max(height, minimum.height());
    QPoint at(x, y);
    // An undocked floating panel is a window, and windows are placed in screen coordinates.
    if (m_floating && !m_docked && parentWidget())
        at = parentWidget()->mapToGlobal(at);
    const QRect target(at, QSize(width, height));
    // A layout pass that changes nothing ends here and does not write the settings again.
    if (geometry() == target)
        return;
    setGeometry(target);
    save();
}

// An empty panel stays out of sight unless the administrator is logged in, who can use its add
// button. A floating panel is shown at once and updates m_hidden here; a sliding one leaves that
// to onShowFinished().
void QMainViewPanel::slideIn(const QPoint &point)
{
    if ((isEmpty() && !m_services.admin().isLoggedIn()) || !m_hidden)
        return;
    if (m_floating) {
        move(parentWidget() ? parentWidget()->mapToGlobal(point) : point);
        show();
        m_hidden = false;
        return;
    }
    // Both animations drive the same position, so the other one has to stop first. An animation
    // stopped before its end does not emit finished, so onHideFinished() does not run for it.
    m_hideAnimation->stop();
    if (m_showAnimation->state() == QAbstractAnimation::Running || pos() == point)
        return;
    m_showAnimation->setStartValue(pos());
    m_showAnimation->setEndValue(point);
    m_showAnimation->start();
}

// Does nothing while the panel is docked or while m_busy is set, so it does not vanish under an
// open dialog of its own. A floating panel ignores point and atOnce, since hiding its window needs
// neither.
void QMainViewPanel::slideOut(const QPoint &point, bool atOnce)
{
    if (m_docked || m_busy || m_hidden)
        return;
    if (m_floating) {
        hide();
        m_hidden = true;
        return;
    }
    m_showAnimation->stop();
    if (atOnce) {
        move(point);
        m_hidden = true;
        return;
    }
    if (m_hideAnimation->state() == QAbstractAnimation::Running || pos() == point)
        return;
    m_hideAnimation->setStartValue(pos());
    m_hideAnimation->setEndValue(point);
    m_hideAnimation->start();
}

bool QMainViewPanel::isEmpty() const
{
    return m_splitter->count() == 0;
}

// Undocking leaves m_hidden as it is, so the panel stays in view until slideOut() is called. The
// new state is in place before dockedChanged() goes out, and save() comes last, so it also stores
// a geometry that a directly connected slot has set.
void QMainViewPanel::dockPanel(bool docked)
{
    m_docked = docked;
    // A docked panel is always shown.
    if (docked)
        m_hidden = false;
    setDockButtons(docked);
    if (m_floating) {
        applyWindowKind();
        // Needed when undocking: the change of window flags has hidden the panel, and
        // applyWindowKind() shows only a docked one.
        show();
    }
    emit dockedChanged();
    save();
}

// Ends a slide-in. During the motion isPanelHidden() still returns true, unless docking has
// cleared the flag meanwhile.
void QMainViewPanel::onShowFinished()
{
    m_hidden = false;
}

void QMainViewPanel::onHideFinished()
{
    m_hidden = true;
}

// The item is made first because it runs the dialog itself. It enters the splitter only after the
// user has accepted, so a cancelled one is deleted without ever reaching the stored list. m_busy
// keeps the panel from sliding out meanwhile.
void QMainViewPanel::appendView()
{
    m_busy = true;
    QMainViewPanelItem *item = makeItem(createUniqueName(QStringLiteral("panelItem")));
    if (item->addFirstView()) {
        connect(item, &QMainViewPanelItem::removeRequested, this, &QMainViewPanel::removeView);
        m_splitter->addWidget(item);
        item->show();
        save();
    } else {
        delete item;
    }
    m_busy = false;
}

void QMainViewPanel::removeView(const QString &name)
{
    m_busy = true;
    for (QMainViewPanelItem *item : panelItems()) {
        if (item->name() != name)
            continue;
        const auto answer = QPrompt::message(QMessageBox::Question, this, tr("Remove view"),
            tr("Are you sure you want to remove this view?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok) {
            // destroyed is emitted while the item is still being torn down. The queued call runs
            // afterwards, when the splitter has dropped the item, so save() no longer lists it.
            connect(
                item, &QObject::destroyed, this, [this] { save(); }, Qt::QueuedConnection);
            // The request comes from the item's own onCloseButton(), which is still on the call
            // stack; deleting it at once would return into a destroyed object.
            item->deleteLater();
        }
        break;
    }
    m_busy = false;
}

// Without a login the panel can still be viewed, but the splitter handles are locked and the add
// buttons hidden, so its items can be neither resized nor extended.
void QMainViewPanel::onAdminloginChanged(bool loggedIn)
{
    for (int i = 0; i < m_splitter->count(); ++i)
        m_splitter->handle(i)->setEnabled(loggedIn);
    m_horizontalAdd->setVisible(loggedIn);
    m_verticalAdd->setVisible(loggedIn);
}
