/*
 * Answers the recorder list commands and tells subscribers when a recorder or the list has
 * changed. open attaches the handlers to the owner's device and loads the tree, and close undoes
 * both; the handlers use m_tree unchecked, so they may run only in between. Reading handlers cut
 * the answer down to what the calling user may see. Recorder rows and the tree of groups are
 * separate data: adding and deleting keep them in step, with a rollback where the store has units.
 * Events from recorders enter through onEventMessage and end in the same change message as a
 * confirmed alarm.
 */
#include "server/recorders/dvrstorage.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"

#include "framework/cmd.h"
#include "framework/ifnetworkcmddispatcher.h"
#include "framework/msg.h"
#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/ifuserex.h"
#include "core/logtext.h"
#include "core/objectpath.h"
#include "core/objectproxyobserver.h"

#include <QDateTime>
#include <QSet>

const QString QDvrStorage::kObject = QStringLiteral("object.dvrs");
const QString QDvrStorage::kEventsObject = QStringLiteral("object.events");
const QString QDvrStorage::kSource = QStringLiteral("DVR manager");

namespace {
const QString kConfigureTarget = QStringLiteral("object.tolmarc.client..pelk");
constexpr qint64 kConfigureTimeoutMs = 60000;
// Counts the characters of the protected form, which differs from the plain text that
// kMaxPasswordLength limits.
constexpr int kMaxStoredPassword = 255;

// The user context of a command; null without one. *foreign is set when the
// command carries a context that is no user (it then may see nothing).
QIfHolder<IfUserEx> userOf(IfMsgBase *command, bool *foreign)
{
    // There are three outcomes: no context gives null with *foreign false, a user gives that user,
    // and any other context gives null with *foreign true. Callers must look at *foreign before
    // they take null to mean the server itself, because null without it is given full access.
    IfUnknownObject *context = command->context();
    auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
    *foreign = context && !user;
    return user;
}
} // namespace

bool QDvrChangedFilter::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfMsgFilter, IfUnknownObject>(this, id, out);
}

// Decides for one receiver whether a recorder change reaches it. A null user gets the message
// unchecked; a user needs access to that recorder or must administer the owner device. A receiver
// object that is no IfUserEx gets nothing, and neither does a message of another type.
bool QDvrChangedFilter::filter(
    IfUnknownObject *user, IfUnknownObject *, IfMsg *message, IfMsg **out)
{
    auto changed = QIfHolder<IfDvrChanged>::adopt(qIfCast<IfDvrChanged>(message));
    if (!changed || !out)
        return false;
    if (user) {
        auto rights = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(user));
        const QDvrChangedData *data = qMsgData<QDvrChanged>(changed.get());
        if (!rights || !data || !(rights->hasAccess(data->dvrId) || rights->isAdmin(m_owner)))
            return false;
    }
    // The same message goes on unchanged, and the added reference belongs to whoever receives
    // *out.
    message->addRef();
    *out = message;
    return true;
}

QDvrStorage::QDvrStorage(IfApp *app, const QString &owner)
    : m_app(app)
    , m_owner(owner)
    , m_filter(new QDvrChangedFilter(owner))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Without a settings manager there is no key file path, so m_protectedValues stays null:
    // protectPassword then refuses a password that is not empty, and readPassword gives an empty
    // one for a protected value.
    IfSettingsManager *settings = m_app ? m_app->settingsManager() : nullptr;
    if (settings)
        m_protectedValues
            = std::make_unique<QProtectedValues>(QProtectedValues::keyFilePath(settings->root()));
}

QDvrStorage::~QDvrStorage()
{
    close();
}

void QDvrStorage::open(IfTaskScheduler *scheduler)
{
    // A second call while open does nothing. If the owner's device cannot be had, m_observer stays
    // null, which turns the publish methods into no-ops and lets a later call try again.
    if (m_observer || !m_app)
        return;
    m_scheduler = scheduler;
    IfDeviceManager *devices = m_app->deviceManager();
    if (!devices || !devices->device(m_owner, &m_device) || !m_device)
        return;

    m_observer = std::make_unique<QObjectProxyObserver>(scheduler, m_owner);
    const auto open = QObjectProxyAccessRule::deviceAccess(QString());
    const auto admin = QObjectProxyAccessRule::administratorOf(m_owner);
    // The three reading handlers get the open rule and do their own narrowing per user, so a new
    // reading handler must do the same. The changing ones rely on the rule given here and do not
    // check rights themselves.
    m_observer->addHandler(this, &QDvrStorage::onGetTree, open);
    m_observer->addHandler(this, &QDvrStorage::onGetList, open);
    m_observer->addHandler(this, &QDvrStorage::onGet, open);
    m_observer->addHandler(this, &QDvrStorage::onAdd, admin);
    m_observer->addHandler(this, &QDvrStorage::onSet, admin);
    m_observer->addHandler(this, &QDvrStorage::onDel, admin);
    m_observer->addHandler(this, &QDvrStorage::onAddGroup, admin);
    m_observer->addHandler(this, &QDvrStorage::onDelGroup, admin);
    m_observer->addHandler(this, &QDvrStorage::onSetGroupName, admin);
    m_observer->addHandler(this, &QDvrStorage::onMove, admin);
    m_observer->addHandler(this, &QDvrStorage::onConfirmAlarm,
        QObjectProxyAccessRule::right(m_owner, QStringLiteral("DvrConfirmAlarm"), -1));
    m_observer->addHandler(this, &QDvrStorage::onConfigureDvr, admin);
    // The handlers are registered before the observer is attached, so the first command to arrive
    // finds them.
    m_observer->attachPath(m_app->objectManager(), m_device->objectPath(kObject));

    m_eventsProxy
        = m_app->objectManager()->object<IfObjectProxy>(m_device->objectPath(kEventsObject));
    // The events object is optional: without it the store still serves commands, but takes in no
    // recorder events.
    if (m_eventsProxy) {
        m_events = std::make_unique<QCoreCallback>(scheduler);
        m_events->connect(m_eventsProxy->messageNotify(), this, &QDvrStorage::onEventMessage);
    }

    m_tree = std::make_unique<QDvrTreeDocument>();
    const QString stored = loadTree();
    if (!stored.isEmpty() && !m_tree->load(stored))
        m_app->log()->log(QStringLiteral("The stored DVR tree cannot be read; starting with an "
                                         "empty tree."),
            QStringLiteral("DvrDatabase"), QStringLiteral("Core"));
    // Changes kept beside the tree text are replayed on top of it in the order of the list, since
    // a later one may build on an earlier one, such as a recorder added to a group that was itself
    // just added.
    for (const QDvrTreeChange &change : loadTreeChanges())
        m_tree->apply(change);
    // Sent last, so that a console which asks for the tree on this message gets the loaded one.
    publishDvrListChanged();
}

void QDvrStorage::close()
{
    // The event callback goes first, so no event comes in while the rest is taken down. Members
    // are reset or checked for null, so the destructor may call this again after an explicit
    // close, and open may follow it.
    m_events.reset();
    m_tree.reset();
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
    m_eventsProxy = nullptr;
    if (m_device)
        m_device->release();
    m_device = nullptr;
}

// Publishing

void QDvrStorage::publishDvrChanged(const QString &dvrId)
{
    if (!m_observer)
        return;
    QIfHolder<QDvrChanged> message = qIoCreate<QDvrChanged>(m_app->ioManager());
    if (!message)
        return;
    message->dataRecord().dvrId = dvrId;
    // The filter travels with the message and is applied per receiver, so a console hears nothing
    // of recorders its user has no access to. The list message below names no recorder and goes
    // out without one.
    message->setForward(m_filter.get());
    m_observer->publish(message.get());
}

void QDvrStorage::publishDvrListChanged()
{
    if (!m_observer)
        return;
    QIfHolder<QDvrListChanged> message = qIoCreate<QDvrListChanged>(m_app->ioManager());
    if (message)
        m_observer->publish(message.get());
}

// Stores the whole tree text whatever the change was, so the parameter is unused here. The change
// must already have been made in m_tree, since its current text is what gets written.
bool QDvrStorage::storeTreeChange(const QDvrTreeChange &)
{
    return m_tree && storeTree(m_tree->toString());
}

// Meant for handlers that have already answered their command: a failed store cannot reach the
// caller any more and shows only in the missing list message, while m_tree keeps the change in
// memory.
void QDvrStorage::storeAndNotify(const QDvrTreeChange &change)
{
    if (storeTreeChange(change))
        publishDvrListChanged();
}

void QDvrStorage::logChange(IfMsgBase *command)
{
    m_app->log()->postConfigurationChange(kSource, command, QString(), QString());
}

// Passwords

bool QDvrStorage::protectPassword(const QString &plain, const QString &column, QString *stored)
{
    // An empty password is stored as empty and not protected, so that "no password" stays
    // recognisable in the stored record and works even without a key file.
    if (plain.isEmpty()) {
        stored->clear();
        return true;
    }
    if (plain.size() > kMaxPasswordLength || !m_protectedValues)
        return false;
    // The protected text is longer than the plain one, so its length is checked again afterwards.
    // On failure *stored is emptied, so that a caller cannot save a half-made or oversized value.
    // The column name must be the one readPasswords uses for the same field.
    if (!m_protectedValues->protect(plain, column, stored).ok()
        || stored->size() > kMaxStoredPassword) {
        stored->clear();
        return false;
    }
    return true;
}

QString QDvrStorage::readPassword(
    const QString &stored, const QString &column, const QString &dvrId)
{
    if (stored.isEmpty() || !QProtectedValues::isProtected(stored))
        return stored; // empty, or the plain form of older data
    QString plain;
    // A value that cannot be read is logged by column and recorder and becomes an empty password,
    // so one bad value does not keep the rest of the record from being used.
    if (!m_protectedValues
        || !m_protectedValues->read(stored, column, QProtectedValues::PlainValues::Accepted, &plain)
                .ok()) {
        m_app->log()->log(
            QStringLiteral("The stored %1 of DVR %2 cannot be read.").arg(column, dvrId),
            QStringLiteral("DvrDatabase"), QStringLiteral("Core"));
        return QString();
    }
    return plain;
}

// Both passwords are converted into locals first and assigned only when both have succeeded. On
// false the record still holds the plain values, never one protected and one plain.
bool QDvrStorage::protectPasswords(QDvrInfo &dvr)
{
    QString admin;
    QString user;
    if (!protectPassword(dvr.adminPassword, QStringLiteral("adminPassword"), &admin)
        || !protectPassword(dvr.userPassword, QStringLiteral("userPassword"), &user))
        return false;
    dvr.adminPassword = admin;
    dvr.userPassword = user;
    return true;
}

void QDvrStorage::readPasswords(QDvrInfo &dvr)
{
    dvr.adminPassword = readPassword(dvr.adminPassword, QStringLiteral("adminPassword"), dvr.dvrId);
    dvr.userPassword = readPassword(dvr.userPassword, QStringLiteral("userPassword"), dvr.dvrId);
}

// Events

void QDvrStorage::onEventMessage(IfUnknownObject *message, int)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify)
        return;
    const QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(notify.get());
    // An event without a positive time1 is dropped before it can touch the stored recorder.
    if (!data || data->event.time1 <= 0)
        return;
    // Subscribers are told only when updateFromEvent reports true, which spares them a message for
    // events that changed nothing.
    if (updateFromEvent(data->event))
        publishDvrChanged(data->event.dvrId);
}

// Reading

void QDvrStorage::reduceFor(QDvrInfo &dvr, IfUserEx *user)
{
    // The recorders' passwords go to the server's own parts (the message
    // proxy reads the list without a user) and to a console only where it
    // logs in to a passive recorder itself as the recorder's administrator:
    // a user who does not administer the recorder reaches it through the
    // message proxy and is told no password; the user account's password
    // is never told, since no console logs in with it.
    dvr.userPassword.clear();
    // Type 0 is the recorder that reports to the server by itself, so no console logs in to it and
    // both logins go as well. For other types the logins matter to the console and are handled
    // below.
    if (dvr.type == 0) {
        dvr.adminLogin.clear();
        dvr.adminPassword.clear();
        dvr.userLogin.clear();
    } else if (!user->isAdmin(dvr.dvrId)) {
        // The admin login is overwritten, not just emptied: with admin login "root" and user login
        // "view", a user without admin rights on the recorder gets "view" in both fields and no
        // password.
        dvr.adminLogin = dvr.userLogin;
        dvr.adminPassword.clear();
    }
    // A recorder that has reported no schema yet has nothing to narrow.
    if (!dvr.schema.isEmpty())
        dvr.schema = m_app->deviceManager()->schemaForUser(dvr.dvrId, dvr.schema, user);
}

void QDvrStorage::onGetTree(int, IfDvrGetTree *command)
{
    bool foreign = false;
    QIfHolder<IfUserEx> user = userOf(command, &foreign);
    QString &text = qCmdResponse<QDvrGetTree>(command)->dvrTree;
    // A context that is no user gets the text of a fresh, empty tree and a success, so the console
    // has a valid document to parse.
    if (foreign)
        text = QDvrTreeDocument().toString();
    else if (!user || user->isAdmin(m_owner)) {
        // The answer gets a text of its own: the tree keeps its text and
        // changes it in place at the next addition, on this thread, while
        // the answer may still be read or freed on another one.
        text = m_tree->toString();
        text.detach();
    } else
        text = m_tree->filteredFor(user.get());
    command->finish(QCmdResult::Succeeded);
}

void QDvrStorage::onGetList(int, IfDvrGetList *command)
{
    bool foreign = false;
    QIfHolder<IfUserEx> user = userOf(command, &foreign);
    QDvrGetListRes &response = *qCmdResponse<QDvrGetList>(command);
    const QList<QDvrInfo> all = recorders();
    // Without a context the caller is the server itself and gets the records whole, passwords
    // included. This must return before the loop, which uses the user unchecked.
    if (!command->context()) {
        response.dvrList = all;
        response.alarmList = alarms();
        command->finish(QCmdResult::Succeeded);
        return;
    }
    // For a foreign context both lists stay empty and the command still succeeds, as in onGetTree.
    if (!foreign) {
        const bool ownerAdmin = user->isAdmin(m_owner);
        // Each record is copied, because reduceFor blanks fields in place and the list is const.
        for (QDvrInfo dvr : all) {
            if (!ownerAdmin && !user->hasAccess(dvr.dvrId))
                continue;
            reduceFor(dvr, user.get());
            // Only the alarms of the recorders the user sees.
            const QDvrAlarm pending = alarm(dvr.dvrId);
            // An alarmId of 0 or less stands for no pending alarm, so the alarm list can be
            // shorter than the recorder list.
            if (pending.alarmId > 0)
                response.alarmList.append(pending);
            response.dvrList.append(dvr);
        }
    }
    command->finish(QCmdResult::Succeeded);
}

void QDvrStorage::onGet(int, IfDvrGet *command)
{
    bool foreign = false;
    QIfHolder<IfUserEx> user = userOf(command, &foreign);
    const QString dvrId = qCmdRequest<QDvrGet>(command)->dvrId;
    QDvrGetRes &response = *qCmdResponse<QDvrGet>(command);
    // A single recorder is refused openly, where the list just leaves it out. A null user that is
    // not foreign is the server itself and passes.
    if (foreign || (user && !user->isAdmin(m_owner) && !user->hasAccess(dvrId))) {
        command->finish(QCmdResult::PermissionDenied);
        return;
    }
    response.dvr = recorder(dvrId);
    response.alarm = alarm(dvrId);
    // An unknown id yields a record with an empty dvrId, which is answered as a success; there is
    // then nothing to reduce.
    if (user && !response.dvr.dvrId.isEmpty()) {
        if (user->isAdmin(m_owner)) {
            // The server's administrator reads the record as stored, but
            // for the passwords that no console logs in with.
            response.dvr.userPassword.clear();
            // Administering the owner device is not enough for the admin password: the user must
            // also administer this recorder, and it must not be of type 0. The admin login stays
            // readable here, unlike in reduceFor.
            if (response.dvr.type == 0 || !user->isAdmin(dvrId))
                response.dvr.adminPassword.clear();
        } else {
            reduceFor(response.dvr, user.get());
        }
    }
    command->finish(QCmdResult::Succeeded);
}

// Changing

void QDvrStorage::onAdd(int, IfDvrAdd *command)
{
    logChange(command);
    const QDvrAddReq &request = *qCmdRequest<QDvrAdd>(command);
    // The id names the recorder's objects ("<object>..<id>"): only a name
    // the object table takes can be served.
    if (request.dvr.dvrId.isEmpty() || !isValidObjectName(request.dvr.dvrId)) {
        m_app->log()->log(QStringLiteral("DVR %1 not added: a DVR id holds only letters, digits, "
                                         "\".\" and \"_\"")
                              .arg(qLogText(request.dvr.dvrId)),
            kSource, QStringLiteral("Core"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // On failure exactly this element goes again: the tree is then the one
    // before, also with duplicate ids, without a copy of it per addition.
    const QDomElement added
        = m_tree->appendRecorder(request.groupId, request.dvr.dvrId, request.dvr.name);
    if (added.isNull()) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // The row and the tree as one unit where the store has units: one
    // commit per recorder, and a tree that cannot be stored undoes the row.
    const bool unit = beginChange();
    // The tree change is stored only after the row has been added, so a refused row leaves no
    // trace in the stored tree.
    qint32 result = addRecorder(request.dvr);
    bool treeStored = result == QCmdResult::Succeeded
        && storeTreeChange({QDvrTreeChange::Kind::AddRecorder, request.dvr.dvrId, request.groupId,
            request.dvr.name});
    // commitChange gets false when either half failed, and its own result counts too: a commit
    // that fails turns a good row and tree into Failed.
    if (unit && !commitChange(treeStored)) {
        result = QCmdResult::Failed;
        treeStored = false;
    }
    // Without units, a row that was added while the tree could not be stored keeps result at
    // Succeeded. The recorder then stays in the tree in memory and only the list message is left
    // out.
    if (result != QCmdResult::Succeeded)
        m_tree->detach(added);
    command->finish(static_cast<QCmdResult::Code>(result));
    if (treeStored)
        publishDvrListChanged();
}

void QDvrStorage::onSet(int, IfDvrSet *command)
{
    const QDvrSetData &data = qCmdRequest<QDvrSet>(command)->data;
    // Checked before updateRecorder, while the stored record still holds the old address and
    // logins to compare with.
    if (const QString refusal = keepsPasswordsElsewhere(data); !refusal.isEmpty()) {
        m_app->log()->log(
            QStringLiteral("DVR %1 not changed: %2").arg(qLogText(data.dvrId), refusal), kSource,
            QStringLiteral("Core"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const qint32 result = updateRecorder(data);
    command->finish(static_cast<QCmdResult::Code>(result));
    if (result == QCmdResult::Succeeded) {
        // If rename returns false there is nothing to store and the list message goes out at once.
        // If it returns true, the message depends on the new name having been stored.
        if (!m_tree->rename(data.dvrId, data.name)
            || storeTreeChange({QDvrTreeChange::Kind::Rename, data.dvrId, QString(), data.name}))
            publishDvrListChanged();
        publishDvrChanged(data.dvrId);
    }
    command->finish(QCmdResult::Failed);
}

// Returns the reason for a refusal, or an empty string when the change may go ahead. For an
// unknown recorder it is empty too, which leaves the verdict to updateRecorder.
QString QDvrStorage::keepsPasswordsElsewhere(const QDvrSetData &data)
{
    // An empty password keeps the stored one (the console sends back the
    // empty one it read), but only for the address, ports and account it
    // was given for: never sent to another.
    const QDvrInfo current = recorder(data.dvrId);
    if (current.dvrId.isEmpty())
        return QString();
    const bool samePlace = data.address == current.address && data.port == current.port
        && data.backupPort == current.backupPort;
    // An empty login counts as unchanged. Example: the stored port is 8000 and an admin password
    // is stored; a request with port 8001 and no admin password is refused, the same request with
    // a password passes, and so does one that changes only the name.
    const auto sameLogin = [](const QString &given, const QString &stored) {
        return given.isEmpty() || given == stored;
    };
    if (data.adminPassword.isEmpty() && !current.adminPassword.isEmpty()
        && (!samePlace || !sameLogin(data.adminLogin, current.adminLogin)))
        return QStringLiteral("the admin password must be given again when the address, a "
                              "port or the admin login changes");
    if (data.userPassword.isEmpty() && !current.userPassword.isEmpty()
        && (!samePlace || !sameLogin(data.userLogin, current.userLogin)))
        return QStringLiteral("the user password must be given again when the address, a "
                              "port or the user login changes");
    return QString();
}

void QDvrStorage::onDel(int, IfDvrDel *command)
{
    logChange(command);
    const QString dvrId = qCmdRequest<QDvrDel>(command)->dvrId;
    // Asks without changing the tree, because the row has to go first and may still refuse.
    if (!m_tree->canRemove(dvrId)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // The answer waits for the row: a recorder whose row stays keeps its
    // place in the tree. The row and the tree's change go as one unit where
    // the store has units.
    const bool unit = beginChange();
    bool removed = removeRecorder(dvrId);
    bool stored = false;
    QDvrTreeDocument::Place place;
    if (removed) {
        // The place is remembered so that a failed commit can put the item back where it was, not
        // at the end of some group.
        place = m_tree->take(dvrId);
        stored = storeTreeChange({QDvrTreeChange::Kind::Remove, dvrId, {}, {}});
    }
    if (unit && !commitChange(removed && stored)) {
        m_tree->putBack(place);
        removed = stored = false;
    }
    // Without units, a row that is gone while the tree could not be stored still counts as
    // removed: the command succeeds and only the list message is left out.
    if (!removed) {
        command->finish(QCmdResult::Failed);
        return;
    }
    command->finish(QCmdResult::Succeeded);
    if (stored)
        publishDvrListChanged();
}

void QDvrStorage::onAddGroup(int, IfDvrAddGroup *command)
{
    logChange(command);
    const QDvrAddGroupReq &request = *qCmdRequest<QDvrAddGroup>(command);
    // Groups exist only in the tree and have no row, so the group handlers need no unit and answer
    // as soon as the change in memory has succeeded, before it is stored.
    if (!m_tree->addGroup(request.parentId, request.groupId, request.name)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    command->finish(QCmdResult::Succeeded);
    storeAndNotify(
        {QDvrTreeChange::Kind::AddGroup, request.groupId, request.parentId, request.name});
}

void QDvrStorage::onDelGroup(int, IfDvrDelGroup *command)
{
    logChange(command);
    const QString groupId = qCmdRequest<QDvrDelGroup>(command)->groupId;
    // A refused removal leaves the tree as it was, so nothing is stored or published.
    if (!m_tree->remove(groupId)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    command->finish(QCmdResult::Succeeded);
    storeAndNotify({QDvrTreeChange::Kind::Remove, groupId, {}, {}});
}

void QDvrStorage::onSetGroupName(int, IfDvrSetGroupName *command)
{
    logChange(command);
    const QDvrSetGroupNameReq &request = *qCmdRequest<QDvrSetGroupName>(command);
    if (!m_tree->rename(request.groupId, request.name)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    command->finish(QCmdResult::Succeeded);
    storeAndNotify({QDvrTreeChange::Kind::Rename, request.groupId, {}, request.name});
}

void QDvrStorage::onMove(int, IfDvrMove *command)
{
    logChange(command);
    const QDvrMoveReq &request = *qCmdRequest<QDvrMove>(command);
    // Moving a group below one of its own subgroups would cut that branch off from the root, so it
    // is refused like an unknown id. A move to the parent it already has succeeds, but is neither
    // stored nor published.
    switch (m_tree->move(request.itemId, request.newParentId)) {
    case QDvrTreeDocument::MoveResult::NotFound:
    case QDvrTreeDocument::MoveResult::IntoItself:
        command->finish(QCmdResult::InvalidArgument);
        return;
    case QDvrTreeDocument::MoveResult::Unchanged:
        command->finish(QCmdResult::Succeeded);
        return;
    case QDvrTreeDocument::MoveResult::Moved:
        command->finish(QCmdResult::Succeeded);
        storeAndNotify({QDvrTreeChange::Kind::Move, request.itemId, request.newParentId, {}});
        return;
    }
}

void QDvrStorage::onConfirmAlarm(int, IfDvrConfirmAlarm *command)
{
    const QString dvrId = qCmdRequest<QDvrConfirmAlarm>(command)->dvrId;
    const qint32 result = confirmAlarm(dvrId);
    command->finish(static_cast<QCmdResult::Code>(result));
    // The alarm is part of the recorder's state and not of the tree, so the recorder's change
    // message goes out and the list message does not.
    if (result == QCmdResult::Succeeded)
        publishDvrChanged(dvrId);
}

void QDvrStorage::onConfigureDvr(int, IfTmConfigureDvr *command)
{
    logChange(command);
    QTmConfigureDvrReq &request = *qCmdRequest<QTmConfigureDvr>(command);
    // Must come before the address check and the dispatch, which both read the completed request.
    // It fills in passwords, a login and a port, but never the address of this server.
    completeConfigureRequest(request);
    // An Active recorder reports to the address it is given: without one it
    // never could.
    if (request.binEnabled && request.binServer.address.trimmed().isEmpty()) {
        m_app->log()->log(QStringLiteral("DVR set-up refused: an Active recorder needs the address "
                                         "of this server to report to; the console detects it "
                                         "through the URL of the option tolmarc.ipDetect"),
            kSource, QStringLiteral("Core"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    IfNetworkCmdDispatcher *dispatcher = m_app->cmdDispatcher();
    if (!dispatcher) {
        command->finish(QCmdResult::Failed);
        return;
    }
    // The recorder's answer completes the command.
    dispatcher->dispatch(kConfigureTarget, command, request.address, request.port, request.login,
        request.password, kConfigureTimeoutMs, IfNetworkCmdDispatcher::FrameLogin, 0);
}

void QDvrStorage::completeConfigureRequest(QTmConfigureDvrReq &request)
{
    if (!request.binEnabled) {
        // The console knows no password of an Active recorder (at most its
        // login): the stored account of the recorder at that address and
        // port (the client asks for the recorder's port plus one) goes in,
        // for that account only.
        if (!request.password.isEmpty())
            return;
        // The first match wins. Example: a request for port 8001 finds the stored type 0 recorder
        // with port 8000 at the same address. A request that names a login other than the stored
        // admin login matches nothing and goes on without a password.
        for (const QDvrInfo &dvr : recorders()) {
            if (dvr.type == 0 && dvr.address == request.address && dvr.port == request.port - 1
                && (request.login.isEmpty() || request.login == dvr.adminLogin)) {
                request.login = dvr.adminLogin;
                request.password = dvr.adminPassword;
                return;
            }
        }
        return;
    }
    // The login function is called only when a value is missing; port 0 means none was given.
    // Without such a function the request goes out as the console sent it.
    if (!m_eventServerLogin
        || (!request.binServer.password.isEmpty() && request.binServer.port != 0))
        return;
    const QDvrEventServerLogin events = m_eventServerLogin();
    // The two values are filled in separately, so one the console gave is kept: with a password
    // given and port 0, only the port is taken from the server.
    if (request.binServer.password.isEmpty())
        request.binServer.password = events.password;
    if (request.binServer.port == 0)
        request.binServer.port = events.port;
}
