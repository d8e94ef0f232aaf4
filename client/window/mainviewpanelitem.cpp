/*
 * Keeps a set of views as tabs and stores them so that they can be rebuilt. Tabs from the dialog,
 * the panel's defaults and the stored settings all pass through addView(), which creates the view
 * and attaches its identifier, type and context values to the tab. save() reads that tab data back
 * into four parallel lists, and load() walks the lists and calls addView() for each entry, with
 * m_loading set to hold back saving. Closing the last tab is passed to the owner through
 * removeRequested, since the item then goes as a whole.
 */
#include "client/window/mainviewpanelitem.h"

#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/viewmanager.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/popuprunner.h"
#include "client/window/controldialog.h"
#include "client/window/panelitemtabwidget.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QTabBar>
#include <QToolButton>

namespace {

// Entry i of each list describes tab i, so the four lists must be written together and in the same
// order.
const QString kUuids = QStringLiteral("viewUuids");
const QString kTypes = QStringLiteral("viewTypes");
const QString kTitles = QStringLiteral("viewTitles");
const QString kContexts = QStringLiteral("viewContexts");

QToolButton *smallButton(const QString &name, const QString &icon, const QString &toolTip,
    const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(12, 12));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setText(text);
    return button;
}

} // namespace

// Builds both tool bars but uses one: the vertical bar with tabs at the left for a horizontal
// panel, otherwise the horizontal bar with tabs at the bottom.
QMainViewPanelItem::QMainViewPanelItem(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, int orientation, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_orientation(orientation)
    , m_tabs(new QPanelItemTabWidget(this))
{
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_horizontalBar = makeToolBar(true);
    m_verticalBar = makeToolBar(false);
    auto *grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_horizontalBar, 0, 1);
    grid->addWidget(m_tabs, 1, 1);
    grid->addWidget(m_verticalBar, 1, 2);

    // Loading adds tabs, so m_tabs has to exist by now.
    loadSettings();

    const bool admin = services.admin().isLoggedIn();
    QWidget *used = m_horizontalBar;
    if (orientation == Qt::Horizontal) {
        m_tabs->setTabPosition(QTabWidget::West);
        m_horizontalBar->hide();
        used = m_verticalBar;
    } else {
        m_tabs->setTabPosition(QTabWidget::South);
        m_verticalBar->hide();
    }
    used->setVisible(admin);
    // The signal's bool goes straight to setVisible. Only the bar in use is connected; connecting
    // the other would make it appear at the next login.
    connect(&services.admin(), &QAdminManager::loginChanged, used, &QWidget::setVisible);
}

QWidget *QMainViewPanelItem::makeToolBar(bool horizontal)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(
        horizontal ? QStringLiteral("horizontalToolBar") : QStringLiteral("verticalToolBar"));
    auto *layout
        = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, bar);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    const QString prefix = horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    QToolButton *add = smallButton(prefix + QStringLiteral("AddButton"),
        QStringLiteral(":/icons/add.png"), tr("Add a new tab ..."), QStringLiteral("..."), bar);
    QToolButton *close
        = smallButton(prefix + QStringLiteral("CloseButton"), QStringLiteral(":/icons/delete.png"),
            tr("Close the current tab"), horizontal ? tr("Close") : QStringLiteral("..."), bar);
    // The stretch goes before the buttons in a vertical bar and after them in a horizontal one,
    // which puts them at the bottom or at the left.
    if (!horizontal)
        layout->addStretch();
    layout->addWidget(add);
    layout->addWidget(close);
    if (horizontal)
        layout->addStretch();
    connect(add, &QToolButton::released, this, &QMainViewPanelItem::onAddButton);
    connect(close, &QToolButton::released, this, &QMainViewPanelItem::onCloseButton);
    return bar;
}

// The view gets the item's context with contextValues set on it. tabId also names the view's
// settings groups, so a restored tab reaches its former settings only under the same identifier.
bool QMainViewPanelItem::addView(const QString &type, const QString &title, const QString &tabId,
    const QHash<QString, QVariant> &contextValues)
{
    QContextData tabContext(context().toHash());
    tabContext.setOwnValues(contextValues);
    QWidget *view = m_services.viewManager().createView(m_tabs, type,
        localSettings() ? localSettings()->group(tabId) : nullptr,
        globalSettings() ? globalSettings()->group(tabId) : nullptr, tabContext.toHash());
    if (view) {
        const int index = m_tabs->addTab(view, title);
        // The tab bar carries this data along when a tab is moved, so save() gets each tab's
        // values in the current order. It holds the chosen contextValues and not the combined
        // context, which is built anew on every load.
        m_tabs->tabBar()->setTabData(index,
            QHash<QString, QVariant> {{QStringLiteral("uuid"), tabId},
                {QStringLiteral("type"), type}, {QStringLiteral("context"), contextValues}});
    }
    // While loading, the stored lists are being read: nothing to write back.
    if (!m_loading)
        save(globalSettings());
    return view != nullptr;
}

// Also serves onAddButton() for further tabs. An accepted dialog without a type counts as
// cancelled. The new tab needs no save here, as addView() does that.
bool QMainViewPanelItem::addFirstView()
{
    QControlDialog dialog(m_services, this, 1);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted || dialog.selectedType().isEmpty())
        return false;
    const QString type = dialog.selectedType();
    addView(type, dialog.name(), createUniqueName(type), dialog.contextValues());
    return true;
}

void QMainViewPanelItem::onAddButton()
{
    addFirstView();
}

// With two or more tabs the item asks and deletes the current one itself. With the last tab it
// asks nothing, because the panel's removeView() puts its own question before it deletes the item.
void QMainViewPanelItem::onCloseButton()
{
    if (m_tabs->count() > 1) {
        const auto answer = QPrompt::message(QMessageBox::Question, this, tr("Remove tab"),
            tr("Are you sure you want to remove current tab?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
        // Deleting the page makes the tab widget drop its tab at once, so the save that follows
        // stores the remaining tabs only.
        delete m_tabs->currentWidget();
        save(globalSettings());
        return;
    }
    emit removeRequested(name());
}

// Adds one entry per tab to every list, even where the tab data lacks a value, so that the lists
// keep equal lengths. Without settings or without the lock nothing is written.
void QMainViewPanelItem::save(GlobalSettingsInterface *settings)
{
    if (!settings || !settings->lock())
        return;
    QVariantList uuids, types, titles, contexts;
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QHash<QString, QVariant> data = m_tabs->tabBar()->tabData(i).toHash();
        uuids << data.value(QStringLiteral("uuid"));
        types << data.value(QStringLiteral("type"));
        titles << m_tabs->tabText(i);
        contexts << data.value(QStringLiteral("context")).toHash();
    }
    settings->setValues(
        {{kUuids, uuids}, {kTypes, types}, {kTitles, titles}, {kContexts, contexts}});
    settings->commit();
}

// The list of types sets the number of tabs. With three types but two titles, the third tab takes
// the view manager's text for its type, or the type itself if that text is empty.
void QMainViewPanelItem::load(GlobalSettingsInterface *settings)
{
    if (!settings)
        return;
    const QHash<QString, QVariant> values = settings->values();
    const QVariantList uuids = values.value(kUuids).toList();
    const QVariantList types = values.value(kTypes).toList();
    const QVariantList titles = values.value(kTitles).toList();
    const QVariantList contexts = values.value(kContexts).toList();
    ViewManagerInterface *views = &m_services.viewManager();
    // Without the flag, addView() would save after each tab: with three stored tabs, the first
    // save would write lists of one entry.
    m_loading = true;
    for (int i = 0; i < types.size(); ++i) {
        const QString type = types.at(i).toString();
        // Shorter lists: a new identifier, the type's own title and the
        // item's context stand in; the next save writes them.
        QString id = i < uuids.size() ? uuids.at(i).toString() : QString();
        // Catches a stored but empty identifier as well as a missing one, since the identifier
        // names the settings groups of the view.
        if (id.isEmpty())
            id = createUniqueName(type);
        QString title;
        if (i < titles.size())
            title = titles.at(i).toString();
        else {
            title = views ? views->text(type) : QString();
            if (title.isEmpty())
                title = type;
        }
        const QHash<QString, QVariant> tabContext
            = i < contexts.size() ? contexts.at(i).toHash() : context().toHash();
        addView(type, title, id, tabContext);
    }
    m_loading = false;
    settings->validate();
}
