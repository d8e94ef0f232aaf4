#include "server/accounts/domainaccounts.h"

#include "core/ifapplog.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "server/accounts/wmicreader.h"

QDomainAccounts::QDomainAccounts(IfAppLog *log, std::unique_ptr<QWmicReader> reader)
    : m_log(log)
    , m_reader(reader ? std::move(reader) : std::make_unique<QWmicReader>())
{ }

QDomainAccounts::~QDomainAccounts() = default;

void QDomainAccounts::onGetGroupList(int, IfUserGetDomainGroupList *command)
{
    QUserGetDomainGroupListRes *response = qCmdResponse<QUserGetDomainGroupList>(command);
    if (m_groups.isEmpty() || qCmdRequest<QUserGetDomainGroupList>(command)->forceReload) {
        m_groups.clear();
        m_reader->readGroups();
        for (const QWmicGroup &group : m_reader->groups())
            m_groups.append({group.name, group.domain, group.sid, group.description, QString()});
        if (!m_reader->error().isEmpty()) {
            logError(QStringLiteral("Can't read ActiveDirectory group list"));
            response->resultMessage = m_reader->error();
        }
    }
    response->groupList = m_groups;
    command->setResult(true);
}

void QDomainAccounts::onGetUserList(int, IfUserGetDomainUserList *command)
{
    QUserGetDomainUserListRes *response = qCmdResponse<QUserGetDomainUserList>(command);
    if (m_users.isEmpty() || qCmdRequest<QUserGetDomainUserList>(command)->forceReload) {
        m_users.clear();
        m_reader->readUsers();
        for (const QWmicUser &user : m_reader->users())
            m_users.append(
                {user.name, user.domain, user.sid, user.fullName, user.description, QString()});
        if (!m_reader->error().isEmpty()) {
            logError(QStringLiteral("Can't read ActiveDirectory user list"));
            response->resultMessage = m_reader->error();
        }
    }
    response->userList = m_users;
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
