/*
 * Fills four tabs from shared services and lets the login state decide how much of them can be
 * used. The view and action trees are each filled from XML that a manager writes under a fresh
 * root, while the device box and the object tree are driven through one selector, to which the
 * device slots forward. A login change goes through onLoginChanged, which switches dragging, the
 * tab bar and the server buttons together. The constructor's order matters: widgets first, then
 * icon managers, then the lists and the selector, and the device connections after the selector
 * they use.
 */
#include "client/window/toolboxview.h"

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/deviceselection.h"
#include "client/widgets/devicetreewidget.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/tabwidgetex.h"
#include "client/window/toolboxaddserverdialog.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/notify.h"
#include "messages/pelk_messages/pelkmessages.h"

#include <QCursor>
#include <QDomDocument>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The page is created without a parent because addTab hands it to the tab widget. The caller still
// has to give it a layout. Pages are numbered in the order of these calls, and setDragEnabled
// relies on the first one being Layouts.
QWidget *tab(QTabWidget *tabs, const char *name, const QString &icon, const QString &title,
    const QString &toolTip)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    const int index = tabs->addTab(page, QIcon(icon), title);
    tabs->setTabToolTip(index, toolTip);
    return page;
}

// The one label guarantees a column for the items; its text is never seen because the header is
// hidden straight after.
void hideHeader(QTreeWidget *tree)
{
    tree->setHeaderLabels({QStringLiteral("1")});
    tree->header()->setVisible(false);
}

} // namespace

QToolboxView::QToolboxView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    // 2. A tool window of its own.
    if (!parent)
        setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);

    // 3. The form.
    setObjectName(QStringLiteral("QToolboxView"));
    resize(460, 560);
    setWindowTitle(tr("User Interface Toolbox"));
    auto *top = new QHBoxLayout(this);
    top->setObjectName(QStringLiteral("horizontalLayout"));
    top->setSpacing(6);
    top->setContentsMargins(2, 2, 2, 2);
    m_tabs = new QTabWidgetEx(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabs->setTabPosition(QTabWidget::North);
    top->addWidget(m_tabs);

    QWidget *layoutsTab
        = tab(m_tabs, "layoutsTab", QStringLiteral(":/icons/layout.png"), tr("Layouts"),
            tr("Define camera layouts, drag layouts on toolbar. Right click to change layout "
               "properties."));
    auto *layoutsBox = new QVBoxLayout(layoutsTab);
    layoutsBox->setObjectName(QStringLiteral("verticalLayout_5"));
    layoutsBox->setSpacing(6);
    layoutsBox->setContentsMargins(2, 2, 2, 2);
    m_layoutsLayout = new QVBoxLayout;
    m_layoutsLayout->setObjectName(QStringLiteral("layoutsLayout"));
    m_layoutsLayout->setSpacing(6);
    layoutsBox->addLayout(m_layoutsLayout);

    QWidget *devicesTab
        = tab(m_tabs, "devicesTab", QStringLiteral(":/icons/pelk.png"), tr("Servers"),
            tr("Drag cameras on layout, drag inputs and outputs on toolbar. Right click to change "
               "item icon."));
    auto *devicesBox = new QVBoxLayout(devicesTab);
    devicesBox->setObjectName(QStringLiteral("verticalLayout"));
    devicesBox->setSpacing(6);
    devicesBox->setContentsMargins(2, 2, 2, 2);
    m_devices = new QXmlComboBox(devicesTab);
    m_devices->setObjectName(QStringLiteral("devicesBox"));
    devicesBox->addWidget(m_devices);
    // The constructor's parameter hides the inherited method of the same name, so this-> is needed
    // to reach the view's own context.
    m_objects = new QDeviceTreeWidget(devicesTab, services, this->context().toHash());
    m_objects->setObjectName(QStringLiteral("devicesWidget"));
    hideHeader(m_objects);
    devicesBox->addWidget(m_objects);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->setSpacing(6);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_addServer = new QToolButton(devicesTab);
    m_addServer->setObjectName(QStringLiteral("addServer"));
    m_addServer->setIcon(QIcon(QStringLiteral(":/icons/add.png")));
    m_addServer->setText(tr("Add server ..."));
    m_addServer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addServer->setAutoRaise(true);
    m_delServer = new QToolButton(devicesTab);
    m_delServer->setObjectName(QStringLiteral("delServer"));
    m_delServer->setIcon(QIcon(QStringLiteral(":/icons/delete.png")));
    m_delServer->setAutoRaise(true);
    buttons->addWidget(m_addServer);
    buttons->addWidget(m_delServer);
    devicesBox->addLayout(buttons);

    QWidget *viewsTab = tab(m_tabs, "viewsTab", QStringLiteral(":/icons/view.png"), tr("Views"),
        tr("Drag views on layout or emap."));
    auto *viewsGrid = new QGridLayout(viewsTab);
    viewsGrid->setObjectName(QStringLiteral("gridLayout"));
    viewsGrid->setSpacing(6);
    viewsGrid->setContentsMargins(2, 2, 2, 2);
    m_views = new QXmlTreeWidget(viewsTab);
    m_views->setObjectName(QStringLiteral("viewsWidget"));
    hideHeader(m_views);
    viewsGrid->addWidget(m_views, 0, 0);

    QWidget *actionsTab = tab(m_tabs, "actionsTab", QStringLiteral(":/icons/favorites.png"),
        tr("Actions"), tr("Drag actions on toolbars or emap."));
    auto *actionsBox = new QVBoxLayout(actionsTab);
    actionsBox->setObjectName(QStringLiteral("verticalLayout_2"));
    actionsBox->setSpacing(2);
    actionsBox->setContentsMargins(2, 2, 2, 2);
    m_actions = new QXmlTreeWidget(actionsTab);
    m_actions->setObjectName(QStringLiteral("actionsWidget"));
    hideHeader(m_actions);
    actionsBox->addWidget(m_actions);
    m_tabs->setCurrentIndex(3);

    // 4. The icons.
    IconManagerInterface *icons = &services.icons();
    // The icon manager goes in before any content is set, so the lists filled further down are
    // built with it in place.
    m_views->setIconManager(icons);
    m_actions->setIconManager(icons);
    m_devices->setIconManager(icons);

    // 5. The window where it was.
    if (isWindow() && localSettings)
        restoreGeometry(localSettings->value(QStringLiteral("geometry")).toByteArray());

    // 6. to 8. The lists.
    initLayouts();
    refreshActionList();
    // The plugin object is known only as a QObject, so the signal and slot are matched by name at
    // run time. Renaming refreshActionList or changing its parameters would still compile but lose
    // this connection. Without a ScriptCore object the action list is simply filled once.
    if (QObject *scripts = services.pluginManager().object(QStringLiteral("ScriptCore")))
        connect(scripts, SIGNAL(scriptListChanged()), this, SLOT(refreshActionList()));
    refreshViewList();
    // With the device changes, which reach it on the GUI thread.
    m_selector = std::make_unique<QDeviceSelector>(
        services, m_devices, m_objects, this->context().archiveNumber());

    // 9. Connections.
    connect(m_devices, &QXmlComboBox::currentItemChanged, this, &QToolboxView::setDeviceInfo);
    // The device connections are made after m_selector exists, since setDeviceInfo goes straight
    // through it. The right click stays connected in every mode; contextMenuForItem checks the
    // mode itself.
    connect(m_objects, &QXmlTreeWidget::itemRightClicked, this, &QToolboxView::contextMenuForItem);
    connect(m_addServer, &QToolButton::clicked, this, &QToolboxView::addServer);
    connect(m_delServer, &QToolButton::clicked, this, &QToolboxView::delServer);
    // The server the list chose shows its objects from the start.
    setDeviceInfo(m_devices->selectedObject());

    // 10. The administrator's mode.
    connect(&services.admin(), &QAdminManager::loginChanged, this, &QToolboxView::onLoginChanged);
    // The signal reports only later changes, so the present state is applied by hand once.
    onLoginChanged(isAdministrator());

    // 11. The server buttons wait for the next change of the mode.
    m_addServer->hide();
    // Hiding comes after the call to onLoginChanged, which may just have shown both buttons. A
    // view built while an administrator is logged in therefore has its tabs and dragging at once,
    // but not these.
    m_delServer->hide();
}

QToolboxView::~QToolboxView()
{
    // The selector goes while the box and the tree it was given still exist: they are child
    // widgets, deleted only later by the base class.
    m_selector.reset();
    // This is the same condition as for restoring, so a view embedded in another widget neither
    // reads nor overwrites the stored geometry.
    if (isWindow() && localSettings())
        localSettings()->setValue(QStringLiteral("geometry"), saveGeometry());
}

// Asks the admin manager each time instead of keeping a copy, so a menu opened after a logout sees
// the new state.
bool QToolboxView::isAdministrator() const
{
    return m_services.admin().isLoggedIn();
}

// Creates the layout manager as a view of its own through the view manager, with its settings in a
// subgroup of this view's. A missing settings object stays null and is passed on as null.
void QToolboxView::initLayouts()
{
    LocalSettingsInterface *local
        = localSettings() ? localSettings()->group(QStringLiteral("GridLayoutManager")) : nullptr;
    GlobalSettingsInterface *global
        = globalSettings() ? globalSettings()->group(QStringLiteral("GridLayoutManager")) : nullptr;
    m_layoutManager = m_services.viewManager().createView(
        this, QStringLiteral("GridLayoutManager"), local, global, context().toHash());
    // No view leaves the Layouts tab empty, and layoutManagerView() then answers null.
    if (m_layoutManager)
        m_layoutsLayout->addWidget(m_layoutManager);
}

// Runs at construction and again whenever the script list changes. The action manager writes its
// entries below a root made here, and the tree widget is then given that root; the document only
// has to live for this call.
void QToolboxView::refreshActionList()
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    m_services.actionManager().actions(root, 2);
    m_actions->setContent(root);
    // Expanding has to follow setContent, because it acts on the items present at that moment.
    m_actions->expandAll();
}

// Works like refreshActionList, with the view manager as the source. The constructor calls it
// once; no signal is connected to it here, so a later change of the views needs an explicit call.
void QToolboxView::refreshViewList()
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    m_services.viewManager().views(root, 2);
    m_views->setContent(root);
    m_views->expandAll();
}

void QToolboxView::refreshDeviceList()
{
    m_selector->refreshList();
}

// Reached in three ways: when the device box changes its current item, once at construction for
// the item already chosen, and from changeItemIcon to show the same device again.
void QToolboxView::setDeviceInfo(QString device)
{
    m_selector->showDevice(device);
}

void QToolboxView::onDevicesChanged(IfUnknownObject *object, int flags)
{
    m_selector->onDevicesChanged(object, flags);
}

// Dragging follows the login alone, while the server buttons also need the option pelk.listView,
// which counts as true when absent. With an administrator logged in and the option false, the tabs
// and dragging are there but both buttons stay hidden.
void QToolboxView::onLoginChanged(bool enabled)
{
    setDragEnabled(enabled);
    const bool servers
        = enabled && m_services.cmdLine().value(QStringLiteral("pelk.listView"), true).toBool();
    m_addServer->setVisible(servers);
    m_delServer->setVisible(servers);
}

// The three trees and the tab bar switch together, so that without dragging the user can't reach
// the other pages.
void QToolboxView::setDragEnabled(bool enabled)
{
    m_actions->setDragEnabled(enabled);
    m_objects->setDragEnabled(enabled);
    m_views->setDragEnabled(enabled);
    m_tabs->tabBar()->setVisible(enabled);
    // Page 0 is Layouts. Hiding the bar doesn't change the current page, so without this a logout
    // on the Servers tab would leave that page showing with no way off it. Enabling returns to
    // Layouts as well.
    m_tabs->setCurrentIndex(0);
}

// The id comes from the clicked item and is passed on unchanged to changeItemIcon.
void QToolboxView::contextMenuForItem(QString object)
{
    if (!isAdministrator())
        return;
    QMenu menu(this);
    QAction *change
        = menu.addAction(m_services.icons().icon(QStringLiteral("icon")), tr("Change icon..."));
    // A dismissed menu gives null, which never equals the action just added, so nothing happens
    // then.
    if (execMenu(&menu) == change)
        changeItemIcon(object);
}

// The icon is stored through the layout manager, not in the tree, so the device is shown again
// afterwards to bring the tree up to date. That also happens after a cancelled dialog. Without a
// layout manager the choice is dropped.
void QToolboxView::changeItemIcon(QString object)
{
    QGetIconDialog dialog(&m_services.icons(), this, object);
    if (execDialog(&dialog) == QDialog::Accepted)
        if (GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager())
            layouts->setIcon(object, dialog.chosenIcon());
    setDeviceInfo(m_devices->selectedObject());
}

// Selects the new server in the device box once the dialog is accepted. An accepted dialog with an
// empty id leaves the selection as it was.
void QToolboxView::addServer()
{
    QToolboxAddServerDialog dialog(m_services, nullptr);
    if (execDialog(&dialog) == QDialog::Accepted && !dialog.serverId().isEmpty())
        m_devices->setSelectedObject(dialog.serverId());
}

void QToolboxView::delServer()
{
    // The id is taken before the question opens, so the server asked about is also the one
    // removed, even if the selection changes while the prompt is up. The condition then works from
    // left to right: no selection asks nothing, anything but Ok sends nothing, and the error
    // appears only when sendDelServer returns false.
    const QString selected = m_devices->selectedObject();
    if (!selected.isEmpty()
        && QPrompt::question(this, tr("Remove server"),
               tr("Are you sure you want to remove this server ?"),
               QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok
        && !sendDelServer(selected))
        QPrompt::critical(this, tr("Error"), tr("Can't remove this server !"), QMessageBox::Ok);
    m_objects->setDevice(nullptr, -1);
}

// Runs the removal as a command to the video server manager and waits for its outcome in a command
// dialog. False covers both a command that could not be prepared and one that did not succeed.
bool QToolboxView::sendDelServer(const QString &id)
{
    IfApp &app = m_services.app();
    QIfHolder<IfObjectProxy> manager = QVideoServerCommands::managerProxy(app);
    // Without a manager proxy no command is created, and the holder stays empty.
    QIfHolder<IfCmd> command
        = manager ? QVideoServerCommands::create(app, IfPelkDelServer::kId) : QIfHolder<IfCmd>();
    // The request is reached through the command and isn't owned here. Its fields must be filled
    // before the command is sent.
    QPelkDelServerRequest *request = qCmdRequest<QPelkDelServer>(command.get());
    if (!request)
        return false;
    request->serverId = id;
    manager->request(command.get());
    return QCmdDialog::runCommand(command.get(), this, nullptr, QStringLiteral("DEFAULT_MESSAGE"));
}

// The menu opens at the mouse pointer, since the right-click signal carries only an item id and no
// position. Being virtual, this and execDialog let a subclass supply the answer without a modal
// loop.
QAction *QToolboxView::execMenu(QMenu *menu)
{
    return QPopupRunner::execMenu(menu, QCursor::pos());
}

int QToolboxView::execDialog(QDialog *dialog)
{
    return QPopupRunner::execDialog(dialog);
}
