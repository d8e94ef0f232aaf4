/*
 * Shares ini-file groups among the settings objects open on them and carries changes to disk in
 * stages. A change takes the group's write lock and starts a delay; the object then joins a save
 * queue, whose slices call its observer. The observer writes into the QSettings that a whole group
 * tree shares, and a background thread syncs that file after a settle time. A commit frees the
 * lock and makes the group's other objects reload. Groups are kept per server id; disconnecting
 * saves them first and then marks their objects deleted.
 */
#include "client/shell/settingsmanager.h"

#include "client/shell/callback.h"
#include "client/shell/settingslocal.h"

#include "core/iftask.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTimerEvent>
#include <QtDebug>

#include <atomic>

namespace {

// The lines go to the default category, as qDebug's do, but are only
// formatted where that category's debug output is on: opening a layout tree
// makes thousands of groups.
const QLoggingCategory &settingsLog()
{
    return *QLoggingCategory::defaultCategory();
}

// A group's file on the GUI thread: a change is not written by the event
// loop here (QSettings asks for that with an update request) but by the
// writer.
class QGroupFile final : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        // Swallowing the request keeps disk work off this thread; the change stays in memory until
        // the writer syncs the same path.
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

std::unique_ptr<QSettings> openFile(const QString &path)
{
    auto file = std::make_unique<QGroupFile>(path, QSettings::IniFormat);
    file->setFallbacksEnabled(false);
    return file;
}

// Opens the group's section of the shared file for one access.
class QSection
{
public:
    // The QSettings is shared by the groups of one file, so the section must be left again after
    // each access; otherwise the next beginGroup would nest below it.
    QSection(QSettings *file, const QString &name)
        : m_file(file)
    {
        m_file->beginGroup(name);
    }
    ~QSection() { m_file->endGroup(); }
    QSection(const QSection &) = delete;
    QSection &operator=(const QSection &) = delete;

private:
    QSettings *const m_file;
};

} // namespace

// ---------------------------------------------------------------- writer

void QSettingsWriter::setSettleTime(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settle = std::chrono::milliseconds(ms);
}

QSettingsWriter::~QSettingsWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stopping does not drop work: run skips the remaining waits and returns only once the
        // queue is empty, so the join waits for the last file.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void QSettingsWriter::schedule(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A path already waiting keeps its first due time, so steady changes cannot put the write
        // off. With a settle time of 200 ms, changes at 0 and 150 ms both go out at about 200 ms.
        if (m_queued.contains(path))
            return;
        m_queued.insert(path);
        m_queue.push_back({path, Clock::now() + m_settle});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

// Blocks the caller until the queue is empty and no file is being written. The raised count makes
// run ignore due times; as a count, it lets several callers wait at once.
void QSettingsWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_flushing;
    m_wake.notify_all();
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    --m_flushing;
}

int QSettingsWriter::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

bool QSettingsWriter::isPending(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queued.contains(path) || (m_busy && m_writing == path);
}

void QSettingsWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const Clock::time_point due = m_queue.front().due;
        if (!m_stop && m_flushing == 0 && Clock::now() < due) {
            // Sleeps until the front path is due, or less if a flush or the destructor asks for
            // haste. The state is then judged afresh, as the mutex was free meanwhile.
            m_wake.wait_until(lock, due, [this] { return m_stop || m_flushing > 0; });
            continue;
        }
        const QString path = m_queue.front().path;
        m_queue.pop_front();
        // Taken out before the write, so that a change arriving during it queues the path again
        // instead of being lost.
        m_queued.remove(path);
        m_busy = true;
        m_writing = path;
        lock.unlock();
        {
            // QSettings objects on one file in one process share their unsaved changes, so syncing
            // this short-lived object writes what the group's own object holds.
            QSettings file(path, QSettings::IniFormat);
            file.sync();
            if (file.status() != QSettings::NoError)
                qWarning(" settings: cannot write %s", qPrintable(path));
        }
        lock.lock();
        m_busy = false;
        m_writing.clear();
        ++m_written;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

// The first character must be a letter or a brace; digits, underscores and hyphens may follow.
// Dots and slashes are refused, which matters because names become file paths and dot-joined
// sections: "cam_1" passes, while "1cam", "a.b" and an empty name fail.
bool isValidSettingsName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[a-zA-Z\\{\\}][a-zA-Z0-9_\\-\\{\\}]*\\z"));
    return pattern.match(name).hasMatch();
}

// ---------------------------------------------------------------- registry

QSettingsGroup *QSettingsGroupRegistry::getOrCreate(
    const QString &path, const QString &fullName, const std::shared_ptr<QSettingsContext> &context)
{
    if (QSettingsGroup *existing = groups.value(fullName))
        return existing;
    auto *group = new QSettingsGroup(owner, path, fullName, context);
    groups.insert(fullName, group);
    return group;
}

// Pass the writer to keep groups whose file still waits to be written: destroying their QSettings
// would write it on this thread. Without a writer, every idle group goes.
void QSettingsGroupRegistry::removeAllIdle(const QSettingsWriter *writer)
{
    for (auto it = groups.begin(); it != groups.end();) {
        if (it.value()->isIdle() && !(writer && writer->isPending(it.value()->path()))) {
            delete it.value();
            it = groups.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------- group

QSettingsGroup::QSettingsGroup(QSettingsGroup *parent, const QString &path, const QString &name,
    std::shared_ptr<QSettingsContext> context)
    : QObject(parent)
    , m_parent(parent)
    , m_path(path)
    , m_name(name)
    , m_context(std::move(context))
    , m_top(path.isEmpty() ? nullptr
              : parent     ? parent->m_top
                           : this)
{
    m_children.owner = this;
    qCDebug(settingsLog, " settings: create group '%s'", qPrintable(m_name));
}

QSettingsGroup::~QSettingsGroup()
{
    // Children are QObject children and go after this body; they must not
    // reach back into this registry.
    for (QSettingsGroup *child : qAsConst(m_children.groups))
        delete child;
    m_children.groups.clear();
    qCDebug(settingsLog, " settings: delete group '%s'", qPrintable(m_name));
}

QSettingsGroup *QSettingsGroup::topLevel()
{
    QSettingsGroup *group = this;
    while (group->m_parent)
        group = group->m_parent;
    return group;
}

// The file is held by the top-level group and shared by the tree below it. Null when the group has
// no path or the file does not exist; m_looked keeps a missing file from being looked up on every
// read until reread clears it.
QSettings *QSettingsGroup::file() const
{
    if (!m_top)
        return nullptr;
    if (!m_top->m_ownFile && !m_top->m_looked) {
        m_top->m_looked = true;
        if (QFileInfo::exists(m_path))
            m_top->m_ownFile = openFile(m_path);
    }
    return m_top->m_ownFile.get();
}

QSettings *QSettingsGroup::fileForWriting()
{
    if (!m_top)
        return nullptr;
    if (!m_top->m_ownFile)
        m_top->m_ownFile = openFile(m_path);
    return m_top->m_ownFile.get();
}

QVariant QSettingsGroup::value(const QString &key, const QVariant &defaultValue) const
{
    QSettings *settings = file();
    if (!settings)
        return defaultValue;
    QSection section(settings, m_name);
    return settings->value(key, defaultValue);
}

void QSettingsGroup::setValue(const QString &key, const QVariant &value)
{
    QSettings *settings = fileForWriting();
    if (!settings)
        return;
    {
        QSection section(settings, m_name);
        settings->setValue(key, value);
    }
    markChanged();
}

// Keys of child groups are not included: the child N of G is the section "G.N" beside G, not
// inside it.
QStringList QSettingsGroup::allKeys() const
{
    QSettings *settings = file();
    if (!settings)
        return QStringList();
    QSection section(settings, m_name);
    return settings->allKeys();
}

void QSettingsGroup::reread()
{
    if (!m_top)
        return;
    if (!m_top->m_ownFile) {
        // Not open: looked for again, as another program may have made it.
        m_top->m_looked = false;
        file();
        return;
    }
    // The sync picks up changes made by other programs. It is left out while a write is pending,
    // since it would also write those changes, here on the calling thread.
    if (!m_context->writer.isPending(m_path))
        m_top->m_ownFile->sync();
}

void QSettingsGroup::markChanged()
{
    if (!m_path.isEmpty())
        m_context->writer.schedule(m_path);
}

// One holder at a time. Asking again as the holder succeeds but is not counted, so a single unlock
// frees the group.
bool QSettingsGroup::lock(QSettingsGlobal *object)
{
    if (m_path.isEmpty() || (m_lockHolder && m_lockHolder != object))
        return false;
    m_lockHolder = object;
    return true;
}

bool QSettingsGroup::unlock(QSettingsGlobal *object)
{
    if (m_lockHolder != object)
        return false;
    m_lockHolder = nullptr;
    return true;
}

bool QSettingsGroup::isLockedBy(const QSettingsGlobal *object) const
{
    return m_lockHolder == object;
}

bool QSettingsGroup::canLock(const QSettingsGlobal *object) const
{
    return !m_path.isEmpty() && (!m_lockHolder || m_lockHolder == object);
}

void QSettingsGroup::attach(QSettingsGlobal *object)
{
    if (!m_attached.contains(object))
        m_attached.append(object);
}

// May delete this group, and idle parents with it, so the caller must not use the group
// afterwards. A top-level group has no parent and stays.
void QSettingsGroup::detach(QSettingsGlobal *object)
{
    if (m_lockHolder == object)
        m_lockHolder = nullptr;
    m_attached.removeAll(object);
    if (isIdle() && m_parent)
        pruneFromParent(m_parent, this);
}

QSettingsGroup *QSettingsGroup::child(const QString &name)
{
    // Any other name leads to one shared child without a path: the caller still gets a group, but
    // reads give defaults, writes do nothing and locking fails.
    if (isValidSettingsName(name))
        return m_children.getOrCreate(m_path, m_name + QLatin1Char('.') + name, m_context);
    return m_children.getOrCreate(QString(), QString(), m_context);
}

void QSettingsGroup::invalidateAll(bool recursive, const QSettingsGlobal *except)
{
    if (m_path.isEmpty())
        return;
    const QList<QSettingsGlobal *> objects = m_attached;
    for (QSettingsGlobal *object : objects)
        if (object != except)
            object->invalidate();
    if (recursive)
        for (QSettingsGroup *child : m_children.groups.values())
            child->invalidateAll(true);
}

void QSettingsGroup::saveAll(bool recursive)
{
    if (m_path.isEmpty())
        return;
    if (m_lockHolder)
        m_lockHolder->saveNow();
    if (recursive)
        for (QSettingsGroup *child : m_children.groups.values())
            child->saveAll(true);
}

void QSettingsGroup::deleteAll(bool recursive)
{
    if (m_path.isEmpty())
        return;
    const QList<QSettingsGlobal *> objects = m_attached;
    for (QSettingsGlobal *object : objects)
        object->markDeleted();
    if (recursive)
        for (QSettingsGroup *child : m_children.groups.values())
            child->deleteAll(true);
}

void QSettingsGroup::removeFromFile()
{
    if (m_path.isEmpty())
        return;
    QSettings *const settings = fileForWriting();
    if (!m_parent) {
        settings->clear();
        markChanged();
        qCDebug(settingsLog, " settings: removed top-level group '%s' ", qPrintable(m_name));
        return;
    }
    const QString below = m_name + QLatin1Char('.');
    const QStringList sections = settings->childGroups();
    for (const QString &section : sections) {
        // Removing "G.A" also takes "G.A.B" but leaves "G.AB".
        if (section != m_name && !section.startsWith(below))
            continue;
        settings->remove(section);
        qCDebug(settingsLog, " settings: removed group '%s'", qPrintable(section));
    }
    markChanged();
}

// Deletes the child if it is idle and then climbs, deleting parents that have become idle through
// it. Once the last object on "A.B.C" is gone, "A.B.C" and then an unused "A.B" go, while the
// top-level "A" stays for its registry.
void QSettingsGroup::pruneFromParent(QSettingsGroup *group, QSettingsGroup *child)
{
    while (group && child) {
        auto &groups = group->m_children.groups;
        const auto it = groups.find(child->m_name);
        if (it != groups.end() && it.value() == child && child->isIdle()) {
            groups.erase(it);
            delete child;
        }
        if (!group->isIdle() || !group->m_parent)
            return;
        child = group;
        group = group->m_parent;
    }
}

void QSettingsGroup::dump() const
{
    qCDebug(settingsLog, "group %s", qPrintable(m_name));
    for (int i = 0; i < m_attached.size(); ++i)
        qCDebug(settingsLog, "    settings ?");
    for (const QSettingsGroup *child : m_children.groups)
        child->dump();
}

// ---------------------------------------------------------------- save queue

QSettingsSaveQueue::QSettingsSaveQueue(QSettingsContext *context)
    : m_context(context)
{
    m_clock.start();
}

QSettingsSaveQueue::~QSettingsSaveQueue()
{
    cancelSlice();
    for (QSettingsGlobal *object : qAsConst(m_objects))
        object->m_saveQueued = false;
    for (const auto &entry : m_delayed)
        entry.first->m_delayed = false;
}

// While saveDelayMs stays unchanged, the front entry is due first, so one timer serves the whole
// list. The stored position lets undelay remove an entry without a search.
void QSettingsSaveQueue::delay(QSettingsGlobal *object)
{
    if (object->m_delayed)
        return;
    m_delayed.emplace_back(object, m_clock.elapsed() + m_context->saveDelayMs);
    object->m_delayedAt = std::prev(m_delayed.end());
    object->m_delayed = true;
    if (m_delayed.size() == 1)
        armDelayTimer();
}

void QSettingsSaveQueue::undelay(QSettingsGlobal *object)
{
    if (!object->m_delayed)
        return;
    m_delayed.erase(object->m_delayedAt);
    object->m_delayed = false;
    // A timer left for a removed first entry finds the next one not due
    // and waits on for it.
    if (m_delayed.empty())
        m_delayTimer.stop();
}

void QSettingsSaveQueue::endDelays()
{
    m_delayTimer.stop();
    const qint64 now = m_clock.elapsed();
    while (!m_delayed.empty() && m_delayed.front().second <= now) {
        QSettingsGlobal *object = m_delayed.front().first;
        // Taken off the list and its flag cleared first, because onSaveTimer calls undelay, which
        // would otherwise erase an entry that is already gone.
        m_delayed.pop_front();
        object->m_delayed = false;
        object->onSaveTimer();
    }
    armDelayTimer();
}

void QSettingsSaveQueue::armDelayTimer()
{
    if (m_delayed.empty()) {
        m_delayTimer.stop();
        return;
    }
    const qint64 wait = m_delayed.front().second - m_clock.elapsed();
    m_delayTimer.start(int(qMax<qint64>(0, wait)), Qt::PreciseTimer, this);
}

void QSettingsSaveQueue::add(QSettingsGlobal *object)
{
    if (object->m_saveQueued)
        return;
    object->m_saveQueued = true;
    m_objects.append(object);
    if (m_objects.size() == 1)
        requestSlice();
}

void QSettingsSaveQueue::remove(QSettingsGlobal *object)
{
    if (!object->m_saveQueued)
        return;
    object->m_saveQueued = false;
    m_objects.removeOne(object);
    if (m_objects.isEmpty())
        cancelSlice();
}

// Runs saves until the time budget is used up and leaves the rest to another slice, so that a long
// queue does not hold up the event loop. With a budget of 5 ms and saves of 3 ms, two run per
// slice.
void QSettingsSaveQueue::runSlice()
{
    m_task = nullptr;
    m_timer.stop();
    QElapsedTimer slice;
    slice.start();
    // One save at least per slice, so that the queue always moves on.
    while (!m_objects.isEmpty()) {
        QSettingsGlobal *object = m_objects.takeFirst();
        // Off the queue before the save, so that the save may queue the object anew.
        object->m_saveQueued = false;
        object->onSaveDue();
        if (slice.elapsed() >= kSliceMs)
            break;
    }
    if (!m_objects.isEmpty())
        requestSlice();
}

void QSettingsSaveQueue::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId()) {
        runSlice();
        return;
    }
    if (event->timerId() == m_delayTimer.timerId()) {
        endDelays();
        return;
    }
    QObject::timerEvent(event);
}

void QSettingsSaveQueue::requestSlice()
{
    // At most one request is outstanding; an object added during a slice may have made it already.
    if (m_task || m_timer.isActive())
        return;
    if (m_context->saveScheduler) {
        m_task = new QCoreTaskMethod<QSettingsSaveQueue>(this, &QSettingsSaveQueue::runSlice);
        m_context->saveScheduler->post(m_task.get());
    } else {
        m_timer.start(0, this);
    }
}

void QSettingsSaveQueue::cancelSlice()
{
    if (m_task) {
        m_task->cancel();
        m_task = nullptr;
    }
    m_timer.stop();
}

// ---------------------------------------------------------------- settings object

// The deferred save on a task scheduler: cancelled when the save timer stops.
class QSettingsGlobal::SaveTask final : public IfTaskCancellable
{
    Q_IF_COUNTED

public:
    explicit SaveTask(QSettingsGlobal *owner)
        : m_owner(owner)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<QIfAs<IfUnknownObject, IfTask>, IfTask, IfTaskCancellable>(
            this, id, out);
    }
    void run() override
    {
        // The scheduler may still run a cancelled task, and the owner may be deleted by then, so
        // the flag is tested before the owner is touched.
        if (!m_cancelled.load())
            m_owner->onSaveTimer();
    }
    void cancel() override { m_cancelled.store(true); }

private:
    QSettingsGlobal *const m_owner;
    std::atomic<bool> m_cancelled {false};
};

// Joins the group and looks for newer contents of its file. The reload event serves as a marker:
// timerEvent knows it by its address.
QSettingsGlobal::QSettingsGlobal(QSettingsGroup *group, bool deleted)
    : m_group(group)
    , m_deleted(deleted)
    , m_notify(nullptr)
    , m_reloadEvent(new QTimerEvent(0))
{
    m_notify = new QNotifyObject(this, m_reloadEvent);
    m_group->attach(this);
    m_group->reread();
    if (m_deleted)
        qWarning(" settings: deleted object created: %s ", qPrintable(m_group->name()));
}

// Unsaved changes are dropped with only a warning. The pending save is withdrawn while the group
// still exists, and the top is fetched before detach, which may delete the group. An orphaned
// tree, left behind by its manager, goes with its last object.
QSettingsGlobal::~QSettingsGlobal()
{
    if (hasLock())
        qWarning(
            " settings: deleting object with unsaved settings: %s ", qPrintable(m_group->name()));
    stopSaveTimer();
    m_group->unlock(this);
    QSettingsGroup *top = m_group->topLevel();
    m_group->detach(this);
    if (top->isOrphan() && top->isIdle())
        delete top;
}

bool QSettingsGlobal::isSavePending() const
{
    return m_saveTask || m_delayed || m_saveQueued;
}

void QSettingsGlobal::startSaveTimer()
{
    const QSettingsContext &context = m_group->context();
    if (context.saveScheduler) {
        m_saveTask = new SaveTask(this);
        context.saveScheduler->postDelayed(context.saveDelayMs, m_saveTask.get());
    } else {
        m_group->saveQueue().delay(this);
    }
}

void QSettingsGlobal::stopSaveTimer()
{
    if (m_saveTask) {
        m_saveTask->cancel();
        m_saveTask = nullptr;
    }
    m_group->saveQueue().undelay(this);
    m_group->saveQueue().remove(this);
}

void QSettingsGlobal::onSaveTimer()
{
    // Must come before add, because it also takes the object out of the save queue.
    stopSaveTimer();
    m_group->saveQueue().add(this);
}

// Needs no check of the lock: setModified took it, and commit, invalidate and markDeleted withdraw
// the save when they release it.
void QSettingsGlobal::onSaveDue()
{
    if (m_observer)
        m_observer->save(this);
}

void QSettingsGlobal::timerEvent(QTimerEvent *event)
{
    // The reload comes through the event loop, so the state is checked again: an object validated
    // or deleted meanwhile does not load.
    if (event == m_reloadEvent) {
        if (m_observer && !m_deleted && !m_valid)
            m_observer->load(this);
        return;
    }
    QObject::timerEvent(event);
}

// Called when this view has become stale. A pending save and the lock are given up, so unsaved
// changes lose to the reload. An object already invalid is skipped and gets no second notice.
void QSettingsGlobal::invalidate()
{
    if (m_deleted || !m_valid)
        return;
    m_valid = false;
    stopSaveTimer();
    m_notify->postNotify();
    m_group->unlock(this);
    qCDebug(settingsLog, " settings: invalidating object: %s", qPrintable(m_group->name()));
}

// From here on writing and locking fail and no reload notice is followed, while value still reads
// the group.
void QSettingsGlobal::markDeleted()
{
    if (m_deleted)
        return;
    m_deleted = true;
    stopSaveTimer();
    m_notify->cancelNotify();
    m_group->unlock(this);
    qCDebug(settingsLog, " settings: deleting group: %s ", qPrintable(m_group->name()));
}

void QSettingsGlobal::setParent(QObject *parent)
{
    QObject::setParent(parent);
}

// Objects are marked deleted before the sections go, so that no pending save of theirs writes them
// back. The final prune drops the group if it is idle, as child may have created it just for this
// call.
void QSettingsGlobal::removeGroup(const QString &name)
{
    QSettingsGroup *child = m_group->child(name);
    child->deleteAll(true);
    child->removeFromFile();
    QSettingsGroup::pruneFromParent(m_group, child);
}

// A write needs a live object with a current view that holds the lock; with a stale view it could
// overwrite values it has not seen.
bool QSettingsGlobal::checkWritable() const
{
    if (m_deleted) {
        qWarning(" settings: Trying to write to deleted group %s ", qPrintable(m_group->name()));
        return false;
    }
    if (m_valid) {
        if (m_group->isLockedBy(this))
            return true;
        qWarning(" settings: Trying to write to group %s without write lock",
            qPrintable(m_group->name()));
        return false;
    }
    qWarning(" settings: Trying to write to invalid group %s ", qPrintable(m_group->name()));
    return false;
}

void QSettingsGlobal::setValue(const QString &key, const QVariant &value)
{
    if (!checkWritable())
        return;
    m_group->setValue(key, value);
}

QVariant QSettingsGlobal::value(const QString &key, const QVariant &defaultValue) const
{
    return m_group->value(key, defaultValue);
}

void QSettingsGlobal::setValues(const QHash<QString, QVariant> &values)
{
    if (!checkWritable())
        return;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_group->setValue(it.key(), it.value());
}

QHash<QString, QVariant> QSettingsGlobal::values() const
{
    QHash<QString, QVariant> result;
    const QStringList keys = allKeys();
    for (const QString &key : keys)
        result.insert(key, value(key, QVariant()));
    return result;
}

void QSettingsGlobal::setObserver(PersistentObjectInterface *observer)
{
    m_observer = observer;
}

GlobalSettingsInterface *QSettingsGlobal::group(const QString &name)
{
    return new QSettingsGlobal(m_group->child(name), m_deleted);
}

void QSettingsGlobal::saveNow()
{
    if (hasLock() && m_observer)
        m_observer->save(this);
}

void QSettingsGlobal::loadNow()
{
    if (m_observer)
        m_observer->load(this);
}

// Keeps the lock until the save commits, so other objects of the group cannot modify it meanwhile.
// Further calls do not restart the delay: with 1000 ms, changes at 0 and 900 ms are saved together
// at about 1000 ms.
bool QSettingsGlobal::setModified()
{
    if (m_deleted || !lock()) {
        qWarning(" settings: group modification '%s' failed !", qPrintable(m_group->name()));
        return false;
    }
    if (!isSavePending()) {
        // A reload still on its way would replace the change just made with the stored values.
        m_notify->cancelNotify();
        startSaveTimer();
    }
    qCDebug(settingsLog, " settings: modified group '%s'", qPrintable(m_group->name()));
    return true;
}

void QSettingsGlobal::validate()
{
    if (m_deleted || m_valid)
        return;
    m_notify->cancelNotify();
    m_valid = true;
    qCDebug(settingsLog, " settings: validating object: %s", qPrintable(m_group->name()));
}

bool QSettingsGlobal::isLocked() const
{
    return hasLock();
}

bool QSettingsGlobal::isDeleted() const
{
    return m_deleted;
}

bool QSettingsGlobal::lock()
{
    return !m_deleted && m_group->lock(this);
}

// Writes nothing itself: setValue has already changed the shared file object and queued its path.
// The lock goes before the others are told, so that they can take it.
bool QSettingsGlobal::commit()
{
    if (!hasLock())
        return false;
    m_group->unlock(this);
    stopSaveTimer();
    // The others reload; this object's view is the one written (a reload
    // notice to itself, posted and taken back at once, would cost a walk
    // of the whole posted-event list while a thousand scenes store their
    // defaults in one pass of the event loop).
    m_group->invalidateAll(false, this);
    validate();
    return true;
}

bool QSettingsGlobal::canLock() const
{
    return !m_deleted && m_group->canLock(this);
}

bool QSettingsGlobal::hasLock() const
{
    return m_group->isLockedBy(this);
}

QStringList QSettingsGlobal::allKeys() const
{
    return m_group->allKeys();
}

// ---------------------------------------------------------------- manager

QSettingsManager::QSettingsManager(QObject *parent)
    : QObject(parent)
    , m_context(std::make_shared<QSettingsContext>())
{ }

// Flushing first means that no group has to be kept for a pending write. Groups still in use are
// marked as orphans, and their last settings object deletes them.
QSettingsManager::~QSettingsManager()
{
    flush();
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        it->removeAllIdle();
        if (it->groups.isEmpty())
            continue;
        qCDebug(settingsLog, "non-empty groups in %s", qPrintable(it.key()));
        for (QSettingsGroup *group : qAsConst(it->groups)) {
            group->dump();
            group->setOrphan();
        }
    }
}

void QSettingsManager::setSettingsRoot(const QString &root)
{
    m_root = root;
}

void QSettingsManager::setSaveScheduler(IfTaskScheduler *scheduler)
{
    m_context->saveScheduler = scheduler;
}

void QSettingsManager::setSaveDelay(int ms)
{
    m_context->saveDelayMs = ms;
}

void QSettingsManager::setWriteDelay(int ms)
{
    m_context->writer.setSettleTime(ms);
}

LocalSettingsInterface *QSettingsManager::localSettings(const QString &name)
{
    return new QSettingsLocal(name);
}

// Does not return null: without a server, or with an invalid name, the object starts out deleted
// and refuses writes. The address book works without a server.
GlobalSettingsInterface *QSettingsManager::globalSettings(const QString &name)
{
    const bool live = isValidSettingsName(name)
        && (!m_serverId.isEmpty() || name == QLatin1String(kAddressBook));
    return new QSettingsGlobal(group(name), !live);
}

// With root "/s" and server "srv", the group "layout" is "/s/srv/layout.ini"; the address book
// lies directly in "/s".
QString QSettingsManager::groupPath(const QString &name) const
{
    if (name == QLatin1String(kAddressBook))
        return m_root + QLatin1Char('/') + name + QStringLiteral(".ini");
    return m_root + QLatin1Char('/') + m_serverId + QLatin1Char('/') + name
        + QStringLiteral(".ini");
}

QSettingsGroup *QSettingsManager::group(const QString &name)
{
    if (!isValidSettingsName(name))
        return m_registry[m_serverId].getOrCreate(QString(), QString(), m_context);
    // The address book belongs to no server: the registry of the empty id.
    const QString id = name == QLatin1String(kAddressBook) ? QString() : m_serverId;
    return m_registry[id].getOrCreate(groupPath(name), name, m_context);
}

// Ignored while a server is connected, so onDisconnected must come between two servers. Leftover
// idle groups of other servers are released now.
void QSettingsManager::onConnected(const QString &serverId)
{
    if (!m_serverId.isEmpty() || !isValidSettingsName(serverId))
        return;
    m_serverId = serverId;
    qCDebug(settingsLog, " settings manager: connected to %s", qPrintable(serverId));
    // The address book's groups (of the empty id) belong to every server.
    const QStringList others = m_registry.keys();
    for (const QString &other : others)
        if (!other.isEmpty() && other != serverId)
            releaseIdleGroups(other);
}

// Keeps the server's entry while groups in use or waiting for the writer remain; a later
// connection to another server tries again.
void QSettingsManager::releaseIdleGroups(const QString &serverId)
{
    const auto it = m_registry.find(serverId);
    if (it == m_registry.end())
        return;
    it->removeAllIdle(&m_context->writer);
    if (it->groups.isEmpty())
        m_registry.erase(it);
}

// The order matters: deleted objects can no longer save, so saving comes first, and the id is
// cleared last because the steps before it look up the registry with it.
void QSettingsManager::onDisconnected()
{
    if (m_serverId.isEmpty())
        return;
    saveAll();
    deleteAll();
    releaseIdleGroups(m_serverId);
    m_serverId.clear();
    qCDebug(settingsLog, " settings manager: disconnected  ");
}

void QSettingsManager::saveAll()
{
    const QList<QSettingsGroup *> groups = m_registry.value(m_serverId).groups.values();
    for (QSettingsGroup *group : groups)
        group->saveAll(true);
    flush();
}

void QSettingsManager::flush()
{
    m_context->writer.flush();
}

// Nothing is removed from disk; the objects are only cut off from writing.
void QSettingsManager::deleteAll()
{
    qCDebug(settingsLog, " settings manager: setDelete() to all groups ");
    const QList<QSettingsGroup *> groups = m_registry.value(m_serverId).groups.values();
    for (QSettingsGroup *group : groups)
        group->deleteAll(true);
}
