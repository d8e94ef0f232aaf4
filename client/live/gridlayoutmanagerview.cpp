/*
 * Shows the layout tree under a group picked in a combo box, and turns clicks, drags and menu
 * choices into calls on the layout manager or the recorder tree controller. refresh() fetches the
 * layout tree into m_treeCopy, feeds the combo box a copy with groups only, and hands over to
 * currentGroupChanged(), which fills the tree widget with the chosen part. The layout manager's
 * layoutChanged signal leads back to refresh(). A context menu is built by contextMenuForItem(),
 * which stores an Entry in the actions, and runEntry() carries out the chosen one. Ids go to the
 * layout manager as they stand, but to the recorder tree without their prefix.
 */
#include "client/live/gridlayoutmanagerview.h"

#include "client/live/gridlayoutmanager.h"
#include "client/shell/actionshortcutinterface.h"
#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/prompt.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/dvrdialogs.h"
#include "client/widgets/dvrtreecontroller.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmlmenu.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Marks a node of the recorder tree inside the layout tree. Cutting its 12 characters off
// "layoutGroup.group.7" leaves "group.7", the id the recorder tree controller is given.
const QString kViewGroupPrefix = QStringLiteral("layoutGroup.");
// The root group carries no prefix, so code that strips or tests the prefix has to allow for this
// id separately.
const QString kRoot = QStringLiteral("group.root");

// A copy of the element in the document with no element below it that is
// not a group: the recorders and their layouts (thousands at a large site)
// are never copied.
QDomElement importGroups(QDomDocument &document, const QDomElement &element)
{
    // The shallow import takes the tag and its attributes but no children, which leaves the loop
    // to decide what goes below.
    QDomElement copy = document.importNode(element, false).toElement();
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // An element without a "group" attribute is dropped with its whole subtree, so a group
        // nested below such an element would not reach the combo box either.
        if (!child.isElement())
            copy.appendChild(document.importNode(child, true));
        else if (child.toElement().hasAttribute(QStringLiteral("group")))
            copy.appendChild(importGroups(document, child.toElement()));
    }
    // The copy belongs to the document but hangs nowhere in it yet. The recursion or the caller
    // appends it.
    return copy;
}

// Depth-first search that tests an element before its children and stops at the first match, so
// with duplicate ids the earlier one in document order wins. The result is a handle into the
// searched tree, not a copy, which is why moveElement() can ask it for its parent.
QDomElement findObject(const QDomElement &element, const QString &object)
{
    if (element.isNull())
        return {};
    if (element.attribute(QStringLiteral("object")) == object)
        return element;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QDomElement found = findObject(child, object);
        if (!found.isNull())
            return found;
    }
    return {};
}

} // namespace

// The window name is read through this->context() because the parameter of the same name hides the
// base class method. Signals are connected before the first refresh(), and the second column and
// the recorder controller are set up before it too, since filling the tree and its keys depends on
// them.
QGridLayoutManagerView::QGridLayoutManagerView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_window(this->context().value(QStringLiteral("window")).toString())
    , m_combo(new QXmlComboBox(nullptr, &services.icons()))
    , m_tree(new QXmlTreeWidget(this))
{
    setObjectName(QStringLiteral("QGridLayoutManagerViewClass"));
    resize(494, 551);
    setWindowTitle(QStringLiteral("QGridLayoutManagerView"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerWidget"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setObjectName(QStringLiteral("horizontalLayout"));
    headerLayout->setSpacing(6);
    headerLayout->setContentsMargins(2, 2, 2, 2);
    m_combo->setParent(header);
    m_combo->setObjectName(QStringLiteral("comboBox"));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    headerLayout->addWidget(m_combo);
    layout->addWidget(header);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    // Without edit triggers the view never opens an editor on its own account. Renaming starts
    // from editItemText(), which calls editItem() explicitly.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setHeaderLabels({tr("Layouts")});
    m_tree->header()->setVisible(false);
    m_tree->setIconManager(&services.icons());
    layout->addWidget(m_tree);

    // With no "window" in the context the view is tied to no window: clicks then switch nothing
    // and the selection follows nothing.
    if (!m_window.isEmpty()) {
        if (QWindowState *state = services.windows().windowStateObject(m_window))
            connect(state, &QWindowState::currentViewChanged, this,
                &QGridLayoutManagerView::setCurrentLayout);
        // This is connected even when the window has no state object now, because setWindowView()
        // looks the state up again at each click.
        connect(m_tree, &QXmlTreeWidget::itemLeftClicked, this,
            &QGridLayoutManagerView::changeCurrentViewForWindow);
    }
    if (QDvrGridLayoutManager *layouts = services.shell().layouts())
        connect(
            layouts, &QDvrGridLayoutManager::layoutChanged, this, &QGridLayoutManagerView::refresh);
    connect(
        m_tree, &QXmlTreeWidget::itemTextEdited, this, &QGridLayoutManagerView::onItemTextEdited);
    connect(
        m_tree, &QXmlTreeWidget::itemDroppedOnAnother, this, &QGridLayoutManagerView::moveElement);
    connect(m_tree, &QXmlTreeWidget::itemRightClicked, this,
        &QGridLayoutManagerView::contextMenuForItem);
    connect(m_tree, &QXmlTreeWidget::toolButtonClicked, this,
        &QGridLayoutManagerView::showLayoutOnMonitor);
    m_tree->setAcceptDrops(true);
    m_tree->setDragEnabled(true);
    m_tree->setItemsTextEditable(true);
    connect(m_combo, &QXmlComboBox::currentItemChanged, this,
        &QGridLayoutManagerView::currentGroupChanged);

    // Without this plugin object, or if it lacks the interface, m_shortcuts stays null, the tree
    // keeps a single column and refreshShortcuts() returns at once.
    QObject *shortcuts = services.pluginManager().object(QStringLiteral("ShortcutsKeyboard"));
    m_shortcuts = qobject_cast<ActionShortcutManagerInterface *>(shortcuts);
    if (m_shortcuts) {
        // The keys show beside the layouts, as in the device tree.
        m_tree->setColumnCount(2);
        // A stretched last section would take up the spare width and override the fixed width
        // sizeColumns() gives the key column.
        m_tree->header()->setStretchLastSection(false);
        m_tree->viewport()->installEventFilter(this);
        // The signal is connected by its name because the pointer is a plain QObject, whose static
        // type has no shortcutsChanged.
        connect(shortcuts, SIGNAL(shortcutsChanged()), this, SLOT(refreshShortcuts()));
        connect(&services.input(), &QInputDeviceContext::contextChanged, this,
            &QGridLayoutManagerView::refreshShortcuts);
    }

    // m_dvrTree exists only together with m_recorders, so a test of m_dvrTree is enough before
    // using either. Without a controller the menu offers no group or recorder entries.
    m_recorders = findDvrController(&services.app());
    if (m_recorders) {
        m_dvrTree = new QDvrTreeController(services, m_recorders, this);
        m_dvrTree->setObjectName(QStringLiteral("dvrTreeController"));
    }

    connect(&services.windows(), &QWindowManager::windowListChanged, this,
        &QGridLayoutManagerView::updateShowLayoutButton);
    // The signals above report later changes only, so the present window count and the present
    // layouts are taken in by hand. refresh() ignores both its arguments; they are there to match
    // layoutChanged.
    updateShowLayoutButton();
    refresh(kRoot, 0);
}

QGridLayoutManagerView::~QGridLayoutManagerView() = default;

QIcon QGridLayoutManagerView::icon(const QString &name) const
{
    return m_services.icons().icon(name);
}

// The state is looked up by name on each call rather than kept, and a window without one is
// skipped silently. An empty view is passed on like any other.
void QGridLayoutManagerView::setWindowView(const QString &view)
{
    if (WindowStateInterface *state = m_services.windows().windowState(m_window))
        state->setView(view);
}

// Rebuilds both widgets from the manager's current tree while keeping the chosen group and,
// through currentGroupChanged(), the selected item. Without a manager both are filled from a null
// element.
void QGridLayoutManagerView::refresh(const QString &, int)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    m_treeCopy = layouts ? layouts->layouts() : QDomElement();
    // None chosen yet: the root, under its object in the layout tree.
    QString group = m_combo->selectedObject();
    // On the first call the combo box has no choice, so the id comes from the tree's top element,
    // or is "group.root" if that has no "object" attribute.
    if (group.isEmpty())
        group = m_treeCopy.attribute(QStringLiteral("object"), kRoot);
    // The groups of the previous refresh must go first, as a document can have only one top
    // element.
    m_copyDocument.clear();
    if (!m_treeCopy.isNull()) {
        QDomElement groups = importGroups(m_copyDocument, m_treeCopy);
        m_copyDocument.appendChild(groups);
        m_combo->setContent(groups, true);
    } else {
        m_combo->setContent(QDomElement(), true);
    }
    // The choice is restored silently because the next line fills the tree itself. With signals
    // on, the tree would be filled twice.
    m_combo->setSelectedObjectNoSignals(group);
    currentGroupChanged(group);
    refreshShortcuts();
    // Only a tree without a current item takes over the window's view, so a refresh does not pull
    // the user's selection away.
    if (!m_window.isEmpty() && !m_tree->currentItem()) {
        WindowStateInterface *state = m_services.windows().windowState(m_window);
        const QString view = state ? state->view() : QString();
        if (!view.isEmpty())
            m_tree->selectObject(view);
    }
}

// Fills the tree with the part below the group. The selected id has to be read before the content
// is replaced and is selected again afterwards.
void QGridLayoutManagerView::currentGroupChanged(QString group)
{
    const QString selected = m_tree->selectedObject();
    QDomElement shown = findObject(m_treeCopy, group);
    // The group may have been removed since it was chosen, in which case the whole tree is shown
    // instead of nothing.
    if (shown.isNull())
        shown = m_treeCopy;
    m_tree->setContent(shown, true);
    m_tree->expandAll();
    if (!selected.isEmpty())
        m_tree->selectObject(selected);
    refreshShortcuts();
}

void QGridLayoutManagerView::changeCurrentViewForWindow(QString view)
{
    setWindowView(view);
}

// The way from window to tree: when the window changes its view by other means, the selection
// follows. changeCurrentViewForWindow() is the way back.
void QGridLayoutManagerView::setCurrentLayout(const QString &view)
{
    m_tree->selectObject(view);
}

// Receives the result of the inline editor that editItemText() opens and passes it to the layout
// manager. Items without an id are ignored.
void QGridLayoutManagerView::onItemTextEdited(const QString &object, const QString &text)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!object.isEmpty() && layouts)
        layouts->setText(object, text);
}

// Finds only items in the group shown now, and gives an empty string for the others.
QString QGridLayoutManagerView::itemText(const QString &object) const
{
    QXmlTreeWidgetItem *item = m_tree->findItemByObject(object);
    return item ? item->text(0) : QString();
}

// The entry number travels in the action's data. Numbering starts at 1, so an action without data
// reads as 0 and matches no case in runEntry().
QAction *QGridLayoutManagerView::addEntry(
    QMenu *menu, Entry entry, const QString &text, const QString &iconName)
{
    QAction *action = menu->addAction(icon(iconName), text);
    action->setData(int(entry));
    return action;
}

void QGridLayoutManagerView::contextMenuForItem(const QString &object)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    // Gives the recorder tree's id for a prefixed object and leaves others alone:
    // "layoutGroup.group.7" becomes "group.7", while an id starting with "layout." keeps its text
    // and fails the test for recorder entries below.
    const QString d
        = object.startsWith(kViewGroupPrefix) ? object.mid(kViewGroupPrefix.size()) : object;
    QXmlTreeWidgetItem *item = m_tree->findItemByObject(object);
    QMenu menu(this);
    if (item && !d.contains(QLatin1String("layout"))) {
        // What is neither a layout nor a group is taken for a recorder.
        if (d.startsWith(QLatin1String("group"))) {
            if (m_dvrTree) {
                addEntry(&menu, AddGroup, tr("Add group ..."), QStringLiteral("add"));
                if (d != kRoot) {
                    addEntry(&menu, EditGroup, tr("Edit group ..."), QStringLiteral("edit"));
                    // Removal is offered only for a group with no items below it in the tree;
                    // layouts count as well as recorders.
                    if (item->childCount() == 0)
                        addEntry(&menu, RemoveGroup, tr("Remove group"), QStringLiteral("delete"));
                }
                menu.addSeparator();
                addEntry(&menu, AddDvr, tr("Add DVR ..."), QStringLiteral("add"));
            }
        } else if (m_dvrTree) {
            addEntry(&menu, EditDvr, tr("Edit DVR ..."), QStringLiteral("edit"));
            addEntry(&menu, RemoveDvr, tr("Remove DVR"), QStringLiteral("delete"));
        }
        menu.addSeparator();
    }
    // The layout manager decides by the full id what may be added, deleted or changed, so these
    // questions use object and not d.
    if (layouts->canAddChild(object)) {
        QDomDocument types;
        // Appending a node that already has a parent would move it out of its own tree, so a deep
        // copy is appended.
        types.appendChild(types.importNode(layouts->layoutTypes(), true));
        auto *addMenu = new QXmlMenu(m_services.icons(), &menu);
        addMenu->setContent(types.documentElement());
        addMenu->setTitle(tr("Add layout"));
        addMenu->setIcon(icon(QStringLiteral("add")));
        // findChildren() also reaches nested submenus and the plain actions that open menus. Only
        // a QXmlAction names a layout type, so only those are marked for AddLayout.
        for (QAction *type : addMenu->findChildren<QAction *>())
            if (qobject_cast<QXmlAction *>(type))
                type->setData(int(AddLayout));
        menu.addMenu(addMenu);
    }
    if (layouts->canDelete(object))
        addEntry(&menu, Delete, tr("Delete"), QStringLiteral("delete"));
    menu.addSeparator();
    if (layouts->canModifyData(object)) {
        addEntry(&menu, EditName, tr("Edit name..."), QStringLiteral("edit"));
        // Groups of the recorder tree can get a name and an icon but no display time.
        if (!object.startsWith(QLatin1String("layoutGroup")))
            addEntry(&menu, DisplayTime, tr("Display time..."), QStringLiteral("time"));
        addEntry(&menu, ChangeIcon, tr("Change icon..."), QStringLiteral("icon"));
    }
    // The prefix test covers layouts and "layoutGroup." items alike, but not the root group.
    // Unlike the entries above, this one depends on an administrator being logged in.
    if (m_services.admin().isLoggedIn() && object.startsWith(QLatin1String("layout")))
        addEntry(&menu, AssignShortcut, tr("Assign shortcut ..."), QStringLiteral("keyboard"));

    // Separators are added whether or not entries surround them, so QMenu::isEmpty() would not
    // tell. A menu of nothing but separators is not shown.
    bool empty = true;
    for (QAction *action : menu.actions())
        empty = empty && action->isSeparator();
    if (empty)
        return;
    QAction *chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    // The chosen action belongs to the menu on the stack, so it has to be handled before this
    // method returns. Closing the menu without a choice gives null.
    if (chosen)
        runEntry(chosen, object);
}

// Carries out one menu choice. The layout manager is fetched again, and each prompt reports a
// cancel separately from its value, so cancelling changes nothing.
void QGridLayoutManagerView::runEntry(QAction *chosen, const QString &object)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    const QString d
        = object.startsWith(kViewGroupPrefix) ? object.mid(kViewGroupPrefix.size()) : object;
    switch (Entry(chosen->data().toInt())) {
    case AddLayout:
        // The type's id and text are carried by the chosen action itself, as all types share the
        // one AddLayout number.
        if (auto *type = qobject_cast<QXmlAction *>(chosen))
            addLayout(type->object(), type->text(), object);
        break;
    case DisplayTime: {
        bool ok = false;
        // The prompt starts from the present time and accepts 0 up to the largest int. Since 0 is
        // a valid answer, only ok tells a cancel apart.
        const int seconds = QPrompt::getInt(this, tr("Layout display time"),
            tr("When the group is selected and administrator mode is off, ") + QStringLiteral("\n")
                + tr("all layouts in this group are displayed in sequence. ") + QStringLiteral("\n")
                + tr("Enter number of seconds this layout should be displayed:"),
            layouts->time(object), 0, 2147483647, 1, &ok);
        if (ok)
            layouts->setTime(object, seconds);
        break;
    }
    case ChangeIcon: {
        QGetIconDialog dialog(&m_services.icons(), this, QString());
        if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted)
            layouts->setIcon(object, dialog.chosenIcon());
        break;
    }
    case EditName:
        editItemText(object);
        break;
    case Delete:
        removeCurrentElement();
        break;
    case AssignShortcut:
        if (m_shortcuts)
            m_shortcuts->assignShortcut(object, this);
        break;
    case AddDvr:
        addDvr(d);
        break;
    case AddGroup: {
        bool ok = false;
        const QString name = QPrompt::getText(
            this, tr("New group"), tr("Group name:"), QLineEdit::Normal, QString(), &ok);
        // A name of spaces only is treated like a cancel, and others lose their outer spaces.
        if (ok && !name.trimmed().isEmpty() && m_dvrTree)
            m_dvrTree->addGroup(d, name.trimmed());
        break;
    }
    case EditGroup: {
        bool ok = false;
        const QString name = QPrompt::getText(
            this, tr("Edit group"), tr("Group name:"), QLineEdit::Normal, itemText(object), &ok);
        if (ok && !name.trimmed().isEmpty() && m_dvrTree)
            m_dvrTree->renameGroup(d, name.trimmed());
        break;
    }
    case RemoveGroup:
        // Plain text keeps a group name that looks like markup from being rendered in the
        // question.
        if (QPrompt::message(QMessageBox::Question, this, tr("Remove group"),
                tr("Do you really want to remove group: %1?").arg(itemText(object)),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, Qt::PlainText)
                == QMessageBox::Yes
            && m_dvrTree)
            m_dvrTree->removeGroup(d);
        break;
    case EditDvr:
        editDvr(d);
        break;
    case RemoveDvr:
        removeDvr(d, itemText(object));
        break;
    }
}

// Creates a layout in the group, shows it in the window and starts editing its name at once.
void QGridLayoutManagerView::addLayout(
    const QString &type, const QString &text, const QString &group)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    // A UUID without braces and dashes has 32 hexadecimal digits, so the suffix is 34 characters
    // with its leading "id".
    const QString suffix = QStringLiteral("id")
        + QUuid::createUuid()
              .toString()
              .remove(QLatin1Char('{'))
              .remove(QLatin1Char('}'))
              .remove(QLatin1Char('-'));
    const QString id = layouts->addLayout(suffix, type, text, 5, group);
    // Naming needs an item in the tree. If the manager returned no id, or the new item is not in
    // the tree at this point, the window and the editor are left alone.
    if (id.isEmpty() || !m_tree->findItemByObject(id))
        return;
    setWindowView(id);
    editItemText(id);
}

// Shows the object in the window, makes its item current and opens the editor on column 0. The
// call returns while the editor is still open; the new text arrives later in onItemTextEdited().
void QGridLayoutManagerView::editItemText(const QString &object)
{
    QXmlTreeWidgetItem *item = m_tree->findItemByObject(object);
    if (!item)
        return;
    setWindowView(object);
    m_tree->setCurrentItem(item);
    m_tree->editItem(item, 0);
}

void QGridLayoutManagerView::addDvr(const QString &group)
{
    if (!m_dvrTree)
        return;
    QNewDvrDialog dialog(m_services, m_recorders && m_recorders->isLocal(), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    // The dialog leaves its result in static members. A copy is taken, configured with the account
    // and added only if configureDvr() succeeds.
    QDvrInfo dvr = QNewDvrDialog::lastDvr;
    if (m_dvrTree->configureDvr(QNewDvrDialog::serverAccount, dvr))
        m_dvrTree->addDvr(group, dvr);
}

void QGridLayoutManagerView::editDvr(const QString &dvrId)
{
    // The id comes from a tree item and may name something that is no recorder, so it is checked
    // before its data is fetched.
    if (!m_dvrTree || dvrId.isEmpty() || !m_recorders->containsDvr(dvrId))
        return;
    QEditDvrDialog dialog(m_recorders->dvrInfo(dvrId), m_recorders->isLocal(), this);
    if (QPopupRunner::execDialog(&dialog) == QDialog::Accepted)
        m_dvrTree->updateDvr(dialog.dvrSetData());
}

// Asks nothing itself, unlike the removal of a group; the text goes to the controller along with
// the id.
void QGridLayoutManagerView::removeDvr(const QString &dvrId, const QString &text)
{
    if (m_dvrTree)
        m_dvrTree->removeDvrAsking(dvrId, text);
}

// Acts on the tree's selected item, not on an id handed in. The window's view is emptied after the
// removal, so the window does not stay on the deleted element.
void QGridLayoutManagerView::removeCurrentElement()
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    if (QPrompt::question(this, tr("Remove element"),
            tr("Do you really want to remove this element?"), QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    layouts->remove(m_tree->selectedObject());
    setWindowView(QString());
}

// Handles a drop. The layout manager is asked first; only if it declines is a prefixed element, a
// recorder or a group, moved in the recorder tree.
void QGridLayoutManagerView::moveElement(const QString &element, const QString &target)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    if (layouts->canMove(element, target)) {
        layouts->move(element, target);
        return;
    }
    if (!element.startsWith(kViewGroupPrefix) || !m_dvrTree)
        return;
    QString parent = target;
    // A drop on an ordinary item means its parent. Dropping on a layout inside
    // "layoutGroup.group.7" gives that group, and then "group.7" once the prefix is cut. The top
    // element has only the document above it, which is no element, so such a drop is ignored.
    if (!parent.startsWith(kViewGroupPrefix) && parent != kRoot) {
        const QDomElement item = findObject(m_treeCopy, parent);
        const QDomElement holder = item.parentNode().toElement();
        if (item.isNull() || holder.isNull())
            return;
        parent = holder.attribute(QStringLiteral("object"));
    }
    if (parent.startsWith(kViewGroupPrefix))
        parent = parent.mid(kViewGroupPrefix.size());
    m_dvrTree->moveItem(element.mid(kViewGroupPrefix.size()), parent);
}

// Offers the windows in a menu and shows the object in the chosen one. The window's id is kept in
// the action's data, as titles need not be unique.
void QGridLayoutManagerView::showLayoutOnMonitor(const QString &object)
{
    WindowManagerInterface *windows = &m_services.windows();
    QMenu menu(this);
    for (const QString &window : windows->windows()) {
        QAction *action = menu.addAction(icon(windows->windowIcon(window)), QString());
        // A window title is shown as it stands.
        action->setText(windows->windowTitle(window));
        action->setData(window);
    }
    QAction *chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    if (!chosen)
        return;
    if (WindowStateInterface *state = windows->windowState(chosen->data().toString()))
        state->setView(object);
}

void QGridLayoutManagerView::updateShowLayoutButton()
{
    WindowManagerInterface *windows = &m_services.windows();
    const int count = windows->windows().size();
    // m_showButton also records whether the tree has the button. Going from one window to two
    // creates it, from two to three does nothing, and from two to one removes it.
    if (!m_showButton && count > 1) {
        m_showButton = new QToolButton(m_tree);
        m_showButton->setObjectName(QStringLiteral("transparentButton"));
        m_showButton->setAutoRaise(true);
        m_showButton->setIcon(icon(QStringLiteral("disconnect")));
        m_tree->setToolButton(m_showButton);
    } else if (m_showButton && count <= 1) {
        // The tree deletes the button it held.
        m_tree->setToolButton(nullptr);
        // The pointer would otherwise dangle, and a second window opened later would get no
        // button.
        m_showButton = nullptr;
    }
}

// Writes the keys into column 1, which exists only when the shortcut manager was found.
void QGridLayoutManagerView::refreshShortcuts()
{
    if (!m_shortcuts || m_tree->columnCount() < 2)
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const QString object = static_cast<QXmlTreeWidgetItem *>(*it)->object();
        // Zero stands for no key and gives an empty text, as does an item without an id.
        const int key = object.isEmpty() ? 0 : m_shortcuts->effectiveKey(object);
        const QString text = key ? QKeySequence(key).toString(QKeySequence::NativeText) : QString();
        // An unchanged text costs nothing; setting it anew has the view
        // measure the row again (a tree of thousands of recorders).
        if ((*it)->text(1) != text)
            (*it)->setText(1, text);
    }
}

void QGridLayoutManagerView::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    sizeColumns();
}

bool QGridLayoutManagerView::eventFilter(QObject *watched, QEvent *event)
{
    // The tree's viewport gets its final size after the view's own resize.
    if (watched == m_tree->viewport() && event->type() == QEvent::Resize)
        sizeColumns();
    // The resize is only observed; passing it on lets the tree still handle it.
    return QViewWidget::eventFilter(watched, event);
}

void QGridLayoutManagerView::sizeColumns()
{
    if (m_tree->columnCount() > 1) {
        const int width = m_tree->viewport()->width();
        // The key column gets a fixed 50 pixels and the names get the rest: a viewport 400 wide is
        // split into 350 and 50.
        m_tree->setColumnWidth(0, width - 50);
        m_tree->setColumnWidth(1, 50);
    }
}
