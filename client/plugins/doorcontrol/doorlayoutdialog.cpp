/*
 * Lets the user pick a camera or a grid layout from a tree and, for a new layout, name it and fill
 * its areas with cameras. The picker's mode is fixed at construction, and its accept passes only
 * an object whose prefix fits that mode, so a caller can use selectedObject directly after an
 * accepted run. In layout mode a right click leads through contextMenuForItem to createLayout,
 * which registers the layout first, edits it in QLayoutEditDialog and removes it again on cancel.
 * The edit dialog reads the layout manager's settings for the id when it is built and writes them
 * back only on accept.
 */
#include "client/plugins/doorcontrol/doorlayoutdialog.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmlmenu.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The title is translated in the context of QDoorLayoutDialog, also when the edit dialog is the
// one that warns.
void warn(QWidget *parent, const QString &text)
{
    QPrompt::warning(parent, QDoorLayoutDialog::tr("Warning!"), text, QMessageBox::Ok);
}

QXmlTreeWidget *pickerTree(const QConsoleServices &services, QWidget *parent)
{
    auto *tree = new QXmlTreeWidget(parent, &services.icons());
    tree->setObjectName(QStringLiteral("treeWidget"));
    tree->setHeaderLabel(QStringLiteral("1"));
    tree->setHeaderHidden(true);
    tree->setDragEnabled(false);
    return tree;
}

// Id128 prints the UUID as 32 hexadecimal digits without braces or hyphens, so the prefix "id"
// gives a name of 34 characters.
QString uniqueName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

QDomDocument qDoorCameraDocument(const QConsoleServices &services)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    root.setAttribute(QStringLiteral("text"), QDoorLayoutDialog::tr("Cameras"));
    root.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
    document.appendChild(root);
    IfApp *app = &services.app();
    if (IfDeviceManager *devices = app->deviceManager()) {
        // QDom nodes are handles to shared data: what is appended through this copy lands under
        // root in the returned document. Without a device manager the document holds just the
        // "Cameras" root.
        QDomNode node = root;
        devices->buildChannelItems(QString(), QStringLiteral("video"), node, 3);
    }
    return document;
}

QDoorLayoutDialog::QDoorLayoutDialog(
    const QConsoleServices &services, const QString &current, int cameraMode, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_cameraMode(cameraMode)
{
    setObjectName(QStringLiteral("QDoorLayoutDialog"));
    resize(360, 660);
    setWindowTitle(tr("Layouts"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_tree = pickerTree(services, this);
    layout->addWidget(m_tree);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDoorLayoutDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDoorLayoutDialog::reject);

    // Any nonzero value means camera mode. Only layout mode connects the right click, since
    // cameras cannot be created here.
    if (m_cameraMode) {
        setWindowTitle(tr("Cameras"));
        m_tree->setContent(qDoorCameraDocument(services).documentElement(), true);
    } else {
        fillLayouts();
        connect(m_tree, &QXmlTreeWidget::itemRightClicked, this,
            &QDoorLayoutDialog::contextMenuForItem);
    }
    m_tree->expandAll();
    // The current object can be selected only now that the tree has its content.
    m_tree->selectObject(current);
    m_tree->setDragEnabled(false);
}

QDoorLayoutDialog::~QDoorLayoutDialog() = default;

// Runs at construction and again after a layout was created, so that the new entry appears.
// Without a layout manager the tree is left alone.
void QDoorLayoutDialog::fillLayouts()
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    m_tree->setContent(layouts->layouts(), true);
    m_tree->expandAll();
}

QString QDoorLayoutDialog::selectedObject() const
{
    return m_tree->selectedObject();
}

void QDoorLayoutDialog::accept()
{
    const QString object = selectedObject();
    // An empty selection fails this prefix test too, so it needs no check of its own. Returning
    // before QDialog::accept keeps the dialog open for another try.
    if (m_cameraMode && !object.startsWith(QLatin1String("video."))) {
        warn(this, tr("No camera has been selected!"));
        return;
    }
    if (!m_cameraMode && !object.startsWith(QLatin1String("layout."))) {
        warn(this, tr("No layout has been selected!"));
        return;
    }
    QDialog::accept();
}

void QDoorLayoutDialog::contextMenuForItem(const QString &object)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (m_cameraMode || !layouts)
        return;
    QMenu menu(this);
    if (layouts->canAddChild(object)) {
        IconManagerInterface *icons = &m_services.icons();
        auto *types = new QXmlMenu(m_services.icons(), &menu);
        // The content sets the menu's own title and icon: name it after.
        types->setContent(layouts->layoutTypes().cloneNode(true).toElement());
        types->setTitle(tr("New layout"));
        types->setIcon(icons->icon(QStringLiteral("add")));
        menu.addMenu(types);
    }
    // The cast gives null both for a dismissed menu and for an action that is no QXmlAction, so
    // only a real layout type goes on to createLayout.
    auto *picked = qobject_cast<QXmlAction *>(QPopupRunner::execMenu(&menu, QCursor::pos()));
    if (picked)
        createLayout(picked->object(), picked->text(), object);
}

// The layout has to exist in the manager before the edit dialog opens, because the dialog looks up
// its areas by id. Each way out after that must therefore either keep the layout or remove it.
QString QDoorLayoutDialog::createLayout(
    const QString &type, const QString &text, const QString &group)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (type.isEmpty() || !layouts)
        return QString();
    // 5: the layout's flags, passed in the manager's time argument.
    const QString id = layouts->addLayout(uniqueName(QStringLiteral("id")), type, text, 5, group);
    if (id.isEmpty())
        return QString(); // nothing to edit: the selection stays
    QLayoutEditDialog edit(m_services, id, text, this);
    if (QPopupRunner::execDialog(&edit) != QDialog::Accepted) {
        layouts->remove(id);
        return QString();
    }
    // The name may have been changed in the dialog, so it is stored before the tree is filled
    // again; the other order would list the old text.
    layouts->setText(id, edit.layoutName());
    fillLayouts();
    return id;
}

// Builds the widgets first, then loads the layout's present cameras into the list and counts how
// many it can take.
QLayoutEditDialog::QLayoutEditDialog(
    const QConsoleServices &services, const QString &id, const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("QLayoutEditDialog"));
    resize(695, 504);
    setWindowTitle(tr("Assign Cameras"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    outer->addLayout(row);
    m_tree = pickerTree(services, this);
    row->addWidget(m_tree);
    auto *buttons = new QVBoxLayout;
    buttons->setObjectName(QStringLiteral("verticalLayout_3"));
    buttons->addItem(new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Maximum));
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setText(tr("Add"));
    m_add->setIcon(QIcon(QStringLiteral(":/icons/panel_resize_right.png")));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setText(tr("Remove"));
    m_remove->setIcon(QIcon(QStringLiteral(":/icons/panel_resize_left.png")));
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(buttons);
    auto *right = new QWidget(this);
    right->setObjectName(QStringLiteral("widget"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    auto *nameLabel = new QLabel(tr("Layout name:"), right);
    nameLabel->setObjectName(QStringLiteral("layoutNameLabel"));
    m_name = new QLineEdit(right);
    m_name->setObjectName(QStringLiteral("layoutNameLineEdit"));
    form->addRow(nameLabel, m_name);
    rightLayout->addLayout(form);
    m_list = new QListWidget(right);
    m_list->setObjectName(QStringLiteral("listWidget"));
    // Dragging entries within the list changes their order, and accept assigns cameras to areas in
    // that order.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    rightLayout->addWidget(m_list);
    rightLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addWidget(right);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QLayoutEditDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QLayoutEditDialog::reject);
    connect(m_add, &QToolButton::clicked, this, &QLayoutEditDialog::addCamera);
    connect(m_remove, &QToolButton::clicked, this, &QLayoutEditDialog::removeCamera);

    m_name->setText(text);
    m_tree->setContent(qDoorCameraDocument(services).documentElement(), true);
    m_tree->expandAll();

    GridLayoutManagerInterface *layouts = services.shell().gridLayoutManager();
    // m_settings stays null and m_limit stays 0 on these early returns, so addCamera then refuses
    // every camera.
    if (id.isEmpty() || !layouts)
        return;
    m_settings = layouts->settings(id);
    if (!m_settings)
        return;
    // Two things happen for each area: a view that is found in the camera tree becomes a list
    // entry, and an area not marked empty raises the limit. A layout of 16 areas with 7 marked
    // empty takes 9 cameras.
    for (int area = 0; area < m_settings->areaCount(); ++area) {
        const QString view = m_settings->view(area);
        if (!view.isEmpty())
            if (QXmlTreeWidgetItem *item = m_tree->findItemByObject(view)) {
                auto *entry = new QListWidgetItem(item->text(0), m_list);
                entry->setData(Qt::UserRole, view);
            }
        if (!m_settings->isAreaEmpty(area))
            ++m_limit;
    }
}

QLayoutEditDialog::~QLayoutEditDialog() = default;

QString QLayoutEditDialog::layoutName() const
{
    return m_name->text();
}

void QLayoutEditDialog::addCamera()
{
    auto *item = m_tree->currentItem();
    // The type check must come before the static_cast, since the tree's current item is only known
    // as a general tree item. No item, or one of another type, gives an empty object and ends the
    // call below.
    const QString object = item && item->type() == QXmlTreeWidgetItem::kType
        ? static_cast<QXmlTreeWidgetItem *>(item)->object()
        : QString();
    if (!object.startsWith(QLatin1String("video.")))
        return;
    // Entries loaded by the constructor count as well. The same camera may be added twice, and
    // each entry uses up one place.
    if (m_list->count() >= m_limit) {
        warn(this, tr("Only %1 cameras can be selected!").arg(m_limit));
        return;
    }
    // Passing the list to the constructor inserts the entry and gives the list ownership of it.
    auto *entry = new QListWidgetItem(item->text(0), m_list);
    entry->setData(Qt::UserRole, object);
    // Moving on to the next visible item lets repeated clicks on the button add consecutive
    // cameras.
    if (QTreeWidgetItem *below = m_tree->itemBelow(item))
        m_tree->setCurrentItem(below);
}

void QLayoutEditDialog::removeCamera()
{
    // Deleting a QListWidgetItem also takes it out of its list, and deleting null when nothing is
    // current does nothing.
    delete m_list->currentItem();
}

void QLayoutEditDialog::accept()
{
    if (m_list->count() == 0) {
        warn(this, tr("No camera is selected!"));
        return;
    }
    if (m_settings) {
        int area = 0;
        // entry advances only when an area takes a camera. With four areas, area 1 marked empty
        // and cameras A and B listed, A goes to area 0, area 1 is skipped, B goes to area 2 and
        // the loop ends with area at 3.
        for (int entry = 0; entry < m_list->count() && area < m_settings->areaCount(); ++area)
            if (!m_settings->isAreaEmpty(area))
                m_settings->setView(area, m_list->item(entry++)->data(Qt::UserRole).toString());
        // Continues where the loop above stopped and clears the rest, so that cameras taken out of
        // the list do not linger in later areas.
        for (; area < m_settings->areaCount(); ++area)
            m_settings->setView(area, QString());
    }
    QDialog::accept();
}
