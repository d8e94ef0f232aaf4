/*
 * Builds the shortcut settings page: one editing tab for each of four input contexts, plus a tab
 * that lists the keys in use for a chosen context. An editing tab shows the actions of a category
 * with their keys; a double click captures a key and stores it in that context's shortcut set.
 * Both kinds of tab write only to the set held by the shortcut manager and do not touch their own
 * trees, which are rebuilt when the manager signals shortcutsChanged. Without a manager the tabs
 * still open, but show no keys and change nothing.
 */
#include "client/live/actionshortcutconfigview.h"

#include "client/live/actionshortcutdialog.h"
#include "client/live/actionshortcutmanager.h"
#include "client/shell/actionmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/prompt.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"

#include <QAction>
#include <QComboBox>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Key 0 stands for "no key" and gives an empty text. The portable form matters: the used list
// parses this text back into a key when it deletes, so both sides must keep the same format.
// Qt::CTRL + Qt::Key_F5 gives "Ctrl+F5".
QString shortcutKeyText(int key)
{
    return key ? QKeySequence(key).toString(QKeySequence::PortableText) : QString();
}

// The cast gives null when the plug-in object is absent or of another type, so each use of the
// result has to test it.
QActionShortcutManager *managerOf(const QConsoleServices &services)
{
    return qobject_cast<QActionShortcutManager *>(
        services.pluginManager().object(QStringLiteral("ShortcutsKeyboard")));
}

// Only creates the button; each tab places it in its own layout and connects it to its own delete
// slot.
QPushButton *deleteButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("deletePushButton"));
    button->setIcon(QIcon(QStringLiteral(":/icons/delete.png")));
    return button;
}

// Walks the item tree depth first and writes each action's key text into the DOM. A QDomElement is
// a shared handle, so passing it by value still changes the caller's document. Items without an
// object, and all items when there is no set, get an empty text.
void setAdditionalTexts(QDomElement element, ActionShortcutsInterface *set)
{
    for (QDomElement child = element.firstChildElement(QStringLiteral("item")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("item"))) {
        const QString object = child.attribute(QStringLiteral("object"));
        child.setAttribute(QStringLiteral("additionalText"),
            object.isEmpty() || !set ? QString() : shortcutKeyText(set->key(object)));
        setAdditionalTexts(child, set);
    }
}

} // namespace

QActionShortcutTab::QActionShortcutTab(const QConsoleServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_manager(managerOf(services))
    , m_delete(deleteButton(this))
{ }

// Plain Delete does the same as the delete button. It arrives here only if the focused child left
// the event unhandled; other keys, and Delete with a modifier, go on to QWidget.
void QActionShortcutTab::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        deleteChosen();
        return;
    }
    QWidget::keyPressEvent(event);
}

QActionShortcutConfigSubView::QActionShortcutConfigSubView(
    const QConsoleServices &services, QWidget *parent)
    : QActionShortcutTab(services, parent)
    , m_categories(new QXmlComboBox(this))
    , m_tree(new QXmlTreeWidget(this))
    , m_info(new QLabel(this))
{
    resize(638, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(tr("Edit shortcuts for:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label);
    m_categories->setObjectName(QStringLiteral("categoryComboBox"));
    row->addWidget(m_categories);
    row->addStretch();
    layout->addLayout(row);
    m_tree->setObjectName(QStringLiteral("actionTreeWidget"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Available actions"), tr("Shortcut")});
    layout->addWidget(m_tree);
    auto *bottom = new QHBoxLayout;
    m_info->setObjectName(QStringLiteral("infoLabel"));
    m_info->setTextFormat(Qt::RichText);
    // The label is rich text for the sake of the image, so the translated sentence is escaped to
    // keep its characters from being read as markup.
    m_info->setText(QStringLiteral("<img src=\":/icons/info.png\"> ")
        + tr("To define a new shortcut, double click on the chosen action's 'Shortcut' field "
             "and enter your preferred key sequence.")
              .toHtmlEscaped());
    bottom->addWidget(m_info);
    bottom->addStretch();
    bottom->addWidget(m_delete);
    layout->addLayout(bottom);
    setTabOrder(m_categories, m_tree);
    setTabOrder(m_tree, m_delete);

    IconManagerInterface *icons = &services.icons();
    m_tree->setIconManager(icons);
    m_categories->setIconManager(icons);
    // activated fires only when the user picks an entry, so filling the combo box below does not
    // load the tree; setContext does that first.
    connect(m_categories, qOverload<int>(&QComboBox::activated), this,
        qOverload<int>(&QActionShortcutConfigSubView::refreshShortcutTree));
    // Assigning and deleting leave the tree alone; this signal is what brings their result, and
    // changes made elsewhere, into view.
    if (m_manager)
        connect(m_manager, &QActionShortcutManager::shortcutsChanged, this,
            qOverload<>(&QActionShortcutConfigSubView::refreshShortcutTree));
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        &QActionShortcutConfigSubView::assignSequence);
    connect(m_delete, &QPushButton::pressed, this, &QActionShortcutConfigSubView::deleteShortcut);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    services.actionManager().categories(root);
    // The combo box hands back an entry's object, which refreshShortcutTree uses as the category
    // name, so the category is copied into that attribute.
    for (QDomElement category = root.firstChildElement(QStringLiteral("item")); !category.isNull();
         category = category.nextSiblingElement(QStringLiteral("item")))
        category.setAttribute(
            QStringLiteral("object"), category.attribute(QStringLiteral("category")));
    m_categories->setContent(root);
    m_categories->setCurrentIndex(0);
}

// The context must be stored before the refresh, which reads it to pick the shortcut set.
void QActionShortcutConfigSubView::setContext(int context)
{
    m_context = context;
    refreshShortcutTree();
}

// Rebuilds the whole tree for one category; an empty category leaves it empty. The key texts have
// to be in the document before setContent, since the tree is built from it.
void QActionShortcutConfigSubView::refreshShortcutTree(const QString &category)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    if (!category.isEmpty())
        m_services.actionManager().actions(root, category, 1);
    setAdditionalTexts(root, m_manager ? m_manager->shortcuts(m_context) : nullptr);
    m_tree->setContent(root);
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
}

void QActionShortcutConfigSubView::refreshShortcutTree(int index)
{
    refreshShortcutTree(m_categories->objectAt(index));
}

// Keeps the category currently chosen, so a changed shortcut does not move the user to another
// one.
void QActionShortcutConfigSubView::refreshShortcutTree()
{
    refreshShortcutTree(m_categories->selectedObject());
}

// Only a double click in the shortcut column (1), on an item that carries an action, goes further.
// The item type is checked before the static_cast, as a plain QTreeWidgetItem has no object.
void QActionShortcutConfigSubView::assignSequence(QTreeWidgetItem *item, int column)
{
    const QString object = item && item->type() == QXmlTreeWidgetItem::kType
        ? static_cast<QXmlTreeWidgetItem *>(item)->object()
        : QString();
    ActionShortcutsInterface *set = m_manager ? m_manager->shortcuts(m_context) : nullptr;
    if (column != 1 || object.isEmpty() || !set)
        return;
    // The inner block destroys the capture dialog before the warning about a taken key can open. A
    // key of 0 means nothing was captured and ends the assignment.
    int key = 0;
    {
        QActionShortcutDialog dialog(m_services);
        dialog.setText(item->text(0));
        dialog.setIcon(item->icon(0));
        key = dialog.capture();
    }
    if (!key)
        return;
    // The stored action name is the fallback; the text of a live action, if the set has one for
    // this key, reads better in the warning. An empty holder means the key is free and no question
    // is asked.
    QString holder = set->actionName(key);
    if (QAction *held = set->action(key))
        holder = held->text();
    if (!holder.isEmpty()
        && QPrompt::message(QMessageBox::Warning, nullptr,
               tr("Shortcut %1 already exists").arg(shortcutKeyText(key)),
               tr("This shortcut is already assigned for action \"%1\". If you continue, it will "
                  "be replaced.")
                   .arg(holder),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, Qt::PlainText)
            != QMessageBox::Ok)
        return;
    set->setShortcut(key, object);
}

// Shortcuts are removed by key, so the selected action is first mapped to its key in this
// context's set. Unlike the used list, this asks no question.
void QActionShortcutConfigSubView::deleteShortcut()
{
    ActionShortcutsInterface *set = m_manager ? m_manager->shortcuts(m_context) : nullptr;
    const QString object = m_tree->selectedObject();
    if (set && !object.isEmpty())
        set->removeShortcut(set->key(object));
}

QActionShortcutUsedView::QActionShortcutUsedView(const QConsoleServices &services, QWidget *parent)
    : QActionShortcutTab(services, parent)
    , m_contexts(new QComboBox(this))
    , m_tree(new QTreeWidget(this))
{
    resize(400, 300);
    setWindowTitle(QStringLiteral("QActionShortcutUsedView"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(tr("Show assigned shortcuts for:"), this);
    label->setObjectName(QStringLiteral("comboLabel"));
    row->addWidget(label);
    m_contexts->setObjectName(QStringLiteral("contextComboBox"));
    row->addWidget(m_contexts);
    row->addStretch();
    layout->addLayout(row);
    m_tree->setObjectName(QStringLiteral("shortcutTreeWidget"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Shortcuts"), tr("Actions")});
    m_tree->setRootIsDecorated(false);
    layout->addWidget(m_tree);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_delete);
    layout->addLayout(bottom);
    setTabOrder(m_contexts, m_tree);
    setTabOrder(m_tree, m_delete);

    if (m_manager)
        connect(m_manager, &QActionShortcutManager::shortcutsChanged, this,
            qOverload<>(&QActionShortcutUsedView::refreshShortcutTree));
    // The item data carries the context number, so the list does not depend on the position of the
    // entry.
    connect(m_contexts, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { refreshShortcutTree(m_contexts->itemData(index).toInt()); });
    // The Delete key takes this way through the signal, while the button calls the overload
    // without arguments; both end in the same question and removal.
    connect(this, &QActionShortcutUsedView::deleteShortcutRequested, this,
        qOverload<QTreeWidgetItem *>(&QActionShortcutUsedView::deleteShortcut));
    connect(m_delete, &QPushButton::clicked, this,
        qOverload<>(&QActionShortcutUsedView::deleteShortcut));
    // The first entry added moves the current index from -1 to 0. As the signal is already
    // connected, that fills the list for context 0 without a further call.
    for (int context = 0; context < QActionShortcutManager::kContextCount; ++context)
        m_contexts->addItem(services.input().contextDisplayName(InputContext(context)), context);
}

// Clears first, so a missing set leaves an empty list rather than the previous context's keys. The
// context is stored for later refreshes and for deletion.
void QActionShortcutUsedView::refreshShortcutTree(int context)
{
    m_tree->clear();
    m_context = context;
    ActionShortcutsInterface *set = m_manager ? m_manager->shortcuts(context) : nullptr;
    if (!set)
        return;
    ActionManagerInterface &actions = m_services.actionManager();
    for (int key : set->keys()) {
        const QString name = set->actionName(key);
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, shortcutKeyText(key));
        // Set as the default, and replaced below only if the action can be created and is enabled;
        // otherwise the row keeps this text in italics.
        item->setText(1, name + QLatin1Char(' ') + tr("[inactive or removed]"));
        // Created only to learn the action's state, text and icon. These are copied into the row,
        // so the action is deleted at the end of each pass; otherwise every refresh would leave
        // more of them as children of this tab.
        QAction *action = actions.createAction(this, name, QHash<QString, QVariant>());
        if (action && action->isEnabled()) {
            QIcon icon = action->icon();
            if (icon.isNull())
                icon = m_services.icons().icon(actions.icon(name));
            item->setIcon(1, icon);
            item->setText(1, action->text().isEmpty() ? actions.text(name) : action->text());
        } else {
            QFont font = item->font(1);
            font.setItalic(true);
            item->setFont(1, font);
        }
        delete action;
    }
    // Sorts by the key's text, not its number: "F10" comes before "F2".
    m_tree->sortItems(0, Qt::AscendingOrder);
}

void QActionShortcutUsedView::refreshShortcutTree()
{
    refreshShortcutTree(m_context);
}

// Removes the row's shortcut after a confirmation; a null item, when no row is current, does
// nothing.
void QActionShortcutUsedView::deleteShortcut(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Copied before the question: a refresh while it is open would clear the tree and delete the
    // item.
    const QString text = item->text(0);
    if (QPrompt::question(
            nullptr, tr("Remove shortcut"), tr("Do you really want to remove this shortcut?"))
        != QMessageBox::Yes)
        return;
    // Reverses shortcutKeyText: "Ctrl+F5" becomes a sequence whose first entry is the key to
    // remove. An empty text gives a count of 0 and removes nothing.
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    ActionShortcutsInterface *set = m_manager ? m_manager->shortcuts(m_context) : nullptr;
    if (set && sequence.count() > 0)
        set->removeShortcut(sequence[0]);
}

void QActionShortcutUsedView::deleteShortcut()
{
    deleteShortcut(m_tree->currentItem());
}

void QActionShortcutUsedView::deleteChosen()
{
    emit deleteShortcutRequested(m_tree->currentItem());
}

// The tabs are created without a parent; addTab hands them to the tab widget, which then owns
// them.
QActionShortcutConfigView::QActionShortcutConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_tabs(new QTabWidget(this))
    , m_used(new QActionShortcutUsedView(services))
{
    setWindowTitle(tr("Shortcuts"));
    resize(695, 300);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(m_tabs);
    // QT_TR_NOOP only marks the titles for translation; tr() in the loop looks them up at run
    // time.
    const struct
    {
        const char *object;
        const char *text;
        int context;
    } tabs[] = {{"globalTab", QT_TR_NOOP("Global shortcuts"), InputContextDefault},
        {"viewTab", QT_TR_NOOP("View mode"), InputContextView},
        {"ptzTab", QT_TR_NOOP("PTZ mode"), InputContextPtz},
        {"zoomTab", QT_TR_NOOP("Zoom mode"), InputContextZoom}};
    for (const auto &tab : tabs) {
        auto *sub = new QActionShortcutConfigSubView(services);
        sub->setObjectName(QLatin1String(tab.object));
        m_tabs->addTab(sub, tr(tab.text));
        // Gives the tab its first content; until this call its tree is empty.
        sub->setContext(tab.context);
        m_subViews.append(sub);
    }
    m_used->setObjectName(QStringLiteral("usedShortcutTab"));
    m_tabs->addTab(m_used, tr("Used shortcut list"));
    m_tabs->setCurrentIndex(0);
}

// Finds the editing tab of a context, or null if none has it. The used list is not among the tabs
// searched.
QActionShortcutConfigSubView *QActionShortcutConfigView::subView(int context) const
{
    for (QActionShortcutConfigSubView *sub : m_subViews)
        if (sub->context() == context)
            return sub;
    return nullptr;
}
