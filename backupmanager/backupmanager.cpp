/*
 * Keeps queues of backup tasks, takes commands for them through a served object, and copies the
 * recordings on one thread per queue. Commands change the queues under a single mutex, store the
 * whole list on disk and wake the runners. A runner picks the next task, refreshes its connection
 * data, runs a QBackupCopy with the mutex released and writes the outcome back under it. start
 * loads the stored tasks before it serves commands and starts the runners; stop cancels the
 * copies, joins the runners and saves, so that unfinished tasks go on at the next start.
 */
#include "backupmanager/backupmanager.h"

#include "backupmanager/backupcopy.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "framework/cmd.h"
#include "framework/cmddispatchframes.h"
#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/ifsettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char kObject[] = "object.PelkBackupManager..kiv";
const char kStoreFile[] = "/core/PelkBackupTasks.json";

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A folder name of the task's name: letters, digits, " ", "_", "-" and "."
// (not leading), the rest "_"; with the start of its id so that two tasks of
// one name never share a folder.
QString folderNameOf(const QPelkBackupTask &task)
{
    // The task "Gate/1: May" with the id "backupTask1234567890" gives "Gate_1_ May-12345678". The
    // first ten characters of the id are dropped, whatever they are; an id with no more than that
    // gives its own first eight instead. Each run works the name out again, so a resumed task must
    // get the same result to find its folder.
    QString name;
    for (const QChar c : task.name.trimmed().left(60))
        name += c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('_')
                || c == QLatin1Char('-') || (c == QLatin1Char('.') && !name.isEmpty())
            ? c
            : QLatin1Char('_');
    const QString id = task.taskId.mid(QStringLiteral("backupTask").size()).left(8);
    if (name.trimmed().isEmpty())
        name = QStringLiteral("backup");
    return name.trimmed() + QLatin1Char('-') + (id.isEmpty() ? task.taskId.left(8) : id);
}

// Part of the id goes into a folder name, so separators, dots and spaces are refused, as are empty
// ids and those over 100 characters. addTask and load both check it.
bool safeId(const QString &id)
{
    if (id.isEmpty() || id.size() > 100)
        return false;
    for (const QChar c : id)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    return true;
}

// The object's serving side: every command goes to the handler at once.
class Served final : public IfObjectProxyObserver
{
public:
    using Handler = std::function<void(IfMsgBase *)>;
    // If the object or its service can't be had, m_served stays false: publish then returns false
    // and the destructor detaches nothing.
    Served(IfObjectManager *objects, const QString &path, Handler handler)
        : m_handler(std::move(handler))
    {
        if (objects)
            m_proxy = objects->object<IfObjectProxy>(path);
        if (m_proxy)
            m_service = m_proxy.query<IfObjectProxyService>();
        m_served = m_service && m_service->attach(this);
    }
    ~Served() override
    {
        if (m_served)
            m_service->detach();
    }
    void takeCommand(IfMsgBase *command) override { m_handler(command); }
    bool attach(IfObjectProxyService *service) override { return service && service->attach(this); }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return m_service && m_service->detach(); }
    bool publish(IfMsgBase *message) { return m_served && m_service->notifyObservers(message); }

private:
    Handler m_handler;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfObjectProxyService> m_service;
    bool m_served = false;
};

} // namespace

// Commands arrive on their senders' threads while the runners work, and the mutex guards the
// queues, their entries and stopping. Methods ending in Locked need it held by the caller. It is
// not recursive, so load, listed, addTask, delTask and moveTask, which take it themselves, must
// not be called with it held.
class QBackupManager::Private
{
public:
    // Shared, because a runner goes on using its entry after delTask has taken it out of the
    // queue.
    struct Entry
    {
        QPelkBackupTask task;
        QList<qint32> done; // channels complete
        // Not stored on disk: after a restart load sets such a task to Waiting, and it is tried at
        // once.
        qint64 retryAtMs = 0;
        // Points to a local object of runner. It is set, used and cleared under the mutex only, so
        // delTask and stop never reach a copy that is gone.
        QBackupCopy *copy = nullptr; // while it runs
        // Tells the runner that the entry has left the queues, so its outcome is neither saved nor
        // published.
        bool removed = false;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    Private(IfApp *app, const Options &options)
        : app(app)
        , options(options)
    { }

    void log(const QString &text)
    {
        if (app && app->log())
            app->log()->log(text, QStringLiteral("PelkBackup"), QStringLiteral("Core"));
    }

    QString root() const
    {
        return app && app->settingsManager() ? app->settingsManager()->root() : QString();
    }

    // --- persistence (mutex held) ----------------------------------------

    void saveLocked()
    {
        // Without a settings folder the tasks live in memory only.
        if (root().isEmpty())
            return;
        QProtectedValues protection(QProtectedValues::keyFilePath(root()));
        QJsonArray list;
        for (int q = 0; q < kQueues; ++q)
            for (const EntryPtr &e : queues[q]) {
                const QPelkBackupTask &t = e->task;
                QString password;
                // A password that can't be protected is stored as empty, never as plain text. The
                // task itself is kept.
                if (!t.password.isEmpty()
                    && !protection.protect(t.password, QStringLiteral("PelkBackup"), &password)
                            .ok())
                    password.clear();
                QJsonArray channels, done;
                for (qint32 c : t.channels)
                    channels.append(c);
                for (qint32 c : e->done)
                    done.append(c);
                // The 64-bit times and sizes are written as strings, since a JSON number read as a
                // double is exact only up to 2^53; load turns them back with toLongLong. A key
                // changed here has to change there too.
                list.append(QJsonObject {{"queue", q}, {"taskId", t.taskId}, {"name", t.name},
                    {"dvrId", t.dvrId}, {"address", t.address}, {"login", t.login},
                    {"password", password}, {"port", t.port},
                    {"beginTime", QString::number(t.beginTime)},
                    {"endTime", QString::number(t.endTime)}, {"channels", channels},
                    {"destination", t.destination}, {"number", t.number}, {"text", t.text},
                    {"addPlayer", t.addPlayer}, {"size", QString::number(t.size)},
                    {"files", QString::number(t.files)}, {"progress", t.progress},
                    {"startTime", QString::number(t.startTime)},
                    {"finishTime", QString::number(t.finishTime)}, {"state", t.state},
                    {"message", t.message}, {"done", done}});
            }
        QDir().mkpath(root() + QStringLiteral("/core"));
        // QSaveFile writes beside the old file and replaces it in commit, so a crash half-way
        // leaves the previous list whole.
        QSaveFile file(root() + QLatin1String(kStoreFile));
        if (file.open(QIODevice::WriteOnly)) {
            // Set before any content is written, so that other users can't read the list in the
            // meantime.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QJsonDocument(list).toJson());
            if (!file.commit())
                log(QStringLiteral("Can't keep the backup tasks in %1").arg(file.fileName()));
        }
    }

    void load()
    {
        QFile file(root() + QLatin1String(kStoreFile));
        if (root().isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        QProtectedValues protection(QProtectedValues::keyFilePath(root()));
        const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
        std::lock_guard<std::mutex> lock(mutex);
        int resumed = 0;
        for (const QJsonValue &value : list) {
            const QJsonObject o = value.toObject();
            const int q = o.value("queue").toInt();
            auto e = std::make_shared<Entry>();
            QPelkBackupTask &t = e->task;
            t.taskId = o.value("taskId").toString();
            // A record with a queue out of range or an unfit id is skipped, and is gone from the
            // file at the next save.
            if (q < 0 || q >= kQueues || !safeId(t.taskId))
                continue;
            t.name = o.value("name").toString();
            t.dvrId = o.value("dvrId").toString();
            t.address = o.value("address").toString();
            t.login = o.value("login").toString();
            const QString stored = o.value("password").toString();
            // A stored password that can't be read leaves the task with an empty one instead of
            // dropping the task; the runner may still get a current one from the recorder list.
            if (!stored.isEmpty()
                && !protection
                        .read(stored, QStringLiteral("PelkBackup"),
                            QProtectedValues::PlainValues::Refused, &t.password)
                        .ok())
                t.password.clear();
            t.port = o.value("port").toInt();
            t.beginTime = o.value("beginTime").toString().toLongLong();
            t.endTime = o.value("endTime").toString().toLongLong();
            for (const QJsonValue &c : o.value("channels").toArray())
                t.channels.append(c.toInt());
            t.destination = o.value("destination").toString();
            t.number = o.value("number").toInt();
            t.text = o.value("text").toString();
            t.addPlayer = o.value("addPlayer").toBool();
            t.size = o.value("size").toString().toLongLong();
            t.files = o.value("files").toString().toLongLong();
            t.progress = o.value("progress").toInt();
            t.startTime = o.value("startTime").toString().toLongLong();
            t.finishTime = o.value("finishTime").toString().toLongLong();
            t.state = o.value("state").toInt();
            t.message = o.value("message").toString();
            // With these channels known, a resumed task copies only the rest. Finished and failed
            // tasks keep their state and are just listed.
            for (const QJsonValue &c : o.value("done").toArray())
                e->done.append(c.toInt());
            // A task that had not ended goes on.
            if (t.state == QPelkBackupTask::Running
                || t.state == QPelkBackupTask::ConnectionError) {
                t.state = QPelkBackupTask::Waiting;
                t.message = QStringLiteral("Resumed after a restart");
                ++resumed;
            }
            // saveLocked writes each queue from front to back, so appending restores the order.
            queues[q].push_back(e);
        }
        if (resumed > 0)
            log(QStringLiteral("%1 backup tasks resumed").arg(resumed));
    }

    // --- publishing -------------------------------------------------------

    void publish(const QPelkBackupTask &task)
    {
        QIfHolder<IfMsgBase> message;
        if (!served
            || !app->ioManager()->createById(IfPelkBackupTaskStatusMsg::kId, message.slot()))
            return;
        // Works on a copy, so that the password is cleared in the message and not in the task.
        QPelkBackupTask copy = task;
        copy.password.clear();
        static_cast<QPelkBackupTaskStatusMsg *>(message.get())->dataRecord() = copy;
        served->publish(message.get());
    }

    // --- commands (the sender's thread) -------------------------------------

    void handle(IfMsgBase *message)
    {
        // The type name decides which request record the command is read as, so name and template
        // argument must belong together in each branch. An unknown name is answered with false.
        const QString type = message->typeName();
        auto *command = static_cast<IfCmd *>(message);
        bool ok = false;
        if (type == QLatin1String("PelkBackupGetStatus"))
            ok = getStatus(command);
        else if (type == QLatin1String("PelkBackupAddTask"))
            ok = addTask(*qCmdRequest<QPelkBackupAddTask>(command));
        else if (type == QLatin1String("PelkBackupDelTask")) {
            const QPelkBackupDelTaskReq request = *qCmdRequest<QPelkBackupDelTask>(command);
            ok = delTask(request.queue, request.taskId);
        } else if (type == QLatin1String("PelkBackupMoveTask")) {
            const QPelkBackupMoveTaskReq request = *qCmdRequest<QPelkBackupMoveTask>(command);
            ok = moveTask(request.taskId, request.queue, request.position);
        }
        message->setResult(ok);
    }

    bool getStatus(IfCmd *command)
    {
        const int q = qCmdRequest<QPelkBackupGetStatus>(command)->queue;
        if (q < 0 || q >= kQueues)
            return false;
        qCmdResponse<QPelkBackupGetStatus>(command)->tasks = listed(q);
        return true;
    }

    // A queue's tasks as they leave the manager: the passwords stay here.
    QList<QPelkBackupTask> listed(int q)
    {
        QList<QPelkBackupTask> out;
        std::lock_guard<std::mutex> lock(mutex);
        for (const EntryPtr &e : queues[q]) {
            QPelkBackupTask t = e->task;
            t.password.clear();
            out.append(t);
        }
        return out;
    }

    bool addTask(const QPelkBackupAddTaskReq &r)
    {
        // The destination must be an existing folder, since only the task's own folder below it is
        // made later. An empty time range, an empty channel list or a port outside 1 to 65535 is
        // refused too.
        if (r.queue < 0 || r.queue >= kQueues || !safeId(r.taskId) || r.endTime <= r.beginTime
            || r.channels.isEmpty() || r.address.isEmpty() || r.port <= 0 || r.port > 65535
            || !QFileInfo(r.destination).isDir()) {
            log(QStringLiteral("Backup task refused: %1").arg(r.taskId));
            return false;
        }
        // One channel outside 0 to 255 refuses the whole task.
        for (qint32 c : r.channels)
            if (c < 0 || c > 255)
                return false;
        auto e = std::make_shared<Entry>();
        QPelkBackupTask &t = e->task;
        t.taskId = r.taskId;
        t.name = r.name;
        t.dvrId = r.dvrId;
        t.address = r.address;
        t.login = r.login;
        t.password = r.password;
        t.port = r.port;
        t.beginTime = r.beginTime;
        t.endTime = r.endTime;
        t.channels = r.channels;
        t.destination = QDir::cleanPath(QFileInfo(r.destination).absoluteFilePath());
        t.number = r.number;
        t.text = r.text;
        t.addPlayer = r.addPlayer;
        t.state = QPelkBackupTask::Waiting;
        {
            // The id must be new in all queues, not just in the requested one, because moveTask
            // looks a task up by its id alone. Check and insertion share one lock, so two equal
            // requests can't both get in.
            std::lock_guard<std::mutex> lock(mutex);
            for (int q = 0; q < kQueues; ++q)
                for (const EntryPtr &other : queues[q])
                    if (other->task.taskId == r.taskId)
                        return false;
            queues[r.queue].push_back(e);
            saveLocked();
        }
        log(QStringLiteral("Backup task added: %1 (%2)").arg(t.name, t.taskId));
        // A runner that is busy misses this call but loses nothing: it looks through its queue
        // again before it waits.
        wake.notify_all();
        return true;
    }

    bool delTask(int q, const QString &taskId)
    {
        if (q < 0 || q >= kQueues)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < queues[q].size(); ++i) {
            const EntryPtr e = queues[q].at(i);
            if (e->task.taskId != taskId)
                continue;
            // Deleting does not wait for a running copy. cancel only sets a flag; the runner ends
            // the copy later, sees removed and moves on.
            e->removed = true;
            if (e->copy)
                e->copy->cancel();
            queues[q].removeAt(i);
            saveLocked();
            return true;
        }
        return false;
    }

    bool moveTask(const QString &taskId, int q, int position)
    {
        if (q < 0 || q >= kQueues)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        for (int from = 0; from < kQueues; ++from)
            for (int i = 0; i < queues[from].size(); ++i) {
                const EntryPtr e = queues[from].at(i);
                if (e->task.taskId != taskId)
                    continue;
                if (from != q && e->copy)
                    return false; // a running task stays in its queue
                queues[from].removeAt(i);
                // The position is limited after the task was taken out: in a queue of three,
                // moving one to position 10 leaves two others and puts it at index 2, the end.
                // Negative positions mean the front.
                queues[q].insert(qBound(0, position, queues[q].size()), e);
                saveLocked();
                wake.notify_all();
                return true;
            }
        return false;
    }

    // --- runners ------------------------------------------------------------

    // The next task of the queue to run; mutex held.
    EntryPtr nextLocked(int q, qint64 now, qint64 *waitMs)
    {
        *waitMs = -1;
        // Waiting tasks go first, in queue order; one whose connection failed gets its turn only
        // when none is waiting, so an unreachable recorder does not hold up the queue.
        for (const EntryPtr &e : queues[q])
            if (e->task.state == QPelkBackupTask::Waiting)
                return e;
        for (const EntryPtr &e : queues[q])
            if (e->task.state == QPelkBackupTask::ConnectionError) {
                if (now >= e->retryAtMs)
                    return e;
                // The shortest wait wins: with retries due in 30 s and 10 s, waitMs becomes 10000.
                // It stays -1 when there is nothing to retry, and the runner then sleeps until it
                // is woken.
                const qint64 wait = e->retryAtMs - now;
                *waitMs = *waitMs < 0 ? wait : std::min(*waitMs, wait);
            }
        return nullptr;
    }

    void runner(int q)
    {
        // The lock is held through the whole loop except where it is released by hand or by a
        // wait, and each continue must be reached with it held.
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            qint64 waitMs = -1;
            const EntryPtr e = nextLocked(q, nowMs(), &waitMs);
            if (!e) {
                // No condition is passed to the waits: after any wake-up, a spurious one too, the
                // loop checks stopping and picks a task anew.
                if (waitMs < 0)
                    wake.wait(lock);
                else
                    wake.wait_for(lock, std::chrono::milliseconds(waitMs));
                continue;
            }
            // The recorder's connection as the console knows it now: a task
            // kept across a restart may name a proxy port or login of before.
            // Recordings are read over the recorder's video link, so its video
            // connection is taken, not the backup one the page puts into the
            // task (a port the recorders of this system do not serve).
            if (isProxyAddress(e->task.address)
                && proxyAddressNumber(e->task.address) != quint32(IfDvrController::Video))
                e->task.address = makeProxyAddress(proxyAddressHost(e->task.address),
                    proxyAddressName(e->task.address), quint32(IfDvrController::Video));
            if (controller && !e->task.dvrId.isEmpty()) {
                const QString dvrId = e->task.dvrId;
                // Released so that commands are still served while the recorder list answers. The
                // task may change in that time, hence the check after locking again.
                lock.unlock();
                const QDvrConnectInfo info = controller->connectInfo(dvrId, IfDvrController::Video);
                lock.lock();
                // Removed or moved to another queue meanwhile: not this runner's.
                if (e->removed || stopping || !queues[q].contains(e))
                    continue;
                // An empty address means the list has no connection to offer, and the task's own
                // data stay in use.
                if (!info.address.isEmpty()) {
                    e->task.address = info.address;
                    e->task.port = info.port;
                    e->task.login = info.login;
                    e->task.password = info.password;
                }
            }
            // The copy works on its own set of values, so it can run without the mutex while the
            // entry is shown or changed.
            QBackupCopyTask copyTask;
            copyTask.address = e->task.address;
            copyTask.port = e->task.port;
            copyTask.login = e->task.login;
            copyTask.password = e->task.password;
            copyTask.beginTime = e->task.beginTime;
            copyTask.endTime = e->task.endTime;
            copyTask.channels = e->task.channels;
            copyTask.folder = e->task.destination + QLatin1Char('/') + folderNameOf(e->task);
            copyTask.done = e->done;
            QBackupCopy copy(copyTask, options.timeoutMs);
            // From here until it is cleared after the run, delTask and stop can cancel this copy.
            e->copy = &copy;
            e->task.state = QPelkBackupTask::Running;
            if (e->task.startTime <= 0)
                e->task.startTime = nowMs();
            e->task.message = QStringLiteral("Copying to %1").arg(copyTask.folder);
            // A copy counts from zero in each run, so the earlier totals are added: a task with 3
            // files before the connection broke and 2 more now shows 5.
            const qint64 bytesBefore = e->task.size;
            const qint64 filesBefore = e->task.files;
            // Stored as Running before the work begins, so that a crash during the copy makes load
            // resume the task.
            saveLocked();
            QPelkBackupTask shown = e->task;
            lock.unlock();
            log(QStringLiteral("Backup task %1 started").arg(shown.taskId));
            publish(shown);
            qint64 lastReport = 0;
            // The callback runs on this same thread and takes the mutex itself, so run must be
            // called with it released, or the runner would lock up.
            const QBackupCopy::Result result = copy.run([&](const QBackupProgress &progress) {
                const qint64 now = nowMs();
                // At most one report in 500 ms is passed on, except that 100 percent always gets
                // through.
                if (now - lastReport < 500 && progress.percent < 100)
                    return;
                lastReport = now;
                QPelkBackupTask current;
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    e->task.size = bytesBefore + progress.bytes;
                    e->task.files = filesBefore + progress.files;
                    e->task.progress = progress.percent;
                    current = e->task;
                }
                publish(current);
            });
            // Done before the task becomes Finished and without the mutex, as copying a file may
            // take a while. A failure here is only logged and does not change the task's outcome.
            if (result == QBackupCopy::Result::Finished && e->task.addPlayer)
                copyPlayer(copyTask.folder);
            lock.lock();
            e->copy = nullptr;
            // Taken over whatever the result, so that a retry after a lost connection skips the
            // channels already complete.
            e->done = copy.task().done;
            e->task.size = bytesBefore + copy.progress().bytes;
            e->task.files = filesBefore + copy.progress().files;
            switch (result) {
            case QBackupCopy::Result::Finished:
                e->task.state = QPelkBackupTask::Finished;
                e->task.progress = 100;
                e->task.finishTime = nowMs();
                e->task.message = QStringLiteral("Finished: %1").arg(copyTask.folder);
                break;
            case QBackupCopy::Result::Failed:
                e->task.state = QPelkBackupTask::Failed;
                e->task.finishTime = nowMs();
                e->task.message = copy.error();
                break;
            case QBackupCopy::Result::ConnectionLost:
                e->task.state = QPelkBackupTask::ConnectionError;
                e->task.message = QStringLiteral("Waiting for the recorder: %1").arg(copy.error());
                // No finish time is set, since the task is not over: nextLocked offers it again
                // once this moment has passed.
                e->retryAtMs = nowMs() + options.retryMs;
                break;
            // The state stays Running on purpose of the restart: a task cancelled by stop is saved
            // that way, and load turns it back into Waiting. One cancelled by delTask is dropped
            // just below.
            case QBackupCopy::Result::Cancelled:
                break;
            }
            // delTask has already removed and saved it; the lock is still held, as the loop
            // expects.
            if (e->removed)
                continue;
            saveLocked();
            // Log and message use a copy, so the mutex is free while observers are told.
            shown = e->task;
            lock.unlock();
            log(QStringLiteral("Backup task %1: %2").arg(shown.taskId, shown.message));
            publish(shown);
            lock.lock();
        }
    }

    void copyPlayer(const QString &folder)
    {
        const QString player = options.applicationFolder + QStringLiteral("/backup/KivPlayer");
        // A missing player is no error for the backup, which is complete without it.
        if (options.applicationFolder.isEmpty() || !QFileInfo::exists(player)) {
            log(QStringLiteral("No archive player to copy beside the backup (%1)").arg(player));
            return;
        }
        const QString target = folder + QStringLiteral("/KivPlayer");
        // QFile::copy does not overwrite, so a player left by an earlier run is removed first.
        QFile::remove(target);
        if (!QFile::copy(player, target))
            log(QStringLiteral("Can't copy the archive player to %1").arg(target));
    }

    IfApp *app;
    Options options;
    IfDvrController *controller = nullptr; // the console's recorder list, if any
    std::unique_ptr<Served> served;
    std::mutex mutex;
    std::condition_variable wake;
    QList<EntryPtr> queues[kQueues];
    bool stopping = false;
    std::vector<std::thread> runners;
};

QBackupManager::QBackupManager(IfApp *app, const Options &options)
    : d(std::make_unique<Private>(app, options))
{ }

QBackupManager::~QBackupManager()
{
    stop();
}

void QBackupManager::start()
{
    // served doubles as the sign of being started, so a second start does nothing until stop has
    // reset it.
    if (!d->app || !d->app->ioManager() || d->served)
        return;
    registerPelkBackupMessages(d->app->ioManager());
    // The recorder list is optional. Without it each task runs with the connection data it was
    // given.
    void *controller = nullptr;
    if (d->app->pluginManager()
        && d->app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &controller))
        d->controller = static_cast<IfDvrController *>(controller);
    // Loaded before commands are served, so that the first status request sees the stored tasks
    // and a new id is checked against them.
    d->load();
    d->served = std::make_unique<Served>(d->app->objectManager(), QLatin1String(kObject),
        [this](IfMsgBase *command) { d->handle(command); });
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = false;
    }
    // Started last, because the runners use controller and served without the lock and need both
    // in place.
    for (int q = 0; q < kQueues; ++q)
        d->runners.emplace_back([this, q] { d->runner(q); });
}

void QBackupManager::stop()
{
    // Nothing to do if never started or already stopped, so the destructor may follow an explicit
    // stop.
    if (!d->served)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
        // Without the cancel, join would wait for whole copies; with it, a copy ends at its next
        // look at the flag.
        for (int q = 0; q < kQueues; ++q)
            for (const auto &e : d->queues[q])
                if (e->copy)
                    e->copy->cancel();
    }
    d->wake.notify_all();
    // Joined with the mutex free, because each runner needs it to write back its result and leave
    // the loop.
    for (std::thread &runner : d->runners)
        runner.join();
    d->runners.clear();
    {
        // A task stopped by the end of the console runs again at the next start.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->saveLocked();
    }
    // Reset only after the join, as runners publish through it to the last.
    d->served.reset();
}

QList<QPelkBackupTask> QBackupManager::tasks(int queue)
{
    if (queue < 0 || queue >= kQueues)
        return {};
    return d->listed(queue);
}
