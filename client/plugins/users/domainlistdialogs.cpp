/*
 * Lets the user pick one domain user or group from a filtered list by double click. A shared base
 * builds the form and wires the buttons, the filter delay and the double click; the two derived
 * dialogs fetch, show and return their own kind of record. Fetched lists go into a cache reached
 * through the registry, so a dialog opened later can fill its tree without a request. The pick is
 * left in m_selected before accept().
 */
#include "client/plugins/users/domainlistdialogs.h"

#include "client/plugins/users/userscommon.h"
#include "client/shell/prompt.h"
#include "core/ifobjectproxy.h"
#include "messages/user_messages/usermessages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The form both pickers share; returns the tree.
QTreeWidget *buildForm(QDialog *dialog, const QStringList &headers, const char *treeName,
    QLineEdit **filter, QPushButton **reload, QPushButton **find)
{
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    *find = new QPushButton(dialog);
    (*find)->setObjectName(QStringLiteral("filterPushButton"));
    (*find)->setFlat(true);
    (*find)->setIcon(QIcon(QStringLiteral(":/icons/find.png")));
    *filter = new QLineEdit(dialog);
    (*filter)->setObjectName(QStringLiteral("filterLineEdit"));
    (*filter)->setPlaceholderText(QDialog::tr("Filter ..."));
    row->addWidget(*find);
    row->addWidget(*filter);
    layout->addLayout(row);
    auto *tree = new QTreeWidget(dialog);
    tree->setObjectName(QLatin1String(treeName));
    // Column 0 has no heading and holds the mark from markPresent(), so the given headers start at
    // column 1: four headers make five columns.
    tree->setColumnCount(headers.size() + 1);
    tree->setHeaderLabels(QStringList(QString()) + headers);
    tree->setAlternatingRowColors(true);
    tree->setIndentation(0);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setItemsExpandable(false);
    tree->setExpandsOnDoubleClick(false);
    tree->setSortingEnabled(true);
    tree->header()->setMinimumSectionSize(10);
    tree->header()->setProperty("showSortIndicator", true);
    layout->addWidget(tree);
    auto *bottom = new QHBoxLayout;
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    *reload = new QPushButton(
        QIcon(QStringLiteral(":/icons/browser_refresh.png")), QDialog::tr("Reload"), dialog);
    (*reload)->setObjectName(QStringLiteral("reloadPushButton"));
    bottom->addWidget(*reload);
    layout->addLayout(bottom);
    return tree;
}

// Ends a fill that began with sorting off: switching it on sorts all rows in one go. Widths come
// last, as they depend on the texts. The last column is left out, so with five columns 0 to 3 are
// fitted.
void finishFill(QTreeWidget *tree)
{
    tree->setSortingEnabled(true);
    for (int c = 0; c + 1 < tree->columnCount(); ++c) {
        tree->resizeColumnToContents(c);
        if (c > 0)
            tree->setColumnWidth(c, tree->columnWidth(c) + 10);
    }
}

// Replaces the rows until the delayed refill. The note is disabled, so a double click on it is not
// taken as a choice.
void showSearching(QTreeWidget *tree)
{
    tree->clear();
    auto *item = new QTreeWidgetItem(tree);
    item->setText(0, QDialog::tr("Searching ..."));
    item->setTextAlignment(0, Qt::AlignCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    item->setFirstColumnSpanned(true);
}

// Ticks a row already in the caller's set and disables it, so that it cannot be unticked or
// chosen. The blank text gives column 0 a value to sort by, which brings these rows together.
void markPresent(QTreeWidgetItem *item, bool present)
{
    if (!present)
        return;
    item->setText(0, QStringLiteral(" "));
    item->setCheckState(0, Qt::Checked);
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

// Whether a word of the text (its start, or after a blank) starts with the
// filter.
bool wordStarts(const QString &text, const QString &filter)
{
    // Only the text is lowered here, so the filter must arrive in lower case. For "John Smith",
    // "smi" matches and "mit" does not.
    const QString lower = text.toLower();
    return lower.startsWith(filter) || lower.contains(QLatin1Char(' ') + filter);
}

} // namespace

// Builds the common form but does not fill it: the derived constructors do that as their last
// step, when the tree, filter and timer exist.
QDomainListDialog::QDomainListDialog(const QSet<QString> &present, IfObjectProxy *proxy,
    IfIoManager *registry, AppLogInterface *log, QWidget *parent, const QStringList &headers,
    const char *treeName)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_registry(registry)
    , m_log(log)
    , m_present(present)
{
    QPushButton *find = nullptr;
    m_tree = buildForm(this, headers, treeName, &m_filter, &m_reload, &find);
    m_italic = font();
    m_italic.setItalic(true);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(find, &QPushButton::clicked, this, [this] { refill(); });
    // Reload starts a query with forceReload set, while the find button above does at once what
    // the timer does after its delay.
    connect(m_reload, &QPushButton::clicked, this, [this] { query(true); });
    connect(m_filter, &QLineEdit::textChanged, this, &QDomainListDialog::filterChanged);
    connect(m_timer, &QTimer::timeout, this, [this] { refill(); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { choose(item); });
}

QDomainListDialog::~QDomainListDialog() = default;

// Each change restarts the single-shot timer: with keys at 0 and 300 ms the refill comes once, at
// 800 ms. The old rows go at once, so none that misses the new filter can be chosen meanwhile.
void QDomainListDialog::filterChanged()
{
    m_timer->start(500);
    showSearching(m_tree);
}

// The column order given here must match the fixed column numbers in filterUsers() and
// userSelected(). A filled cache is shown as it is; an empty one leads to a query, which fills the
// tree itself.
QDomainUserListDialog::QDomainUserListDialog(const QSet<QString> &present, IfObjectProxy *proxy,
    IfIoManager *registry, AppLogInterface *log, QWidget *parent)
    : QDomainListDialog(present, proxy, registry, log, parent,
        {tr("Login"), tr("Full name"), tr("Domain"), tr("Description")}, "userTreeWidget")
{
    setObjectName(QStringLiteral("QDomainUserListDialog"));
    resize(699, 647);
    setWindowIcon(QIcon(QStringLiteral(":/icons/user.png")));
    setWindowTitle(tr("Double click on selected user ..."));
    if (QUserDomainCache::of(m_registry)->users().isEmpty())
        query(false);
    else
        filterUsers();
}

QDomainUserListDialog::~QDomainUserListDialog() = default;

// Empties the cache first, so old users do not remain when no command can be created. The response
// list is taken over even when a message came with it, and the tree is refilled in either case.
void QDomainUserListDialog::query(bool forceReload)
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetDomainUserList::kId);
    QList<QDomainUserInfo> &cache = QUserDomainCache::of(m_registry)->users();
    cache.clear();
    if (command) {
        qCmdRequest<QUserGetDomainUserList>(command.get())->forceReload = forceReload;
        QUsersCommon::run(
            m_proxy.get(), command.get(), this, m_log, QStringLiteral("DEFAULT_MESSAGE"));
        const QUserGetDomainUserListRes *res = qCmdResponse<QUserGetDomainUserList>(command.get());
        cache = res->userList;
        if (!res->resultMessage.isEmpty())
            QPrompt::message(QMessageBox::Warning, this, tr("ActiveDirectory user list"),
                res->resultMessage, QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    }
    filterUsers();
}

// Rebuilds the rows from the cache. Stopping the timer drops a delayed refill that this call has
// made needless.
void QDomainUserListDialog::filterUsers()
{
    m_timer->stop();
    // With sorting on, rows could move while their texts are still being set.
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    const QString filter = m_filter->text().toLower().trimmed();
    for (const QDomainUserInfo &user : QUserDomainCache::of(m_registry)->users()) {
        // One match is enough: for login "jsmith" and name "John Smith", "js" matches by login and
        // "smi" by name. A blank filter keeps all rows.
        if (!filter.isEmpty() && !user.login.toLower().startsWith(filter)
            && !wordStarts(user.fullName, filter))
            continue;
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(1, user.login);
        // The sid has no column; it travels with the login cell for userSelected() to read.
        item->setData(1, Qt::UserRole, user.sid);
        item->setText(2, user.fullName);
        item->setText(3, user.domain);
        item->setText(4, user.description);
        item->setFont(4, m_italic);
        markPresent(item, m_present.contains(user.login));
    }
    finishFill(m_tree);
}

// Rebuilds the record from the row's own cells, so neither the sort order nor the cache matters.
// The search note and rows already present are disabled and end here.
void QDomainUserListDialog::userSelected(QTreeWidgetItem *item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    m_selected = QDomainUserInfo();
    m_selected.login = item->text(1);
    m_selected.domain = item->text(3);
    m_selected.sid = item->data(1, Qt::UserRole).toString();
    m_selected.fullName = item->text(2);
    m_selected.description = item->text(4);
    if (!m_selected.login.isEmpty())
        accept();
}

QDomainGroupListDialog::QDomainGroupListDialog(const QSet<QString> &present, IfObjectProxy *proxy,
    IfIoManager *registry, AppLogInterface *log, QWidget *parent)
    : QDomainListDialog(present, proxy, registry, log, parent,
        {tr("Name"), tr("Domain"), tr("Description")}, "groupTreeWidget")
{
    setObjectName(QStringLiteral("QDomainGroupListDialog"));
    resize(787, 692);
    setWindowTitle(tr("Double click on selected group ..."));
    if (QUserDomainCache::of(m_registry)->groups().isEmpty())
        query(false);
    else
        filterGroups();
}

QDomainGroupListDialog::~QDomainGroupListDialog() = default;

// Follows the same steps as the user query on the cache's group list, leaving the cached users
// untouched.
void QDomainGroupListDialog::query(bool forceReload)
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetDomainGroupList::kId);
    QList<QDomainGroupInfo> &cache = QUserDomainCache::of(m_registry)->groups();
    cache.clear();
    if (command) {
        qCmdRequest<QUserGetDomainGroupList>(command.get())->forceReload = forceReload;
        QUsersCommon::run(
            m_proxy.get(), command.get(), this, m_log, QStringLiteral("DEFAULT_MESSAGE"));
        const QUserGetDomainGroupListRes *res
            = qCmdResponse<QUserGetDomainGroupList>(command.get());
        cache = res->groupList;
        if (!res->resultMessage.isEmpty())
            QPrompt::message(QMessageBox::Warning, this, tr("ActiveDirectory group list"),
                res->resultMessage, QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    }
    filterGroups();
}

void QDomainGroupListDialog::filterGroups()
{
    m_timer->stop();
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    const QString filter = m_filter->text().toLower().trimmed();
    for (const QDomainGroupInfo &group : QUserDomainCache::of(m_registry)->groups()) {
        // A group has one name to test: "adm" finds "Domain Admins", "min" does not.
        if (!filter.isEmpty() && !wordStarts(group.name, filter))
            continue;
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(1, group.name);
        item->setData(1, Qt::UserRole, group.sid);
        item->setText(2, group.domain);
        item->setText(3, group.description);
        item->setFont(3, m_italic);
        markPresent(item, m_present.contains(group.name));
    }
    finishFill(m_tree);
}

// Reads the columns that filterGroups() wrote, so both must change together. A row with an empty
// name leaves the dialog open.
void QDomainGroupListDialog::groupSelected(QTreeWidgetItem *item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    m_selected = QDomainGroupInfo();
    m_selected.name = item->text(1);
    m_selected.domain = item->text(2);
    m_selected.sid = item->data(1, Qt::UserRole).toString();
    m_selected.description = item->text(3);
    if (!m_selected.name.isEmpty())
        accept();
}
