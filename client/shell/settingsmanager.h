#pragma once

// The settings manager of the shell and the global settings groups of the
// connected server.
//
// A global group N of server S lives in the file root/S/N.ini, section [N];
// its child C in the same file, section [N.C], and so on down. Every settings
// object open on a group shares the group's QSettings, its write lock and its
// change notice: an object takes the lock with setModified, saves through its
// observer 3000 ms later (lock, write, commit), and the commit lets every
// other object of the group reload. While no server is connected the objects
// handed out are deleted and never write, except for the address book
// "connectionAddressBook", which belongs to no server (root/connectionAddressBook.ini)
// and is writable in every connection state.
//
// Everything here runs on the GUI thread, except the writing of the files:
// a change is kept in memory (every QSettings object of one file shares its
// contents) and the file is written on the writer's thread, so that storing
// thousands of groups at once never holds up the window. A file has one
// QSettings object on the GUI thread, its top-level group's, through which
// every child group reads and writes its section: opening a group neither
// writes nor reads the file while changes wait for the writer, so opening
// thousands of groups of one file costs no more than thousands of lookups.
// A file not on disk gets that object only when it is first written (till
// then its groups read the defaults), so opening thousands of new files
// costs a look at the disk each.

#include "client/shell/settingsinterface.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QNotifyObject;
class QSettings;
class QSettingsGlobal;
class QSettingsGroup;
struct IfTaskScheduler;

// Group names and server ids: an ASCII letter or a brace, then letters,
// digits, "_", "-" or braces.
bool isValidSettingsName(const QString &name);

// Writes settings files, one at a time and in the order asked, on a thread
// of its own (started with the first file). Each file is written through a
// QSettings object made and used on that thread only; it writes what the GUI
// thread's objects of the same file changed. A file is written a settling
// time after it was first asked for, so that a burst of changes gives one
// write: while a file is written, the GUI thread's objects of that file wait.
class QSettingsWriter
{
public:
    explicit QSettingsWriter(int settleMs = 300)
        : m_settle(settleMs)
    { }
    // The settling time of files asked for from now on.
    void setSettleTime(int ms);
    // Writes every file still waiting, then ends the thread.
    ~QSettingsWriter();
    QSettingsWriter(const QSettingsWriter &) = delete;
    QSettingsWriter &operator=(const QSettingsWriter &) = delete;

    // Asks for the file to be written; a file already waiting is not asked
    // twice.
    void schedule(const QString &path);
    // Writes at once what waits and returns once every file asked for before
    // (and while) waiting is written.
    void flush();
    // Files written so far.
    int written() const;
    // The file waits to be written or is being written.
    bool isPending(const QString &path) const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        QString path;
        Clock::time_point due;
    };

    void run();

    std::chrono::milliseconds m_settle;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;
    QSet<QString> m_queued;
    QString m_writing;
    bool m_busy = false;
    bool m_stop = false;
    int m_flushing = 0;
    int m_written = 0;
    std::thread m_thread;
};

struct QSettingsContext;

// The objects whose save is due, saved in the order they became due a slice
// at a time on the GUI thread, the event loop running between slices: a
// thousand layouts made at once become due together.
class QSettingsSaveQueue : public QObject
{
public:
    static constexpr int kSliceMs = 20;

    explicit QSettingsSaveQueue(QSettingsContext *context);
    ~QSettingsSaveQueue() override;

    void add(QSettingsGlobal *object);
    void remove(QSettingsGlobal *object);
    int size() const { return m_objects.size(); }
    // The objects whose save delay runs, in the order their delays end (all
    // of one context wait as long), timed by one timer: a Qt timer each would
    // make every start and stop walk all the timers of the thread, and a
    // thousand layouts made at once start a thousand delays. At the end of
    // its delay an object joins the due saves.
    using DelayList = std::list<std::pair<QSettingsGlobal *, qint64>>;
    void delay(QSettingsGlobal *object);
    void undelay(QSettingsGlobal *object);
    // Saves due objects for about one slice and asks for the next slice
    // while some are left.
    void runSlice();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void requestSlice();
    void cancelSlice();
    void endDelays();
    void armDelayTimer();

    QSettingsContext *const m_context;
    QList<QSettingsGlobal *> m_objects;
    QBasicTimer m_timer;
    DelayList m_delayed;
    QBasicTimer m_delayTimer;
    QElapsedTimer m_clock;
    // The next slice on a task scheduler: cancelled with the queue.
    QIfHolder<QCoreTaskMethod<QSettingsSaveQueue>> m_task;
};

// What every group of one manager shares: where deferred saves run and after
// how long, the due saves and the writer of its files.
struct QSettingsContext
{
    // Null: a Qt timer on the GUI thread.
    IfTaskScheduler *saveScheduler = nullptr;
    int saveDelayMs = 3000;
    QSettingsWriter writer;
    QSettingsSaveQueue saveQueue {this};
};

// The groups of one level: the top-level groups of a server id (owner null)
// or the children of a group. The invalid group is registered under the
// empty name.
struct QSettingsGroupRegistry
{
    QSettingsGroup *owner = nullptr;
    QHash<QString, QSettingsGroup *> groups;

    // The group registered under the full name, else a new one with that path.
    QSettingsGroup *getOrCreate(const QString &path, const QString &fullName,
        const std::shared_ptr<QSettingsContext> &context);
    // Removes and deletes every group without attached objects and children
    // (with a writer: and whose file does not wait for it).
    void removeAllIdle(const QSettingsWriter *writer = nullptr);
};

class QSettingsGroup : public QObject
{
    Q_OBJECT

public:
    QSettingsGroup(QSettingsGroup *parent, const QString &path, const QString &name,
        std::shared_ptr<QSettingsContext> context);
    ~QSettingsGroup() override;

    QString name() const { return m_name; }
    QString path() const { return m_path; }
    QSettingsGroup *topLevel();
    // The group's section of its file; the invalid group has none (its
    // reads give the default, its writes are dropped).
    QVariant value(const QString &key, const QVariant &defaultValue) const;
    void setValue(const QString &key, const QVariant &value);
    QStringList allKeys() const;
    // Reads the file again when another program changed it, unless changes
    // of this process wait to be written (the writer merges them with what
    // is on disk then).
    void reread();
    // Has the file written (on the writer's thread) after a change.
    void markChanged();
    const QSettingsContext &context() const { return *m_context; }
    QSettingsSaveQueue &saveQueue() const { return m_context->saveQueue; }
    QSettingsGroupRegistry &children() { return m_children; }

    bool lock(QSettingsGlobal *object);
    virtual bool unlock(QSettingsGlobal *object);
    virtual bool isLockedBy(const QSettingsGlobal *object) const;
    virtual bool canLock(const QSettingsGlobal *object) const;

    void attach(QSettingsGlobal *object);
    // Removes the object; an idle child group is then pruned from its parent
    // (which may delete this group).
    void detach(QSettingsGlobal *object);
    bool isIdle() const { return m_attached.isEmpty() && m_children.groups.isEmpty(); }

    // The child (own name, a dot, name) in the same file; the invalid group of
    // this level for an invalid name.
    QSettingsGroup *child(const QString &name);

    // Every attached object but the one given.
    void invalidateAll(bool recursive, const QSettingsGlobal *except = nullptr);
    void saveAll(bool recursive);
    void deleteAll(bool recursive);
    // A child: removes its section and the sections below it from the file.
    // A top-level group: clears its whole file.
    void removeFromFile();
    // Deletes the child when it is idle, then walks up while the parent
    // becomes idle. Top-level groups are never pruned.
    static void pruneFromParent(QSettingsGroup *group, QSettingsGroup *child);
    void dump() const;

    // A top-level group left in use when its manager went; it deletes itself
    // once idle.
    void setOrphan() { m_orphan = true; }
    bool isOrphan() const { return m_orphan; }

private:
    // The file's object while this process has one; null while the file is
    // not on disk as last looked and nothing was written to it.
    QSettings *file() const;
    // The same, made for a write when there is none yet.
    QSettings *fileForWriting();

    QSettingsGroup *const m_parent;
    const QString m_path;
    const QString m_name;
    const std::shared_ptr<QSettingsContext> m_context;
    // The top-level group of the same file; null for the invalid group.
    QSettingsGroup *const m_top;
    // The file's one object, at its root, held by the top-level group and
    // used by its children: made once the file is seen on disk or first
    // written, so that opening a group of a file that does not exist (the
    // thousands of layouts made at a first attach) costs one look at the
    // disk instead of a QSettings object.
    std::unique_ptr<QSettings> m_ownFile;
    bool m_looked = false;
    QSettingsGroupRegistry m_children;
    QSettingsGlobal *m_lockHolder = nullptr;
    QList<QSettingsGlobal *> m_attached;
    bool m_orphan = false;
};

class QSettingsGlobal : public QObject, public GlobalSettingsInterface
{
    Q_OBJECT
    Q_INTERFACES(SettingsInterface GlobalSettingsInterface)

public:
    QSettingsGlobal(QSettingsGroup *group, bool deleted);
    ~QSettingsGlobal() override;

    QSettingsGroup *group() const { return m_group; }
    bool isValid() const { return m_valid; }
    bool isSavePending() const;

    virtual void invalidate();
    virtual void markDeleted();

    void setParent(QObject *parent) override;
    void removeGroup(const QString &name) override;
    void setValue(const QString &key, const QVariant &value) override;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const override;
    void setValues(const QHash<QString, QVariant> &values) override;
    QHash<QString, QVariant> values() const override;

    void setObserver(PersistentObjectInterface *observer) override;
    GlobalSettingsInterface *group(const QString &name) override;
    void saveNow() override;
    void loadNow() override;
    bool setModified() override;
    void validate() override;
    bool isLocked() const override;
    bool isDeleted() const override;
    bool lock() override;
    bool commit() override;
    bool canLock() const override;
    bool hasLock() const override;
    QStringList allKeys() const override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    class SaveTask;
    friend class QSettingsSaveQueue;

    bool checkWritable() const;
    void startSaveTimer();
    void stopSaveTimer();
    // The delay is over: the save waits its turn in the save queue.
    void onSaveTimer();
    void onSaveDue();

    QSettingsGroup *m_group;
    bool m_valid = false;
    bool m_deleted;
    QIfHolder<SaveTask> m_saveTask;
    // Its place in the save queue's delays while its save delay runs.
    QSettingsSaveQueue::DelayList::iterator m_delayedAt;
    bool m_delayed = false;
    bool m_saveQueued = false;
    QNotifyObject *m_notify;
    QEvent *m_reloadEvent;
    PersistentObjectInterface *m_observer = nullptr;
};

class QSettingsManager : public QObject, public SettingsManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(SettingsManagerInterface)

public:
    static constexpr const char *kAddressBook = "connectionAddressBook";

    explicit QSettingsManager(QObject *parent = nullptr);
    ~QSettingsManager() override;

    // Set once by the shell root after construction.
    void setSettingsRoot(const QString &root);
    QString settingsRoot() const { return m_root; }
    QString serverId() const { return m_serverId; }

    // Deferred saves run as tasks of this scheduler (a virtual one runs
    // them at its clock's pace); null, the default, uses a Qt timer. Set
    // before any group exists.
    void setSaveScheduler(IfTaskScheduler *scheduler);
    // The delay from a change to its save (3 s by default).
    void setSaveDelay(int ms);
    // The delay from a file's first change to its write (300 ms by default).
    void setWriteDelay(int ms);

    LocalSettingsInterface *localSettings(const QString &name) override;
    GlobalSettingsInterface *globalSettings(const QString &name) override;

    // The top-level group of the name for the current server id (the address
    // book: of no server); the invalid group for an invalid name.
    QSettingsGroup *group(const QString &name);
    QString groupPath(const QString &name) const;

    // Told by the connection manager after a successful connection. Groups
    // of other servers whose objects have all gone since are let go.
    void onConnected(const QString &serverId);
    // Told while disconnecting: saves what is pending, then every open object
    // of the server becomes deleted, and the groups without objects are let
    // go (those still open stay for a reconnect to the same server).
    void onDisconnected();

    // Saves every pending edit of the current server's groups and returns
    // once every settings file changed so far is written.
    void saveAll();
    void deleteAll();
    // Returns once every settings file changed so far is written.
    void flush();
    QSettingsWriter &writer() { return m_context->writer; }

private:
    // Lets go of the server's groups that no object uses (each holds its
    // file as last read): a console that went to another server would keep
    // every group it ever opened there, thousands per site, and the
    // allocations among them slow down all that comes after.
    void releaseIdleGroups(const QString &serverId);

    QString m_root;
    QString m_serverId;
    std::shared_ptr<QSettingsContext> m_context;
    QHash<QString, QSettingsGroupRegistry> m_registry;
};
