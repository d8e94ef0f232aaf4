/*
 * Shows the manager's e-map tree and ties its current item to the view of one window, in both
 * directions. A click sets the window's view through its state object, and a change of that view,
 * whatever caused it, selects the matching tree item. A rebuilt tree replaces the whole content,
 * after which the selection is restored from the window's state.
 */
#include "client/archive/emapmanagerview.h"

#include "client/archive/emapmanager.h"
#include "client/shell/emapmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/xmltreewidget.h"

#include <QHeaderView>
#include <QVBoxLayout>

QEmapManagerView::QEmapManagerView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_tree(new QXmlTreeWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(2, 2, 2, 2);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->header()->setVisible(false);
    m_tree->setIconManager(&services.icons());
    layout->addWidget(m_tree);

    // Fills the tree at once, since the manager may have loaded long before this view was opened.
    resetEmapTree();
    connect(m_tree, &QXmlTreeWidget::itemLeftClicked, this, &QEmapManagerView::showEmapOnMonitor);
    if (QWindowState *state = services.windows().windowStateObject(this->context().window()))
        connect(state, &QWindowState::currentViewChanged, this, &QEmapManagerView::onViewChanged);
    // The change signal belongs to the concrete manager, not the interface. With another
    // implementation the tree keeps what it got at construction.
    if (auto *emaps = dynamic_cast<QEmapManager *>(services.shell().emaps()))
        connect(emaps, &QEmapManager::emapTreeChanged, this, &QEmapManagerView::resetEmapTree);
}

QEmapManagerView::~QEmapManagerView() = default;

void QEmapManagerView::resetEmapTree()
{
    EmapManagerInterface *emaps = m_services.shell().emaps();
    // Without a manager a null element is passed in place of a tree.
    m_tree->setContent(emaps ? emaps->emapTree() : QDomElement(), true);
    m_tree->expandAll();
    // The window's e-map stays current across a rebuild.
    if (WindowStateInterface *state = m_services.windows().windowState(context().window()))
        onViewChanged(state->view());
}

void QEmapManagerView::showEmapOnMonitor(const QString &view)
{
    if (WindowStateInterface *state = m_services.windows().windowState(context().window()))
        state->setView(view);
}

void QEmapManagerView::onViewChanged(const QString &view)
{
    // A window can also show views that are no e-maps; for those the tree keeps its last
    // selection.
    if (view.contains(QLatin1String("emap.")))
        m_tree->selectObject(view);
}
