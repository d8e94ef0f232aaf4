/*
 * Builds a two-tab form for accounts and groups, and keeps its tables current by reloading whole
 * lists instead of patching rows. A load creates a command, runs it through QUsersCommon and hands
 * the response to fillGroups or fillUsers. Groups have to be loaded before users, because the user
 * rows take their group names from m_groupMap, which fillGroups rebuilds. Edit and remove start
 * from the table's current row and read the key from its cells, since sorting breaks the link
 * between row number and list position. A changed filter text disables its table until a timer
 * applies the filter.
 */
#include "client/plugins/users/usermanagerview.h"

#include "client/plugins/users/setuserdialog.h"
#include "client/plugins/users/setusergroupdialog.h"
#include "client/plugins/users/userscommon.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "messages/user_messages/usermessages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The icon is a Qt resource path and the name becomes the object name; the parent owns the button.
QPushButton *button(const char *name, const QString &text, const char *icon, QWidget *parent)
{
    auto *b = new QPushButton(QIcon(QLatin1String(icon)), text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Starts with no rows and one column per header. Cells are read-only and one whole row is selected
// at a time, which is what lets the edit and remove slots work from currentRow() alone.
QTableWidget *table(const char *name, const QStringList &headers, QWidget *parent)
{
    auto *t = new QTableWidget(0, headers.size(), parent);
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(headers);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setShowGrid(true);
    t->setGridStyle(Qt::DotLine);
    // Sorting is on from the start, so code that fills rows has to switch it off first; see
    // fillGroups.
    t->setSortingEnabled(true);
    t->setCornerButtonEnabled(false);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    return t;
}

// Filter row, table and button row of one tab.
QWidget *tab(QTableWidget *tableWidget, QLineEdit *filter, const char *findName,
    const QList<QPushButton *> &buttons, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    auto *find = button(findName, QString(), ":/icons/find.png", page);
    find->setFlat(true);
    // The filter, table and buttons were created as children of the view; they move to the page
    // here, so they show, hide and die with their tab.
    filter->setParent(page);
    // A free function has no tr() of its own, so this text is translated in the QWidget context.
    filter->setPlaceholderText(QWidget::tr("Filter ..."));
    top->addWidget(find);
    top->addWidget(filter);
    layout->addLayout(top);
    tableWidget->setParent(page);
    layout->addWidget(tableWidget);
    auto *bottom = new QHBoxLayout;
    for (QPushButton *b : buttons) {
        b->setParent(page);
        bottom->addWidget(b);
    }
    // The expanding spacer takes the spare width and keeps the buttons together at the left.
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(bottom);
    return page;
}

// Fits each column but the last to its contents plus 10 pixels, so a column that needs 80 becomes
// 90. The last one takes whatever width is left.
void sizeColumns(QTableWidget *t)
{
    for (int c = 0; c + 1 < t->columnCount(); ++c) {
        t->resizeColumnToContents(c);
        t->setColumnWidth(c, t->columnWidth(c) + 10);
    }
    t->horizontalHeader()->setStretchLastSection(true);
}

// Tells whether a row stays visible: column 0 or the description has to begin with the filter.
// "ad" keeps "admin" but neither "Admin" nor "head". A missing cell counts as no match, so both
// cells must be set before this is asked about a new row.
bool passes(QTableWidget *t, int row, int descriptionColumn, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QTableWidgetItem *name = t->item(row, 0);
    const QTableWidgetItem *description = t->item(row, descriptionColumn);
    return (name && name->text().startsWith(filter, Qt::CaseSensitive))
        || (description && description->text().startsWith(filter, Qt::CaseSensitive));
}

// Applies the filter to rows already in the table, without asking the server. Repainting is held
// back until every row has been decided.
void filterTable(QTableWidget *t, int descriptionColumn, const QString &filter)
{
    t->setUpdatesEnabled(false);
    for (int row = 0; row < t->rowCount(); ++row)
        t->setRowHidden(row, !passes(t, row, descriptionColumn, filter));
    t->setUpdatesEnabled(true);
    sizeColumns(t);
    // Ends the disabled state that userFilterChanged or groupFilterChanged put the table in.
    t->setEnabled(true);
}

QTableWidgetItem *centred(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

// The part of the name after the first dot is the object path, and the part after the last ".." is
// the owner handed to the group dialog. "A.B..C" gives the path "B..C" and the owner "C"; without
// ".." the owner is empty.
QUserManagerView::QUserManagerView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // The view takes ownership of both settings objects and has no use for them, so a caller must
    // not touch them after this constructor. Null is fine here.
    delete localSettings;
    delete globalSettings;
    buildForm();
    const int split = name.lastIndexOf(QLatin1String(".."));
    m_owner = split >= 0 ? name.mid(split + 2) : QString();
    const QString objectPath = name.section(QLatin1Char('.'), 1);
    IfApp *app = &services.app();
    // Set before the proxy is looked up, because the destructor uses the registry even when no
    // proxy was found.
    m_registry = app->ioManager();
    IfObjectManager *objects = app->objectManager();
    if (objects && !objectPath.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(objectPath);
    // Without a proxy the form stays up with empty tables.
    if (!m_proxy)
        return;
    // Groups come first: addUserRow looks up each group name in the map that this call fills.
    loadGroups();
    loadUsers();
    // With no groups yet the view opens on the groups tab, since addUser refuses to work until one
    // exists.
    m_tabs->setCurrentWidget(m_groupMap.isEmpty() ? m_groupsTab : m_usersTab);
}

QUserManagerView::~QUserManagerView()
{
    // The next account picker asks the server again.
    QUserDomainCache::of(m_registry)->clearUsers();
}

// Gives the display text only; addUserRow keeps the number itself in the cell's user data.
QString QUserManagerView::authTypeText(qint32 authType)
{
    switch (authType) {
    case 0:
        return tr("Password");
    case 1:
        return tr("ActiveDirectory");
    case 2:
        return tr("Any");
    default:
        return QStringLiteral("?");
    }
}

// Creates the widgets, then the timers, then the connections. It has to run before any load,
// because the fill methods use the tables and filter fields without checking them for null.
void QUserManagerView::buildForm()
{
    setObjectName(QStringLiteral("QUserManagerView"));
    resize(782, 556);
    auto *layout = new QHBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabs->setIconSize(QSize(24, 24));
    layout->addWidget(m_tabs);

    m_users = table("userWidget",
        {tr("Name"), tr("Group"), tr("Authorization method"), tr("Description")}, this);
    m_userFilter = new QLineEdit(this);
    m_userFilter->setObjectName(QStringLiteral("userFilterLineEdit"));
    QPushButton *addUser = button("addUserButton", tr("Add User"), ":/icons/add.png", this);
    QPushButton *editUser = button("editUserButton", tr("Edit User"), ":/icons/edit.png", this);
    QPushButton *delUser = button("delUserButton", tr("Remove User"), ":/icons/delete.png", this);
    m_usersTab
        = tab(m_users, m_userFilter, "userFilterPushButton", {addUser, editUser, delUser}, m_tabs);
    m_tabs->addTab(m_usersTab, QIcon(QStringLiteral(":/icons/user.png")), tr("Users"));

    m_groups = table("groupsWidget", {tr("Name"), tr("ActiveDirectory"), tr("Description")}, this);
    m_groups->setIconSize(QSize(20, 20));
    m_groups->setWordWrap(false);
    m_groupFilter = new QLineEdit(this);
    m_groupFilter->setObjectName(QStringLiteral("groupFilterLineEdit"));
    QPushButton *addGroup = button("addGroupButton", tr("Add Group"), ":/icons/add.png", this);
    QPushButton *editGroup = button("editGroupButton", tr("Edit Group"), ":/icons/edit.png", this);
    QPushButton *delGroup
        = button("delGroupButton", tr("Remove Group"), ":/icons/delete.png", this);
    m_groupsTab = tab(
        m_groups, m_groupFilter, "groupFilterPushButton", {addGroup, editGroup, delGroup}, m_tabs);
    m_tabs->addTab(m_groupsTab, QIcon(QStringLiteral(":/icons/user_group.png")), tr("User groups"));

    m_userTimer = new QTimer(this);
    // Single shot, so that a pause in typing filters once rather than every 500 ms.
    m_userTimer->setSingleShot(true);
    m_groupTimer = new QTimer(this);
    m_groupTimer->setSingleShot(true);

    connect(addGroup, &QPushButton::clicked, this, &QUserManagerView::addGroup);
    connect(editGroup, &QPushButton::clicked, this, &QUserManagerView::editGroup);
    connect(delGroup, &QPushButton::clicked, this, &QUserManagerView::delGroup);
    connect(addUser, &QPushButton::clicked, this, &QUserManagerView::addUser);
    connect(editUser, &QPushButton::clicked, this, &QUserManagerView::editUser);
    connect(delUser, &QPushButton::clicked, this, &QUserManagerView::delUser);
    // Qt drops signal arguments that a slot does not take, so the row and column are ignored here
    // and editUser goes by the current row.
    connect(m_users, &QTableWidget::cellDoubleClicked, this, &QUserManagerView::editUser);
    connect(m_groups, &QTableWidget::cellDoubleClicked, this, &QUserManagerView::editGroup);
    connect(m_groups, &QWidget::customContextMenuRequested, this,
        &QUserManagerView::showGroupsContextMenu);
    connect(m_users, &QWidget::customContextMenuRequested, this,
        &QUserManagerView::showUsersContextMenu);
    connect(m_userFilter, &QLineEdit::textChanged, this, &QUserManagerView::userFilterChanged);
    connect(m_groupFilter, &QLineEdit::textChanged, this, &QUserManagerView::groupFilterChanged);
    connect(m_userTimer, &QTimer::timeout, this, &QUserManagerView::filterUsers);
    connect(m_groupTimer, &QTimer::timeout, this, &QUserManagerView::filterGroups);
}

// Reads the table rather than a separate list. Rows hidden by the filter are included, so the set
// passed to the user dialog does not shrink while a filter is active.
QSet<QString> QUserManagerView::userLogins() const
{
    QSet<QString> logins;
    for (int row = 0; row < m_users->rowCount(); ++row)
        if (const QTableWidgetItem *item = m_users->item(row, 0))
            logins.insert(item->text());
    return logins;
}

// Works like userLogins and likewise counts the hidden rows.
QSet<QString> QUserManagerView::groupNames() const
{
    QSet<QString> names;
    for (int row = 0; row < m_groups->rowCount(); ++row)
        if (const QTableWidgetItem *item = m_groups->item(row, 0))
            names.insert(item->text());
    return names;
}

void QUserManagerView::loadGroups()
{
    // When the object is not attached, the rows and the map from the last load stay as they are
    // and no error is shown.
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetGroupList::kId);
    // The response is read only after a successful run; a failure leaves the old table in place.
    if (command
        && QUsersCommon::run(m_proxy.get(), command.get(), this, &m_services.appLog(),
            tr("Unable to get user groups list!")))
        fillGroups(qCmdResponse<QUserGetGroupList>(command.get())->groups);
}

// Needs an up-to-date m_groupMap, so where both lists are reloaded this follows loadGroups. A null
// proxy is turned down by QUsersCommon::run.
void QUserManagerView::loadUsers()
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetUserList::kId);
    if (command
        && QUsersCommon::run(m_proxy.get(), command.get(), this, &m_services.appLog(),
            tr("Unable to get user list!")))
        fillUsers(qCmdResponse<QUserGetUserList>(command.get())->users);
}

// Replaces all rows and rebuilds m_groupMap from the same list, so both describe the same load.
void QUserManagerView::fillGroups(const QList<QUserGroupListItem> &groups)
{
    m_groups->clearContents();
    m_groups->setRowCount(0);
    // The ActiveDirectory column starts hidden and is shown again as soon as one group has
    // domainAuth set.
    m_groups->hideColumn(1);
    m_groupMap.clear();
    // With sorting on, setting a cell could move its row at once, and the next setItem for the
    // same index would land in another group's row.
    m_groups->setSortingEnabled(false);
    m_groups->setUpdatesEnabled(false);
    IconManagerInterface *icons = &m_services.icons();
    const QIcon icon = icons->icon(QStringLiteral("user_group"));
    const QString filter = m_groupFilter->text();
    m_groups->setRowCount(groups.size());
    for (int i = 0; i < groups.size(); ++i) {
        const QUserGroupListItem &group = groups.at(i);
        auto *name = new QTableWidgetItem(icon, group.name);
        // The id travels with the name cell, so editGroup and delGroup find it whatever the sort
        // order.
        name->setData(Qt::UserRole, QVariant::fromValue<qint64>(group.id));
        m_groups->setItem(i, 0, name);
        m_groups->setItem(i, 2, new QTableWidgetItem(group.description));
        m_groups->setItem(
            i, 1, centred(group.domainAuth ? QStringLiteral("X") : QStringLiteral(" ")));
        if (group.domainAuth)
            m_groups->showColumn(1);
        // Comes after the cells are set, because passes() reads columns 0 and 2. A reload thus
        // keeps the current filter.
        m_groups->setRowHidden(i, !passes(m_groups, i, 2, filter));
        m_groupMap.insert(group.id, group.name);
    }
    m_groups->setUpdatesEnabled(true);
    // Turning sorting back on sorts the finished rows in one go.
    m_groups->setSortingEnabled(true);
    sizeColumns(m_groups);
}

// Follows the same order as fillGroups: sorting off, rows made, cells filled, sorting on.
void QUserManagerView::fillUsers(const QList<QUserListItem> &users)
{
    m_users->clearContents();
    m_users->setRowCount(0);
    m_users->setSortingEnabled(false);
    m_users->setUpdatesEnabled(false);
    IconManagerInterface *icons = &m_services.icons();
    // Fetched once per fill and shared by the rows that addUserRow makes.
    m_userIcon = icons->icon(QStringLiteral("user"));
    // The rows must exist before addUserRow runs, since setItem ignores an index outside the
    // table.
    m_users->setRowCount(users.size());
    for (int row = 0; row < users.size(); ++row)
        addUserRow(row, users.at(row));
    m_users->setUpdatesEnabled(true);
    m_users->setSortingEnabled(true);
    sizeColumns(m_users);
}

// Fills one existing row; sorting must be off, or the row could move between two setItem calls.
void QUserManagerView::addUserRow(int row, const QUserListItem &user)
{
    m_users->setItem(row, 0, new QTableWidgetItem(m_userIcon, user.login));
    // The cell shows the description on one line with runs of white space reduced to one blank,
    // and the tooltip keeps the full text. The filter compares with the cell, so "  Night   shift"
    // is found by "Night".
    auto *description = new QTableWidgetItem(user.description.simplified());
    description->setToolTip(user.description);
    m_users->setItem(row, 3, description);
    // A group id that is not in the map gives an empty name, but the id is still kept in the user
    // data.
    QTableWidgetItem *group = centred(m_groupMap.value(user.groupId));
    group->setData(Qt::UserRole, QVariant::fromValue<qint64>(user.groupId));
    m_users->setItem(row, 1, group);
    QTableWidgetItem *method = centred(authTypeText(user.authType));
    method->setData(Qt::UserRole, user.authType);
    m_users->setItem(row, 2, method);
    const QString filter = m_userFilter->text();
    if (!filter.isEmpty())
        m_users->setRowHidden(row, !passes(m_users, row, 3, filter));
}

qint64 QUserManagerView::nextGroupId() const
{
    // QMap keeps its keys sorted, so lastKey() is the largest id. Ids 1, 4 and 7 give 8; gaps are
    // not reused.
    return m_groupMap.isEmpty() ? 1 : m_groupMap.lastKey() + 1;
}

void QUserManagerView::openGroupDialog(qint64 id, bool edit)
{
    QSetUserGroupDialog dialog(m_services, m_proxy.get(), id, groupNames(), m_owner, edit, this);
    QPopupRunner::execDialog(&dialog);
    // Reloads whatever the dialog's outcome was, so a cancelled dialog costs one extra request.
    loadGroups();
}

void QUserManagerView::openUserDialog(const QString &login)
{
    QSetUserDialog dialog(
        m_proxy.get(), m_registry, &m_services.appLog(), login, userLogins(), m_groupMap, this);
    QPopupRunner::execDialog(&dialog);
    // As with groups, the list is fetched again even when nothing was changed.
    loadUsers();
}

void QUserManagerView::addGroup()
{
    openGroupDialog(nextGroupId(), false);
}

void QUserManagerView::editGroup()
{
    const int row = m_groups->currentRow();
    const QTableWidgetItem *item = row >= 0 ? m_groups->item(row, 0) : nullptr;
    // currentRow() is -1 when there is no current row; a missing or empty name also ends the
    // action quietly.
    if (!item || item->text().isEmpty())
        return;
    openGroupDialog(item->data(Qt::UserRole).toLongLong(), true);
}

void QUserManagerView::delGroup()
{
    const int row = m_groups->currentRow();
    const QTableWidgetItem *item = row >= 0 ? m_groups->item(row, 0) : nullptr;
    if (!item || item->text().isEmpty())
        return;
    // Created before the question, so the operator is not asked to confirm something that cannot
    // be sent.
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserDelGroup::kId);
    if (!command)
        return;
    // The id is copied into the request before the modal prompt, so the cell is not needed once
    // the prompt returns.
    qCmdRequest<QUserDelGroup>(command.get())->id = item->data(Qt::UserRole).toLongLong();
    if (QPrompt::question(this, tr("Remove group"),
            tr("This will remove group `%1` and ALL USERS which belong to this group. Are you "
               "sure ?")
                .arg(item->text()))
        != QMessageBox::Yes)
        return;
    if (!QUsersCommon::run(m_proxy.get(), command.get(), this, &m_services.appLog(),
            tr("Unable to remove group!")))
        return;
    // Removing a group takes its users with it, so both tables are reloaded, groups first for the
    // name lookup.
    loadGroups();
    loadUsers();
}

void QUserManagerView::addUser()
{
    if (m_groupMap.isEmpty()) {
        QPrompt::information(this, tr("Add user"), tr("You have to add a user group first !"));
        return;
    }
    // An empty login stands where editUser passes the login of the row.
    openUserDialog(QString());
}

void QUserManagerView::editUser()
{
    const int row = m_users->currentRow();
    const QTableWidgetItem *item = row >= 0 ? m_users->item(row, 0) : nullptr;
    if (!item)
        return;
    openUserDialog(item->text());
}

void QUserManagerView::delUser()
{
    const int row = m_users->currentRow();
    const QTableWidgetItem *item = row >= 0 ? m_users->item(row, 0) : nullptr;
    if (!item)
        return;
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserDelUser::kId);
    if (!command)
        return;
    // A copy, so that neither the prompt nor the request depends on the table item any longer.
    const QString login = item->text();
    if (QPrompt::question(
            this, tr("Remove user"), tr("Are sure you want to remove user: %1?").arg(login))
        != QMessageBox::Yes)
        return;
    qCmdRequest<QUserDelUser>(command.get())->login = login;
    if (QUsersCommon::run(
            m_proxy.get(), command.get(), this, &m_services.appLog(), tr("Unable to remove user!")))
        loadUsers();
}

// Edit and remove are offered only over a row, while adding is possible on empty space too. The
// chosen action works on the current row, not on the point.
void QUserManagerView::showGroupsContextMenu(const QPoint &point)
{
    QMenu menu(this);
    if (m_groups->itemAt(point)) {
        menu.addAction(tr("Edit Group"), this, &QUserManagerView::editGroup);
        menu.addAction(tr("Remove Group"), this, &QUserManagerView::delGroup);
        menu.addSeparator();
    }
    menu.addAction(tr("New Group"), this, &QUserManagerView::addGroup);
    // For a table, the point of the context menu signal is in viewport coordinates; mapping from
    // the table itself would shift the menu by the header.
    QPopupRunner::execMenu(&menu, m_groups->viewport()->mapToGlobal(point));
}

void QUserManagerView::showUsersContextMenu(const QPoint &point)
{
    QMenu menu(this);
    if (m_users->itemAt(point)) {
        menu.addAction(tr("Edit User"), this, &QUserManagerView::editUser);
        menu.addAction(tr("Remove User"), this, &QUserManagerView::delUser);
        menu.addSeparator();
    }
    menu.addAction(tr("New User"), this, &QUserManagerView::addUser);
    QPopupRunner::execMenu(&menu, m_users->viewport()->mapToGlobal(point));
}

// Each change restarts the 500 ms: edits at 0 and 300 ms lead to one filter run at 800 ms. The
// table is disabled until then, so no row is picked from an outdated selection of rows.
void QUserManagerView::userFilterChanged()
{
    m_userTimer->start(500);
    m_users->setEnabled(false);
}

void QUserManagerView::groupFilterChanged()
{
    m_groupTimer->start(500);
    m_groups->setEnabled(false);
}

// The 3 is the description column of the users table; the groups table has it at 2.
void QUserManagerView::filterUsers()
{
    filterTable(m_users, 3, m_userFilter->text());
}

void QUserManagerView::filterGroups()
{
    filterTable(m_groups, 2, m_groupFilter->text());
}
