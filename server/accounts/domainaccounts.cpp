/*
 * Queues each directory account request on a one-thread pool and answers it there from a cached
 * list, refilled through the reader when needed. The group and user paths mirror each other and
 * share the reader, the mutex and the log helper. The reader keeps only its latest error and
 * output, so a job uses them before the next read replaces them.
 */
#include "server/accounts/domainaccounts.h"

#include "core/ifapplog.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "server/accounts/wmicreader.h"

QDomainAccounts::QDomainAccounts(IfAppLog *log, std::unique_ptr<QWmicReader> reader)
    : m_log(log)
    , m_reader(reader ? std::move(reader) : std::make_unique<QWmicReader>())
{
    // With one thread, two requests can't run the reader at once and mix up its error and output.
    m_worker.setMaxThreadCount(1);
    // The thread stays between requests only briefly.
    m_worker.setExpiryTimeout(30000);
}

QDomainAccounts::~QDomainAccounts()
{
    // Queued jobs capture this, so the members have to outlive them.
    m_worker.waitForDone();
}

void QDomainAccounts::onGetGroupList(int, IfUserGetDomainGroupList *command)
{
    if (!command)
        return;
    // Holds the command until the worker has answered it; the job's release() is the counterpart.
    command->addRef();
    m_worker.start(QRunnable::create([this, command] {
        answerGroups(command);
        command->release();
    }));
}

void QDomainAccounts::onGetUserList(int, IfUserGetDomainUserList *command)
{
    if (!command)
        return;
    command->addRef();
    m_worker.start(QRunnable::create([this, command] {
        answerUsers(command);
        command->release();
    }));
}

void QDomainAccounts::answerGroups(IfUserGetDomainGroupList *command)
{
    QUserGetDomainGroupListRes *response = qCmdResponse<QUserGetDomainGroupList>(command);
    const bool reload = qCmdRequest<QUserGetDomainGroupList>(command)->forceReload;
    QMutexLocker locker(&m_lock);
    if (!m_groupsValid || reload) {
        m_groups.clear();
        m_reader->readGroups();
        for (const QWmicGroup &group : m_reader->groups())
            m_groups.append({group.name, group.domain, group.sid, group.description, QString()});
        // After a failed read the flag stays false, so the next request reads again even without a
        // reload, while this one still gets the entries that were read.
        m_groupsValid = m_reader->error().isEmpty();
        if (!m_groupsValid) {
            logError(QStringLiteral("Can't read ActiveDirectory group list"));
            response->resultMessage = m_reader->error();
        }
    }
    response->groupList = m_groups;
    locker.unlock();
    command->setResult(true);
}

void QDomainAccounts::answerUsers(IfUserGetDomainUserList *command)
{
    QUserGetDomainUserListRes *response = qCmdResponse<QUserGetDomainUserList>(command);
    const bool reload = qCmdRequest<QUserGetDomainUserList>(command)->forceReload;
    QMutexLocker locker(&m_lock);
    if (!m_usersValid || reload) {
        m_users.clear();
        m_reader->readUsers();
        for (const QWmicUser &user : m_reader->users())
            m_users.append(
                {user.name, user.domain, user.sid, user.fullName, user.description, QString()});
        m_usersValid = m_reader->error().isEmpty();
        if (!m_usersValid) {
            logError(QStringLiteral("Can't read ActiveDirectory user list"));
            response->resultMessage = m_reader->error();
        }
    }
    response->userList = m_users;
    // Unlocked first, so that nothing setResult() sets off runs with the mutex held.
    locker.unlock();
    command->setResult(true);
}

void QDomainAccounts::logError(const QString &what)
{
    if (!m_log)
        return;
    const QString core = QStringLiteral("Core");
    m_log->log(what, QStringLiteral("ActiveDirectory"), core);
    m_log->log(m_reader->error(), QString(), core);
    m_log->log(m_reader->output(), QString(), core);
}
