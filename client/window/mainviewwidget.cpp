/*
 * Keeps a tab bar of view types in step with a hash of pages, and slides an undocked header in and
 * out as the pointer moves. The tab bar itself is the list of tabs: each tab carries its type as
 * tab data, and save() writes what tabTypes() reads back from there. A change of the current tab
 * runs through currentTabChanged() to showPage(), which creates a missing page and hides the
 * others. Pointer handlers registered with the console root end in onMouseEvent(), which slides
 * the header in or starts the timer for hideHeader().
 */
#include "client/window/mainviewwidget.h"

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/mainviewbase.h"
#include "client/window/mainviewheader.h"
#include "client/window/mainviewpanel.h"
#include "client/window/mainviewtoolbar.h"

#include <QCursor>
#include <QDomDocument>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kMainTabs = QStringLiteral("mainTabs");

// Climbs from the widget, which counts itself, to the topmost parent; null gives false.
bool isInsideWidgetPanelOrHeader(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QMainViewPanel *>(w) || qobject_cast<QMainViewHeader *>(w))
            return true;
    }
    return false;
}

// Walks depth first, so a parent comes before its children. An item without "object" is not listed
// but still searched: a plain group holding two typed items adds two entries.
void collectTypes(const QDomElement &root, QList<QDomElement> &types)
{
    for (QDomElement item = root.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        if (item.hasAttribute(QStringLiteral("object")))
            types << item;
        collectTypes(item, types);
    }
}

} // namespace

QMainViewWidget::QMainViewWidget(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("MainViewWidget"));
    const QString group = QStringLiteral("MainViewHeader");
    // The header must exist before the tabs load and the geometry is set, since both use it.
    // Without settings it gets null groups.
    m_header = new QMainViewHeader(services, localSettings ? localSettings->group(group) : nullptr,
        globalSettings ? globalSettings->group(group) : nullptr, this->context().toHash(), false,
        this);
    m_header->toolBar()->setMainView(this);
    connect(
        m_header->tabBar(), &QTabBar::currentChanged, this, &QMainViewWidget::currentTabChanged);
    connect(m_header->tabBar(), &QTabBar::tabMoved, this, &QMainViewWidget::onTabMoved);
    connect(m_header->editButton(), &QToolButton::clicked, this, &QMainViewWidget::editTabs);

    // Fires once, a second after the pointer is first seen off the header.
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(1000);
    connect(m_hideTimer, &QTimer::timeout, this, &QMainViewWidget::hideHeader);

    if (globalSettings)
        loadSettings();
    else
        load(nullptr);

    QConsolePointerHandlers handlers;
    handlers.moved = [this](QWidget *widget, QMouseEvent *e) { onMouseMoved(widget, e); };
    handlers.dragMoved
        = [this](QWidget *widget, QDragMoveEvent *e) { onMouseDragMoved(widget, e); };
    services.root().connectPointer(this, handlers);
    // Connected after loading, because onDockedChanged() saves the tabs and must not store a
    // half-filled list.
    connect(m_header, &QMainViewHeader::dockedChanged, this, &QMainViewWidget::onDockedChanged);
    updateWidgetsGeometry();
}

// Rebuilds the tabs only; pages already created stay in m_pages and are reused when their type is
// shown again.
void QMainViewWidget::load(GlobalSettingsInterface *settings)
{
    const QStringList tabs
        = settings ? settings->value(kMainTabs, QStringList()).toStringList() : QStringList();
    if (settings)
        settings->validate();
    QTabBar *bar = m_header->tabBar();
    {
        // Removing tabs one by one changes the current tab, and each change would otherwise create
        // a page for a tab that is about to go.
        const QSignalBlocker blocker(bar);
        while (bar->count() > 0)
            bar->removeTab(0);
    }
    // A missing key and a stored empty list look the same here: both bring the default tabs.
    if (tabs.isEmpty())
        addDefaultTabs();
    else {
        for (const QString &type : tabs)
            addTab(type);
    }
    // The signals were blocked, so the first page is shown by hand. The bar is still empty when
    // the view manager knows none of the types.
    if (bar->count() > 0)
        showPage(bar->tabData(0).toString());
}

void QMainViewWidget::save(GlobalSettingsInterface *settings)
{
    // When the lock is refused nothing is written, and the tabs on screen stay as they are until a
    // later save succeeds.
    if (!settings || !settings->lock())
        return;
    settings->setValue(kMainTabs, tabTypes());
    settings->commit();
}

// Offers seven types on a Tolmarc connection and five otherwise; addTab() drops those that the
// view manager does not know.
void QMainViewWidget::addDefaultTabs()
{
    addTab(QStringLiteral("LiveView"));
    addTab(QStringLiteral("ArchView"));
    if (m_services.connection().isTolmarc()) {
        addTab(QStringLiteral("UserDvrView"));
        addTab(QLatin1String(QViewNames::kReportDataView));
    }
    addTab(QStringLiteral("UserPosView"));
    addTab(QStringLiteral("UserVcaView"));
    addTab(QStringLiteral("ConfigView"));
}

void QMainViewWidget::addTab(const QString &type)
{
    // An unknown type is skipped silently, so a stored one also disappears from the settings at
    // the next successful save.
    ViewManagerInterface *views = &m_services.viewManager();
    if (!views->contains(type))
        return;
    QString title = views->text(type);
    if (title.isEmpty())
        title = type;
    QTabBar *bar = m_header->tabBar();
    // The bar makes its first tab current inside addTab(), before the type is attached;
    // currentTabChanged() would then read an empty type.
    const QSignalBlocker blocker(bar);
    const int index = bar->addTab(title);
    bar->setTabData(index, type);
}

// Signals stay on here: removing the current tab makes a neighbour current, and showPage() hides
// the old page before it is retired. A tab that was never shown has no page, and take() then gives
// null.
void QMainViewWidget::removeTab(const QString &type)
{
    QTabBar *bar = m_header->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabData(i).toString() == type) {
            bar->removeTab(i);
            break;
        }
    }
    // Chosen from a menu whose loop may still run: the page goes once no
    // loop runs any more.
    QPopupRunner::retireWidget(m_pages.take(type), true);
}

QStringList QMainViewWidget::tabTypes() const
{
    QStringList types;
    QTabBar *bar = m_header->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        types << bar->tabData(i).toString();
    return types;
}

// When the last tab goes the index is -1, its data reads as an empty type, and showPage() hides
// the remaining pages.
void QMainViewWidget::currentTabChanged(int index)
{
    showPage(m_header->tabBar()->tabData(index).toString());
}

// If the view cannot be created nothing is stored, so the other pages are hidden and the next call
// tries again.
void QMainViewWidget::showPage(const QString &type)
{
    if (!type.isEmpty() && !m_pages.contains(type)) {
        QWidget *page = m_services.viewManager().createView(this, type,
            localSettings() ? localSettings()->group(type) : nullptr,
            globalSettings() ? globalSettings()->group(type) : nullptr, context().toHash());
        if (page) {
            // A new child lies on top of its siblings and would cover the header, which overlaps
            // the page while undocked.
            page->stackUnder(m_header);
            m_pages.insert(type, page);
            applyAutoShow(page);
            updateWidgetsGeometry();
        }
    }
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it)
        it.value()->setVisible(it.key() == type);
}

void QMainViewWidget::setAutoShowPanels(bool on)
{
    m_autoShowPanels = on;
    // Until the first call, pages keep their own setting; from then on new pages receive the value
    // too.
    m_autoShowSet = true;
    for (QWidget *page : qAsConst(m_pages))
        applyAutoShow(page);
}

void QMainViewWidget::applyAutoShow(QWidget *page)
{
    if (!m_autoShowSet)
        return;
    if (auto *base = qobject_cast<QMainViewBase *>(page))
        base->setAutoShowPanels(m_autoShowPanels);
}

void QMainViewWidget::editTabs()
{
    ViewManagerInterface *views = &m_services.viewManager();
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    views->views(root, 4);
    QList<QDomElement> types;
    collectTypes(root, types);
    // Taken before the menu opens and used for the decision afterwards, because choosing a
    // checkable action toggles its check mark. With LiveView and ArchView open, choosing ArchView
    // removes it and choosing ConfigView adds it.
    const QStringList current = tabTypes();
    QMenu menu(this);
    for (const QDomElement &item : qAsConst(types)) {
        QAction *action = menu.addAction(item.attribute(QStringLiteral("text")));
        const QString type = item.attribute(QStringLiteral("object"));
        action->setData(type);
        action->setCheckable(true);
        action->setChecked(current.contains(type));
    }
    QAction *chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    if (!chosen)
        return;
    const QString type = chosen->data().toString();
    if (current.contains(type))
        removeTab(type);
    else
        addTab(type);
    save(globalSettings());
}

void QMainViewWidget::onTabMoved(int, int)
{
    // The bar already has the new order, and the types move with their tabs.
    save(globalSettings());
}

void QMainViewWidget::onDockedChanged()
{
    updateWidgetsGeometry();
    save(globalSettings());
}

QList<QAction *> QMainViewWidget::currentPageActions() const
{
    QTabBar *bar = m_header->tabBar();
    // Without a current tab, or before its page exists, the lookup gives null and the list is
    // empty.
    QWidget *page = m_pages.value(bar->tabData(bar->currentIndex()).toString());
    return page ? page->actions() : QList<QAction *>();
}

bool QMainViewWidget::isHeaderDocked() const
{
    return m_header->isDocked();
}

void QMainViewWidget::setHeaderDocked(bool docked)
{
    m_header->setDocked(docked);
}

void QMainViewWidget::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    updateWidgetsGeometry();
}

void QMainViewWidget::setPagesGeometry(int x, int y, int width, int height)
{
    for (QWidget *page : qAsConst(m_pages))
        page->setGeometry(x, y, width, height);
}

// With a header 40 high in a 1000 by 700 widget, docked pages start at y 40 and are 660 high.
// Undocked pages take all 700 with the header lying over them, or at y -40 while it is hidden.
void QMainViewWidget::updateWidgetsGeometry()
{
    const int headerHeight = m_header->maximumHeight();
    const int top = m_header->isDocked() ? headerHeight : 0;
    setPagesGeometry(0, top, width(), height() - top);
    m_header->placeAt(0, m_header->isHeaderHidden() ? -headerHeight : 0, width(), headerHeight);
}

void QMainViewWidget::onMouseMoved(QWidget *widget, QMouseEvent *event)
{
    // Moves with a button held are ignored, so pressing and dragging does not slide the header;
    // drag and drop arrives through onMouseDragMoved().
    if (event->buttons() != Qt::NoButton || isInsideWidgetPanelOrHeader(widget))
        return;
    onMouseEvent(widget, event->pos());
}

void QMainViewWidget::onMouseDragMoved(QWidget *widget, QDragMoveEvent *event)
{
    if (isInsideWidgetPanelOrHeader(widget))
        return;
    onMouseEvent(widget, event->pos());
}

// The position is relative to the widget, or already global when the widget is null.
void QMainViewWidget::onMouseEvent(QWidget *widget, QPoint pos)
{
    if (m_header->isDocked())
        return;
    const QPoint global = widget ? widget->mapToGlobal(pos) : pos;
    if (m_header->isHeaderHidden()) {
        // For a widget 1000 wide at (0, 0) of its parent, the strip covers x from -3 to 1002 and y
        // from -3 to 8.
        const QRect strip(mapToGlobal(this->pos() - QPoint(3, 3)), QSize(width() + 6, 12));
        if (strip.contains(global))
            m_header->slideIn();
    } else if (!m_header->frameGeometry().contains(mapFromGlobal(global))
        && !m_hideTimer->isActive()) {
        // A running timer is not restarted, so continued movement outside the header does not
        // postpone the hiding.
        m_hideTimer->start();
    }
}

void QMainViewWidget::hideHeader()
{
    // The header may have been docked, or the pointer may have returned, during the delay, so both
    // are checked again. If the pointer is over it, the header stays until a later move outside
    // restarts the timer.
    if (m_header->isDocked())
        return;
    const QRect frame(
        mapToGlobal(m_header->frameGeometry().topLeft()), m_header->frameGeometry().size());
    // Allows 3 pixels of slack at the left, top and right, but none at the bottom, towards the
    // page.
    if (!frame.adjusted(-3, -3, 3, 0).contains(QCursor::pos()))
        m_header->slideOut();
}
