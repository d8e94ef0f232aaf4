// The command handlers of "object.users.manager" (database thread).

#include "server/userdb/userdatabase.h"

#include "server/userdb/userblob.h"

#include "server/users/passwordhash.h"
#include "server/users/usercache.h"
#include "server/users/userdevicelist.h"
#include "server/users/userex.h"

#include "messages/user_messages/usermessages.h"

#include "core/coreresult.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifuserex.h"
#include "core/logtext.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

namespace {

// The recorder account without what differs from call to call.
QUserLoginData comparable(QUserLoginData data)
{
    data.dvrLogin.clear();
    data.dvrPassword.clear();
    data.user.login.clear();
    data.user.passwordMd5.clear();
    data.user.description.clear();
    return data;
}

// Tells whether two recorder accounts grant the same thing: user and group are compared after the
// login, digest and description, which are new for each call, have been blanked.
bool sameAccount(const QUserLoginData &a, const QUserLoginData &b)
{
    const QUserLoginData x = comparable(a);
    const QUserLoginData y = comparable(b);
    return qIoEqual(x.user, y.user) && qIoEqual(x.group, y.group);
}

} // namespace

// Lists the table's rows, not the cache, so a user whom the cache left out because its group is
// missing still appears. Rows of every version are listed, although onGetUser finds only those of
// version 2. The order is whatever the database returns.
void QUserDatabase::onGetUserList(int, IfUserGetUserList *command)
{
    QSqlQuery query(*m_manager->database());
    if (!query.exec(QStringLiteral(
            "SELECT login, description, groupId, authType, domain FROM netUsersList;"))) {
        logSqlError(query);
        command->setResult(false);
        return;
    }
    QUserGetUserListRes *response = qCmdResponse<QUserGetUserList>(command);
    while (query.next()) {
        QUserListItem item;
        // The value indexes follow the column order of the SELECT above; a column added there in
        // the middle shifts them all.
        item.login = query.value(0).toString();
        item.description = query.value(1).toString();
        item.groupId = query.value(2).toLongLong();
        item.authType = query.value(3).toInt();
        item.domain = query.value(4).toString();
        response->users.append(item);
    }
    command->setResult(true);
}

// Reads the full record from the row's blob. The statement names version 2 literally while
// onSetUser writes QUserBlob::kVersion, so a change of that constant has to be followed here or
// newly stored users are no longer found.
void QUserDatabase::onGetUser(int, IfUserGetUser *command)
{
    QSqlQuery query(*m_manager->database());
    if (!prepare(query,
            QStringLiteral(
                "SELECT data FROM netUsersList WHERE login = :login AND version = 2;"))) {
        command->setResult(false);
        return;
    }
    query.bindValue(QStringLiteral(":login"), qCmdRequest<QUserGetUser>(command)->login);
    QUserInfo user;
    // A failed query, an unknown login and a blob that does not decode all give the same plain
    // failure; the caller cannot tell them apart.
    if (!exec(query) || !query.next() || !QUserBlob::decode(query.value(0).toByteArray(), &user)) {
        command->setResult(false);
        return;
    }
    // The stored digest stays on the server; a set with an empty digest
    // keeps it.
    user.passwordMd5.clear();
    qCmdResponse<QUserGetUser>(command)->user = user;
    command->setResult(true);
}

// Stores a user in three stages: read the existing row, settle which password form to keep, then
// update or insert. The cache is changed last, so a failure at any stage leaves it as it was.
void QUserDatabase::onSetUser(int, IfUserSetUser *command)
{
    // A copy, because the password field is replaced below before the record is encoded.
    QUserInfo user = qCmdRequest<QUserSetUser>(command)->user;
    if (user.login.isEmpty()) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // Comes before the database is touched, so it also runs for a change that fails or is refused
    // further down.
    notifyChange(command);
    QSqlDatabase &db = *m_manager->database();
    // The row decides between update and insert: a row the cache left out
    // (its group missing) is still updated.
    QSqlQuery existing(db);
    bool exists = false;
    QUserInfo stored;
    // No version condition here, unlike in onGetUser: a row of another version must also count as
    // existing, or the INSERT would be tried for a login that is already there.
    if (prepare(existing, QStringLiteral("SELECT data FROM netUsersList WHERE login = :login;"))) {
        existing.bindValue(QStringLiteral(":login"), user.login);
        if (!exec(existing)) {
            command->setResult(false);
            return;
        }
        if (existing.next()) {
            exists = true;
            QUserBlob::decode(existing.value(0).toByteArray(), &stored);
        }
    } else {
        command->setResult(false);
        return;
    }
    // The console sends back the empty digest it read: the stored one stays.
    if (exists && user.passwordMd5.isEmpty()
        && (user.authType == QUserAuthType::Password || user.authType == QUserAuthType::Both)) {
        // The stored value may be salted already or still a bare digest; it is carried over
        // untouched. It must not pass through fromDigest, which expects a plain MD5 digest, and
        // the else-if below ensures that. For an authentication type other than Password or Both,
        // an empty digest takes neither branch, and the update writes it as empty.
        user.passwordMd5 = stored.passwordMd5;
    } else if (!user.passwordMd5.isEmpty()) {
        // A new password comes as its MD5 digest: stored salted and slow.
        const QString salted = QPasswordHash::fromDigest(user.passwordMd5);
        // An empty result means that the digest was refused, for example one with 31 digits or
        // with upper-case letters. Nothing has been written at this point.
        if (salted.isEmpty()) {
            log(QStringLiteral("User %1 not stored: the password is not an MD5 digest of 32 "
                               "lower-case hexadecimal digits")
                    .arg(qLogText(user.login)));
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        user.passwordMd5 = salted;
    }

    QSqlQuery query(db);
    // Both statements use the same seven named placeholders, so the one set of bindings below
    // serves either, whatever the order in which they appear. A new column has to be added to
    // both.
    const QString statement = exists
        ? QStringLiteral("UPDATE netUsersList SET description = :description, version = :version, "
                         "groupId = :groupId, data = :data, authType = :authType, domain = :domain "
                         "WHERE login = :login;")
        : QStringLiteral("INSERT INTO netUsersList(login, description, version, groupId, data, "
                         "authType, domain) VALUES(:login, :description, :version, :groupId, "
                         ":data, :authType, :domain);");
    if (!prepare(query, statement)) {
        command->setResult(false);
        return;
    }
    query.bindValue(QStringLiteral(":login"), user.login);
    query.bindValue(QStringLiteral(":description"), user.description);
    query.bindValue(QStringLiteral(":version"), QUserBlob::kVersion);
    query.bindValue(QStringLiteral(":groupId"), user.groupId);
    // The blob is encoded only now, after the password field was settled, so it carries the salted
    // form. Description, group, authentication type and domain are also kept as columns of their
    // own, which lets onGetUserList answer without decoding blobs.
    query.bindValue(QStringLiteral(":data"), QUserBlob::encode(user));
    query.bindValue(QStringLiteral(":authType"), user.authType);
    query.bindValue(QStringLiteral(":domain"), user.domain);
    if (!exec(query)) {
        command->setResult(false);
        return;
    }
    // Only after the row is written, and with the same record, so the cache does not hold a change
    // that the table refused.
    m_cache->setUser(user);
    command->setResult(true);
}

// Deletes the row first and the cached user second. A login without a row is no error: the DELETE
// then matches nothing, succeeds, and the command reports success.
void QUserDatabase::onDelUser(int, IfUserDelUser *command)
{
    notifyChange(command);
    const QString login = qCmdRequest<QUserDelUser>(command)->login;
    QSqlQuery query(*m_manager->database());
    if (!prepare(query, QStringLiteral("DELETE FROM netUsersList WHERE login = :login;"))) {
        command->setResult(false);
        return;
    }
    query.bindValue(QStringLiteral(":login"), login);
    if (!exec(query)) {
        command->setResult(false);
        return;
    }
    m_cache->removeUser(login);
    command->setResult(true);
}

// The group counterpart of onGetUserList: read from the table, in no set order and without a
// version condition.
void QUserDatabase::onGetGroupList(int, IfUserGetGroupList *command)
{
    QSqlQuery query(*m_manager->database());
    if (!query.exec(QStringLiteral(
            "SELECT id, name, description, domainAuth, domain FROM netUsersGroups;"))) {
        logSqlError(query);
        command->setResult(false);
        return;
    }
    QUserGetGroupListRes *response = qCmdResponse<QUserGetGroupList>(command);
    while (query.next()) {
        QUserGroupListItem item;
        item.id = query.value(0).toLongLong();
        item.name = query.value(1).toString();
        item.description = query.value(2).toString();
        item.domainAuth = query.value(3).toInt() != 0;
        item.domain = query.value(4).toString();
        response->groups.append(item);
    }
    command->setResult(true);
}

// Works like onGetUser, with the same literal version 2 that has to agree with what onSetGroup
// writes. The group record holds no password, so it goes out as decoded.
void QUserDatabase::onGetGroup(int, IfUserGetGroup *command)
{
    QSqlQuery query(*m_manager->database());
    if (!prepare(query,
            QStringLiteral("SELECT data FROM netUsersGroups WHERE id = :id AND version = 2;"))) {
        command->setResult(false);
        return;
    }
    query.bindValue(QStringLiteral(":id"), qCmdRequest<QUserGetGroup>(command)->id);
    QUserGroupInfo group;
    if (!exec(query) || !query.next() || !QUserBlob::decode(query.value(0).toByteArray(), &group)) {
        command->setResult(false);
        return;
    }
    qCmdResponse<QUserGetGroup>(command)->group = group;
    command->setResult(true);
}

void QUserDatabase::onSetGroup(int, IfUserSetGroup *command)
{
    const QUserGroupInfo group = qCmdRequest<QUserSetGroup>(command)->group;
    // The caller chooses the id; none is generated here. Zero and negative ids are refused before
    // anything is announced or written.
    if (group.name.isEmpty() || group.id <= 0) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    notifyChange(command);
    // As for users, the row decides between update and insert.
    const bool exists = rowExists(QStringLiteral("SELECT id FROM netUsersGroups WHERE id = :id;"),
        QStringLiteral(":id"), group.id);
    QSqlQuery query(*m_manager->database());
    // As in onSetUser, both statements share one set of seven named placeholders.
    const QString statement = exists
        ? QStringLiteral(
            "UPDATE netUsersGroups SET name = :name, version = :version, data = :data, "
            "description = :description, domainAuth = :domainAuth, domain = :domain "
            "WHERE id = :id;")
        : QStringLiteral("INSERT INTO netUsersGroups(id, name, version, data, description, "
                         "domainAuth, domain) VALUES(:id, :name, :version, :data, :description, "
                         ":domainAuth, :domain);");
    if (!prepare(query, statement)) {
        command->setResult(false);
        return;
    }
    query.bindValue(QStringLiteral(":id"), group.id);
    query.bindValue(QStringLiteral(":name"), group.name);
    query.bindValue(QStringLiteral(":version"), QUserBlob::kVersion);
    query.bindValue(QStringLiteral(":data"), QUserBlob::encode(group));
    query.bindValue(QStringLiteral(":description"), group.description);
    // An INT column on every back end: 1 or 0.
    query.bindValue(QStringLiteral(":domainAuth"), group.domainAuth ? 1 : 0);
    query.bindValue(QStringLiteral(":domain"), group.domain);
    if (!exec(query)) {
        command->setResult(false);
        return;
    }
    // Follows the successful write, so a failed statement leaves the cached group as it was.
    m_cache->setGroup(group);
    command->setResult(true);
}

// Removes a group and every user row that refers to it, then drops the group from the cache. The
// cache step waits until the database work has succeeded.
void QUserDatabase::onDelGroup(int, IfUserDelGroup *command)
{
    notifyChange(command);
    const qint64 id = qCmdRequest<QUserDelGroup>(command)->id;
    QSqlDatabase &db = *m_manager->database();
    // The group and its users go together or not at all.
    const bool transaction = db.transaction();
    bool ok = true;
    for (const QString &statement : {QStringLiteral("DELETE FROM netUsersGroups WHERE id = :id;"),
             QStringLiteral("DELETE FROM netUsersList WHERE groupId = :id;")}) {
        QSqlQuery query(db);
        ok = prepare(query, statement);
        if (ok) {
            query.bindValue(QStringLiteral(":id"), id);
            ok = exec(query);
        }
        // If the second DELETE fails, the first has already run; leaving the loop with ok false
        // leads to the rollback below, which brings the group's row back.
        if (!ok)
            break;
    }
    if (transaction) {
        // A failing commit turns ok false and so falls into the rollback of the next check.
        // Neither call is made when no transaction was opened.
        if (ok)
            ok = db.commit();
        if (!ok)
            db.rollback();
    }
    if (!ok) {
        command->setResult(false);
        return;
    }
    m_cache->removeGroup(id);
    command->setResult(true);
}

// Answers with two parallel lists, where names[i] belongs to ids[i]. Hash keys come in arbitrary
// order, so the ids are sorted first: {"b": "Yard", "a": "Door"} gives ids a, b and names Door,
// Yard.
void QUserDatabase::onGetDeviceList(int, IfUserGetDeviceList *command)
{
    if (!m_deviceList) {
        command->setResult(false);
        return;
    }
    const QHash<QString, QString> names = m_deviceList->deviceNames();
    QStringList ids = names.keys();
    std::sort(ids.begin(), ids.end());
    QUserGetDeviceListRes *response = qCmdResponse<QUserGetDeviceList>(command);
    for (const QString &id : qAsConst(ids)) {
        response->ids.append(id);
        response->names.append(names.value(id));
    }
    command->setResult(true);
}

void QUserDatabase::onGetDeviceSchema(int, IfUserGetDeviceSchema *command)
{
    if (!m_deviceList) {
        command->setResult(false);
        return;
    }
    // The schema is passed on as it comes, and the command succeeds whatever it contains; only a
    // null device list makes it fail.
    qCmdResponse<QUserGetDeviceSchema>(command)->schema
        = m_deviceList->deviceSchema(qCmdRequest<QUserGetDeviceSchema>(command)->deviceId);
    command->setResult(true);
}

// Uses the same parallel, sorted lists as onGetDeviceList: descriptions[i] explains
// defaultRights[i]. The rights come from the cache, so no query is needed.
void QUserDatabase::onGetDefaultRights(int, IfUserGetDefaultRights *command)
{
    const QHash<QString, QString> rights = m_cache->rights();
    QStringList names = rights.keys();
    std::sort(names.begin(), names.end());
    QUserGetDefaultRightsRes *response = qCmdResponse<QUserGetDefaultRights>(command);
    for (const QString &name : qAsConst(names)) {
        response->defaultRights.append(name);
        response->descriptions.append(rights.value(name));
    }
    command->setResult(true);
}

// Sets no result here; the command and its tag are handed to m_domainAccounts, which has the
// answer to give.
void QUserDatabase::onGetDomainGroupList(int tag, IfUserGetDomainGroupList *command)
{
    m_domainAccounts.onGetGroupList(tag, command);
}

void QUserDatabase::onGetDomainUserList(int tag, IfUserGetDomainUserList *command)
{
    m_domainAccounts.onGetUserList(tag, command);
}

// Goes through the cache object instead of the user tables. The reason for a failure is only
// logged; the caller gets a plain false.
void QUserDatabase::onSetRescuePassword(int, IfUserSetRescuePassword *command)
{
    const QCoreResult stored = m_cache->storeLocalConfigurationPassword(
        qCmdRequest<QUserSetRescuePassword>(command)->password);
    if (!stored)
        log(QStringLiteral("The local configuration password was not stored: %1")
                .arg(stored.text()));
    command->setResult(bool(stored));
}

// Puts the given user and group into the cache and writes no row. A refusal by the cache is
// reported as an invalid argument.
void QUserDatabase::onAddTemporaryAccount(int, IfUserAddTemporaryAccount *command)
{
    const QUserData &data = qCmdRequest<QUserAddTemporaryAccount>(command)->userData;
    if (!m_cache->addTemporaryAccount(data.user, data.group)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    command->setResult(true);
}

void QUserDatabase::onGetDvrAccountData(int, IfUserGetDvrAccountData *command)
{
    const QUserGetDvrAccountDataReq &request = *qCmdRequest<QUserGetDvrAccountData>(command);
    const QUserLoginData data
        = m_cache->dvrAccountData(request.dvrId, request.login, request.password);
    // An empty recorder login is the sign that no account data was granted for this recorder,
    // login and password.
    if (data.dvrLogin.isEmpty()) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    QUserGetDvrAccountDataRes *response = qCmdResponse<QUserGetDvrAccountData>(command);
    // Only user and group are returned; the recorder login and password in data are left out of
    // the answer.
    response->userData.user = data.user;
    response->userData.group = data.group;
    command->setResult(true);
}

// Gives the calling user a temporary recorder account, reusing the last one where possible. The
// caller is taken from the command's context, not from the request, so nobody can ask for another
// user's account by naming a login.
void QUserDatabase::onGetDvrCredentials(int, IfUserGetDvrCredentials *command)
{
    QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(command->context()));
    const QUserLoginData data = QUserCache::loginData(user.get());
    if (!user || data.dvrLogin.isEmpty()) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    QUserGetDvrCredentialsRes *response = qCmdResponse<QUserGetDvrCredentials>(command);
    const QString key = user->login();
    // Read once, so the age check and the creation time stored below use the same instant.
    const qint64 now = m_clock();
    const auto it = m_credentials.constFind(key);
    // The account of an earlier call serves again while the cache still
    // holds it, it has enough lifetime left and the user's rights are the
    // same; so a console asking repeatedly does not fill the cache.
    if (it != m_credentials.constEnd()
        && now - it->created < m_expirationTime2Ms - kCredentialsMarginMs
        && sameAccount(it->data, data) && m_cache->hasUser(it->data.dvrLogin)) {
        // With a lifetime of 3600000 ms and the margin of 600000 ms, an account 2999999 ms old is
        // still handed out and one of 3000000 ms is not. With a lifetime no longer than the
        // margin, the limit is zero or less and each call makes a new account. The remembered pair
        // is returned, not the one in data, because only the remembered login is known to the
        // cache.
        response->login = it->data.dvrLogin;
        response->password = it->data.dvrPassword;
        command->setResult(true);
        return;
    }
    // The account must be in the cache before its login and password are handed out. If this
    // fails, the remembered entry stays as it was.
    if (!m_cache->addTemporaryAccount(data.user, data.group)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // Replaces the user's earlier entry, so one account at most is remembered per login. The
    // iterator from the lookup above must not be used after this insert, which may rehash the
    // table.
    m_credentials.insert(key, {data, now});
    response->login = data.dvrLogin;
    response->password = data.dvrPassword;
    command->setResult(true);
}
