/*
 * Creates and runs user commands, and keeps the directory lists in caches found by registry. A
 * connection change only sets an atomic mark; the lists themselves are emptied in sync, which
 * users() and groups() call first.
 */
#include "client/plugins/users/userscommon.h"

#include "client/widgets/cmddialog.h"
#include "core/corecallback.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"

#include <QCryptographicHash>
#include <QHash>

namespace QUsersCommon {

// Null covers a missing registry, a failed creation and an object without the IfCmd interface, so
// callers need one check.
QIfHolder<IfCmd> create(IfIoManager *registry, const QIfId &id)
{
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(id, created.slot()) || !created)
        return {};
    return created.query<IfCmd>();
}

bool run(IfObjectProxy *proxy, IfCmd *command, QWidget *parent, AppLogInterface *log,
    const QString &message)
{
    if (!proxy || !command)
        return false;
    // The request goes out first; runCommand then handles the wait.
    proxy->request(command);
    return QCmdDialog::runCommand(command, parent, log, message);
}

// An empty password also yields 32 digits, so test for emptiness before hashing.
QString passwordDigest(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace QUsersCommon

namespace {

// The pointers are not owned; each cache takes its own entry out when destroyed.
QHash<IfIoManager *, QUserDomainCache *> &registered()
{
    static QHash<IfIoManager *, QUserDomainCache *> caches;
    return caches;
}

} // namespace

QUserDomainCache::QUserDomainCache() = default;

QUserDomainCache::~QUserDomainCache()
{
    // Drops the notification before the members it writes to go away.
    m_callbacks.reset();
    registerFor(nullptr);
}

QUserDomainCache *QUserDomainCache::of(IfIoManager *registry)
{
    if (QUserDomainCache *cache = registered().value(registry))
        return cache;
    static QUserDomainCache shared;
    return &shared;
}

void QUserDomainCache::registerFor(IfIoManager *registry)
{
    // Another cache may have taken over this registry since; its entry must stay.
    if (m_registry && registered().value(m_registry) == this)
        registered().remove(m_registry);
    m_registry = registry;
    if (registry)
        registered().insert(registry, this);
}

void QUserDomainCache::watch(IfObjectProxy *proxy)
{
    m_callbacks.reset();
    m_proxy = QIfHolder<IfObjectProxy>(proxy);
    if (!proxy)
        return;
    m_callbacks = std::make_unique<QCoreCallback>();
    m_callbacks->connect(proxy->connectionNotify(), this, &QUserDomainCache::connectionChanged);
}

void QUserDomainCache::connectionChanged(IfUnknownObject *, int)
{
    // Any thread: the lists are emptied by the next GUI-thread access.
    m_lost.store(true, std::memory_order_release);
}

void QUserDomainCache::sync()
{
    // Reading and resetting in one step keeps a mark that arrives during clear() for the next
    // access.
    if (m_lost.exchange(false, std::memory_order_acq_rel))
        clear();
}

// Returns the live list, which a later access may empty.
QList<QDomainUserInfo> &QUserDomainCache::users()
{
    sync();
    return m_users;
}

QList<QDomainGroupInfo> &QUserDomainCache::groups()
{
    sync();
    return m_groups;
}

void QUserDomainCache::clear()
{
    m_users.clear();
    m_groups.clear();
}
