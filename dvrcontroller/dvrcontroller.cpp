/*
 * Keeps a local mirror of a recorder server's tree, recorders and alarms, and tells listeners when
 * it changes. connectTo() follows the server's proxy object; once that is attached, a tree and a
 * list command are sent and their completion handlers fill the mirror. Later change messages lead
 * to a delayed reload of the list or a fetch of one recorder. One mutex guards all this state, and
 * listeners are notified only after it is released. init() must come before connectTo(), or
 * nothing is followed.
 */
#include "dvrcontroller/dvrcontroller.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/pelk_messages/pelkmessages.h"

#include "framework/cmddispatchframes.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iftask.h"
#include "core/objectpath.h"

namespace {

// The owner name for which isLocal() is true after connectTo(). It is true after disconnect() as
// well.
const QString kLocalOwner = QStringLiteral("kiv");

// Abandons a command and empties its holder. The subscription goes before the cancel, so that
// nothing the cancel reports can reach a handler through this callback holder. An empty holder is
// left alone.
void dropCommand(QCoreCallback *callbacks, QIfHolder<IfCmd> &command)
{
    if (!command)
        return;
    if (callbacks)
        callbacks->remove(command->notify());
    command->cancel();
    command = nullptr;
}

} // namespace

// The task that the core task scheduler runs when a scheduled reload is due:
// it tells the controller through the controller's callback holder, which
// never calls a controller that went; the scheduler keeps the task alive
// until it ran. Posted once per scheduled reload.
class QDvrLoadDue final : public IfTask
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override { due.notify(nullptr, 0); }

    // Public because connectTo() subscribes onLoadDue to it.
    QNotify due;

private:
    ~QDvrLoadDue() override = default;
};

// The one QDvrLoadDue is posted again for each schedule. A run therefore cannot tell which
// schedule it belongs to, and onLoadDue goes by m_loadScheduled instead.
QDvrController::QDvrController(const QString &ownName)
    : m_ownName(ownName)
    , m_loadDue(new QDvrLoadDue)
{
    // Load times are milliseconds on this clock, which is never restarted, so they can be
    // subtracted from each other and -1 is free to mean that no load has ended.
    m_clock.start();
}

QDvrController::~QDvrController() = default;

// Each interface is a base of its own, so the pointer is cast to exactly the type the caller will
// read from the void pointer. An unknown id sets it to null.
bool QDvrController::queryInterface(const QIfId &id, void **out)
{
    if (!out)
        return false;
    if (id == IfUnknownInterface::kId || id == IfPlugin::kId) {
        *out = static_cast<IfPlugin *>(this);
        return true;
    }
    if (id == IfDvrController::kId) {
        *out = static_cast<IfDvrController *>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// Fails without changing anything when app does not answer as an IfApp. The callback holder made
// here delivers through the application's task scheduler.
bool QDvrController::init(IfUnknownInterface *app, const QString &)
{
    void *face = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &face) || !face)
        return false;
    QMutexLocker lock(&m_mutex);
    m_app = static_cast<IfApp *>(face);
    m_callbacks = std::make_unique<QCoreCallback>(m_app->taskScheduler());
    return true;
}

// Only the callback holder goes; the mirror stays readable. With m_callbacks null, sendGetTree,
// sendGetList and sendGetDvr return at once and connectTo() follows nothing.
void QDvrController::exit()
{
    std::unique_ptr<QCoreCallback> old;
    {
        QMutexLocker lock(&m_mutex);
        old = std::move(m_callbacks);
    }
    // Outside the mutex: deleting waits for a delivery in progress, which may
    // itself wait for the mutex.
    old.reset();
}

void QDvrController::connect(const QString &owner)
{
    connectTo(owner, QString(), QString(), QString(), 0);
}

// The callbacks go first: deleting them waits for running deliveries, whose notifiers belong to
// the proxies and commands released after. The mutex must not be held here.
void QDvrController::Detached::release()
{
    callbacks.reset();
    proxies.clear();
    commands.clear();
}

QDvrController::Detached QDvrController::detachLocked(bool *emptied)
{
    // Every subscription goes with the old holder; the caller deletes it
    // once the mutex is released. Deliveries of the old holder that still
    // run see another generation or no pending command. The commands and
    // proxies it subscribes to go along, so that they outlive it.
    Detached old;
    old.callbacks = std::move(m_callbacks);
    // Subscriptions of the next connection need a fresh holder on the same queue. Before init()
    // and after exit() there is none to replace.
    if (old.callbacks)
        m_callbacks = std::make_unique<QCoreCallback>(old.callbacks->taskQueue());
    // Handlers carry the number that was current when they were subscribed. One subscribed under 5
    // returns without effect once the number is 6.
    ++m_generation;
    // Collected before clearMirror() below, which cancels the commands and empties these fields.
    for (const QIfHolder<IfCmd> &command : {m_pendingTree, m_pendingList}) {
        if (command)
            old.commands.append(command);
    }
    for (const QIfHolder<IfCmd> &command : qAsConst(m_pendingDvrs)) {
        if (command)
            old.commands.append(command);
    }
    for (const QIfHolder<IfObjectProxy> &proxy : {m_proxy, m_videoServerProxy}) {
        if (proxy)
            old.proxies.append(proxy);
    }
    m_proxy = nullptr;
    m_videoServerProxy = nullptr;
    m_proxyAddress.clear();
    m_proxyPort = 0;
    m_login.clear();
    m_password.clear();
    m_local = true;
    *emptied = clearMirror();
    return old;
}

// Swaps connections in three steps: the old one is detached and the new one set up under the
// mutex, the old one is released outside it, and then listeners hear of the emptied mirror.
void QDvrController::connectTo(const QString &owner, const QString &login, const QString &password,
    const QString &proxyAddress, qint32 proxyPort)
{
    Detached old;
    bool emptied = false;
    {
        QMutexLocker lock(&m_mutex);
        old = detachLocked(&emptied);
        m_proxyAddress = proxyAddress;
        m_proxyPort = proxyPort;
        m_login = login;
        m_password = password;
        m_local = owner == kLocalOwner;
        IfObjectManager *objects = m_app ? m_app->objectManager() : nullptr;
        // Without init there is no holder to subscribe through: nothing is followed.
        if (m_callbacks && objects) {
            m_proxy = objects->object<IfObjectProxy>(
                QObjectPath(QStringLiteral("object.dvrs"), owner).toString());
        }
        if (m_proxy) {
            m_callbacks->connect(
                m_proxy->messageNotify(), this, &QDvrController::onProxyMessage, m_generation);
            m_callbacks->connect(m_proxy->connectionNotify(), this,
                &QDvrController::onProxyConnection, m_generation);
            m_callbacks->connect(&m_loadDue->due, this, &QDvrController::onLoadDue, m_generation);
            // Checked after subscribing, so that an attach in between is not missed. A proxy not
            // attached yet triggers the load later through onProxyConnection.
            if (m_proxy->isAttached())
                sendTreeAndList();
        }
    }
    old.release();
    // Nothing is reported when the mirror was empty already; the new list is announced by
    // onListFinished.
    if (emptied)
        m_listNotify.notify(nullptr, 0);
}

void QDvrController::disconnect()
{
    Detached old;
    bool emptied = false;
    {
        QMutexLocker lock(&m_mutex);
        old = detachLocked(&emptied);
    }
    old.release();
    if (emptied)
        m_listNotify.notify(nullptr, 0);
}

// Called with the mutex held. Returns whether there was anything to lose, which decides if
// listeners are told. Pending commands are cancelled too, so that a late answer cannot refill the
// mirror.
bool QDvrController::clearMirror()
{
    const bool held = !m_dvrs.isEmpty() || !m_alarms.isEmpty() || !m_tree.isEmpty();
    m_dvrs.clear();
    m_alarms.clear();
    m_tree.clear();
    m_changeMessages.clear();
    // A posting may still wait in the scheduler; with the flag down onLoadDue ignores it.
    m_loadScheduled = false;
    m_loadAgain = false;
    // Without an end time the next list change waits only kSettleMs, not the hold-off of a former
    // connection's load.
    m_lastLoadEndMs = -1;
    dropCommand(m_callbacks.get(), m_pendingTree);
    dropCommand(m_callbacks.get(), m_pendingList);
    for (QIfHolder<IfCmd> &command : m_pendingDvrs)
        dropCommand(m_callbacks.get(), command);
    m_pendingDvrs.clear();
    return held;
}

bool QDvrController::isConnected()
{
    QMutexLocker lock(&m_mutex);
    return m_proxy && m_proxy->isAttached();
}

QString QDvrController::dvrTree()
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
}

QStringList QDvrController::dvrIds()
{
    QMutexLocker lock(&m_mutex);
    return m_dvrs.keys();
}

bool QDvrController::containsDvr(const QString &dvrId)
{
    QMutexLocker lock(&m_mutex);
    return m_dvrs.contains(dvrId);
}

// An unknown id gives a default-constructed record; containsDvr() tells the two cases apart.
QDvrInfo QDvrController::dvrInfo(const QString &dvrId)
{
    QMutexLocker lock(&m_mutex);
    return m_dvrs.value(dvrId).dvr;
}

QDvrAlarm QDvrController::dvrAlarm(qint64 alarmId)
{
    QMutexLocker lock(&m_mutex);
    return m_alarms.value(alarmId);
}

bool QDvrController::isLocal()
{
    QMutexLocker lock(&m_mutex);
    return m_local;
}

// True means only that the command was handed to the proxy, which need not be attached. Its
// outcome has to be followed on the command.
bool QDvrController::request(IfCmdBase *command)
{
    QMutexLocker lock(&m_mutex);
    if (!m_proxy)
        return false;
    m_proxy->request(command);
    return true;
}

// Says where and with which account to reach a recorder. An unknown id gives a default-constructed
// result.
QDvrConnectInfo QDvrController::connectInfo(const QString &dvrId, qint32 connectionType)
{
    QMutexLocker lock(&m_mutex);
    QDvrConnectInfo info;
    const auto found = m_dvrs.constFind(dvrId);
    if (found == m_dvrs.constEnd())
        return info;
    const QDvrInfo &dvr = found->dvr;
    // Through a proxy every recorder shares one address, port and login, so the recorder and the
    // connection type are put into the address text.
    if (!m_proxyAddress.isEmpty()) {
        info.address = makeProxyAddress(m_proxyAddress, dvrId, quint32(connectionType));
        info.port = m_proxyPort;
        info.login = m_login;
        info.password = m_password;
        return info;
    }
    info.address = dvr.address;
    // With port 8000, Video uses 8000 and both Second and Third use 8001. Backup has a port of its
    // own in the record, and an unknown type gets 0.
    switch (connectionType) {
    case Video:
        info.port = dvr.port;
        break;
    case Second:
    case Third:
        info.port = dvr.port + 1;
        break;
    case Backup:
        info.port = dvr.backupPort;
        break;
    default:
        info.port = 0;
        break;
    }
    // A recorder of a type of its own is reached with its own administrator,
    // and so is every recorder from a login that handed out no account (the
    // configuration console's, over the local configuration port, which
    // reads the records with their accounts).
    const bool own = dvr.type != 0 || m_login.isEmpty();
    info.login = own ? dvr.adminLogin : m_login;
    info.password = own ? dvr.adminPassword : m_password;
    return info;
}

// Called with the mutex held. Each send replaces its own unanswered command, so calling this
// during a load starts the load over.
void QDvrController::sendTreeAndList()
{
    // A reload that was scheduled or asked for again is this one.
    m_loadScheduled = false;
    m_loadAgain = false;
    m_loadSentMs = m_clock.elapsed();
    sendGetTree();
    sendGetList();
}

// The pause grows with the cost of the last load, up to a cap, so a slow server is asked less
// often.
qint64 QDvrController::holdOffMs() const
{
    return qMin(kHoldOffFactor * m_lastLoadMs, kMaxHoldOffMs);
}

// Called with the mutex held for each list change. It never loads directly unless the load in
// flight is taken for lost or no reload can be scheduled.
void QDvrController::onListChanged()
{
    if (m_pendingList) {
        // The reload in flight may have been read before the change: one
        // more follows it. One that went unanswered for long is replaced.
        if (m_clock.elapsed() - m_loadSentMs < kLostLoadMs) {
            m_loadAgain = true;
            return;
        }
        sendTreeAndList();
        return;
    }
    qint64 delay = kSettleMs;
    // If the last load ended at 10000, the hold-off is 2000 and the clock shows 10500, then 1500
    // ms remain, and these are used when longer than kSettleMs.
    if (m_lastLoadEndMs >= 0)
        delay = qMax(delay, m_lastLoadEndMs + holdOffMs() - m_clock.elapsed());
    scheduleLoad(delay);
}

// Further changes while a reload is scheduled are covered by it, even if they ask for another
// delay, so a burst costs one reload. Without a scheduler that takes the task, the load is sent at
// once.
void QDvrController::scheduleLoad(qint64 delayMs)
{
    if (m_loadScheduled)
        return;
    IfTaskScheduler *scheduler = m_app ? m_app->taskScheduler() : nullptr;
    if (!scheduler || !scheduler->postDelayed(int(delayMs), m_loadDue.get())) {
        sendTreeAndList();
        return;
    }
    // The caller holds the mutex, so onLoadDue on another thread cannot test the flag before it is
    // set.
    m_loadScheduled = true;
}

void QDvrController::onLoadDue(quint64 generation)
{
    QMutexLocker lock(&m_mutex);
    // A posting of a reload that an attach sent meanwhile finds none
    // scheduled; one of an earlier schedule may come early, which only
    // reloads a little sooner.
    if (generation != m_generation || !m_loadScheduled)
        return;
    sendTreeAndList();
}

void QDvrController::sendGetTree()
{
    if (!m_proxy || !m_proxy->isAttached() || !m_callbacks)
        return;
    dropCommand(m_callbacks.get(), m_pendingTree);
    QIfHolder<QDvrGetTree> command = qIoCreate<QDvrGetTree>(m_app->ioManager());
    if (!command)
        return;
    // Stored and subscribed before the request goes out, so that even an immediate answer finds
    // its handler and a pending command.
    m_pendingTree = command.get();
    m_callbacks->connect(command->notify(), this, &QDvrController::onTreeFinished);
    m_proxy->request(command.get());
}

void QDvrController::sendGetList()
{
    if (!m_proxy || !m_proxy->isAttached() || !m_callbacks)
        return;
    dropCommand(m_callbacks.get(), m_pendingList);
    QIfHolder<QDvrGetList> command = qIoCreate<QDvrGetList>(m_app->ioManager());
    if (!command)
        return;
    // Also the sign of a load in flight that onListChanged looks at. If no command could be
    // created it stays empty, and the next change schedules a reload.
    m_pendingList = command.get();
    m_callbacks->connect(command->notify(), this, &QDvrController::onListFinished);
    m_proxy->request(command.get());
}

void QDvrController::sendGetDvr(const QString &dvrId)
{
    if (!m_proxy || !m_proxy->isAttached() || !m_callbacks)
        return;
    // At most one request per recorder is pending. An older one is replaced, as its answer may
    // have been read before the latest change.
    auto pending = m_pendingDvrs.find(dvrId);
    if (pending != m_pendingDvrs.end()) {
        dropCommand(m_callbacks.get(), *pending);
        m_pendingDvrs.erase(pending);
    }
    QIfHolder<QDvrGet> command = qIoCreate<QDvrGet>(m_app->ioManager());
    if (!command)
        return;
    command->requestRecord().dvrId = dvrId;
    m_pendingDvrs.insert(dvrId, QIfHolder<IfCmd>(command.get()));
    m_callbacks->connect(command->notify(), this, &QDvrController::onDvrFinished, dvrId);
    m_proxy->request(command.get());
}

// Handles the two kinds of change message and ignores commands, other types and messages from an
// earlier connection.
void QDvrController::onProxyMessage(IfMsgBase *message, int, quint64 generation)
{
    QMutexLocker lock(&m_mutex);
    if (generation != m_generation || !m_proxy || !message || message->isCommand())
        return;
    const QIfId type = message->interfaceId();
    if (type == IfDvrListChanged::kId) {
        onListChanged();
    } else if (type == IfDvrChanged::kId) {
        auto *changed = static_cast<IfMsg *>(message);
        const QString dvrId = static_cast<QDvrChangedData *>(changed->data())->dvrId;
        // Kept until the new record has arrived, then passed on to listeners by onDvrFinished. A
        // second change of the same recorder replaces the first, so they get the newest message.
        m_changeMessages.insert(dvrId, QIfHolder<IfMsg>(changed));
        sendGetDvr(dvrId);
    }
}

// The subscription stays through a detach, so a server that comes back is loaded afresh. Listeners
// hear of that through onListFinished.
void QDvrController::onProxyConnection(quint64 generation)
{
    bool emptied = false;
    {
        QMutexLocker lock(&m_mutex);
        if (generation != m_generation || !m_proxy)
            return;
        if (m_proxy->isAttached())
            sendTreeAndList();
        else
            emptied = clearMirror(); // the served list is gone
    }
    if (emptied)
        m_listNotify.notify(nullptr, 0);
}

// A dropped command has left m_pendingTree empty, which ends a late call here. A failed answer
// keeps the previous tree, and a new tree alone raises no notification.
void QDvrController::onTreeFinished()
{
    QMutexLocker lock(&m_mutex);
    if (!m_pendingTree)
        return;
    if (m_pendingTree->isSucceeded())
        m_tree = qCmdResponse<QDvrGetTree>(m_pendingTree.get())->dvrTree;
    // Tested apart from success: a notification that comes before the end leaves the command
    // pending and subscribed.
    if (m_pendingTree->isFinished()) {
        if (m_callbacks)
            m_callbacks->remove(m_pendingTree->notify());
        m_pendingTree = nullptr;
    }
}

// Takes over a successful list and, once the command has finished, closes the load: it measures
// the time taken and schedules the follow-up asked for meanwhile. A failed answer leaves the
// mirror as it was.
void QDvrController::onListFinished()
{
    bool succeeded = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_pendingList)
            return;
        succeeded = m_pendingList->isSucceeded();
        if (succeeded) {
            const QDvrGetListRes *response = qCmdResponse<QDvrGetList>(m_pendingList.get());
            replaceRecorders(response->dvrList);
            m_alarms.clear();
            for (const QDvrAlarm &alarm : response->alarmList)
                m_alarms.insert(alarm.alarmId, alarm);
            // Only a controller with a name of its own passes its recorders on, and it does so
            // after each successful list.
            if (!m_ownName.isEmpty())
                connectVideoServers();
        }
        if (m_pendingList->isFinished()) {
            if (m_callbacks)
                m_callbacks->remove(m_pendingList->notify());
            m_pendingList = nullptr;
            // Counts for failed loads too. Sent at 4000 and ended at 4300, a load took 300 ms, and
            // holdOffMs() builds on that.
            m_lastLoadEndMs = m_clock.elapsed();
            m_lastLoadMs = m_lastLoadEndMs - m_loadSentMs;
            if (m_loadAgain) {
                m_loadAgain = false;
                // The load ended just now, so the full hold-off applies and no elapsed time is
                // taken off as in onListChanged.
                scheduleLoad(qMax(kSettleMs, holdOffMs()));
            }
        }
    }
    if (succeeded)
        m_listNotify.notify(nullptr, 0);
}

void QDvrController::replaceRecorders(const QList<QDvrInfo> &list)
{
    // The records are replaced where they stand, and only the ids that the
    // list left out are removed after: with thousands of recorders, freeing
    // the hash and building it again was most of what a reload cost.
    const quint64 number = ++m_lists;
    int held = 0; // the list's ids, each once
    for (const QDvrInfo &dvr : list) {
        Mirrored &entry = m_dvrs[dvr.dvrId];
        // An id listed twice is counted once, and its last record wins.
        if (entry.list != number) {
            entry.list = number;
            ++held;
        }
        entry.dvr = dvr;
    }
    // If the mirror holds A, B and C and the list brings A, A and D, then held is 2 but the mirror
    // has 4 entries, so B and C are removed. Equal numbers mean that nothing is stale.
    if (held == m_dvrs.size())
        return;
    for (auto it = m_dvrs.begin(); it != m_dvrs.end();)
        it = it->list == number ? std::next(it) : m_dvrs.erase(it);
}

void QDvrController::onDvrFinished(QString dvrId)
{
    QIfHolder<IfMsg> change;
    {
        QMutexLocker lock(&m_mutex);
        // A holder of its own keeps the command and its response alive when the entry is removed
        // from m_pendingDvrs below.
        const QIfHolder<IfCmd> command = m_pendingDvrs.value(dvrId);
        if (!command)
            return;
        if (command->isSucceeded()) {
            const QDvrGetRes *response = qCmdResponse<QDvrGet>(command.get());
            // Adds the recorder if the mirror does not have it yet.
            m_dvrs[dvrId].dvr = response->dvr;
            m_alarms.insert(response->alarm.alarmId, response->alarm);
            change = m_changeMessages.take(dvrId);
        }
        if (command->isFinished()) {
            if (m_callbacks)
                m_callbacks->remove(command->notify());
            m_pendingDvrs.remove(dvrId);
        }
    }
    // Told after the record is stored, so a listener that calls dvrInfo() gets the new one.
    if (change)
        m_dvrNotify.notify(change.get(), 0);
}

// Called with the mutex held. Looks the video-server manager up anew and sends it the recorders
// now, or when it attaches. The former subscription is removed first, so that two never stand side
// by side.
void QDvrController::connectVideoServers()
{
    if (m_videoServerProxy && m_callbacks)
        m_callbacks->remove(m_videoServerProxy->connectionNotify());
    m_videoServerProxy = nullptr;
    IfObjectManager *objects = m_app ? m_app->objectManager() : nullptr;
    if (!objects || !m_callbacks)
        return;
    m_videoServerProxy = objects->object<IfObjectProxy>(
        QObjectPath(QStringLiteral("object.PelkConnectionManager"), m_ownName).toString());
    if (!m_videoServerProxy)
        return;
    if (m_videoServerProxy->isAttached())
        sendVideoServers();
    else
        m_callbacks->connect(
            m_videoServerProxy->connectionNotify(), this, &QDvrController::onVideoServerConnection);
}

void QDvrController::onVideoServerConnection()
{
    QMutexLocker lock(&m_mutex);
    // Told on detach too: only a served manager is sent the list.
    if (m_videoServerProxy && m_videoServerProxy->isAttached())
        sendVideoServers();
}

// The callers make sure that m_videoServerProxy is set and attached.
void QDvrController::sendVideoServers()
{
    // The list is sent once. A later attach sends nothing until the next recorder list calls
    // connectVideoServers() again.
    if (m_callbacks)
        m_callbacks->remove(m_videoServerProxy->connectionNotify());
    QIfHolder<QPelkConnectServers> command = qIoCreate<QPelkConnectServers>(m_app->ioManager());
    if (!command)
        return;
    QPelkConnectServersRequest &request = command->requestRecord();
    for (auto it = m_dvrs.constBegin(); it != m_dvrs.constEnd(); ++it) {
        // A recorder without an address or port cannot be connected to directly and is left out.
        if (it->dvr.address.isEmpty() || it->dvr.port == 0)
            continue;
        const QDvrConnectInfo info = connectInfo(it.key(), Video);
        QPelkServerInfo server;
        server.address = info.address;
        server.port = info.port;
        server.login = info.login;
        server.password = info.password;
        // Both lists grow together, so an id and its server share the same index.
        request.ids.append(it.key());
        request.servers.append(server);
    }
    // Not waited for: the video-server manager opens the connections itself.
    m_videoServerProxy->request(command.get());
}
