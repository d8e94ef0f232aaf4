/*
 * Records the video frames of configured channels into segment files spread over several data
 * paths, and offers the recordings back to the application. Commands change the shared
 * configuration under one mutex and hand the slow work to an engine thread, which also runs a
 * one-second tick that connects cameras, switches recording and updates the archive sources. Frame
 * callbacks copy pictures into a pre-buffer or a byte-bounded queue; a separate writer thread
 * drains that queue, picks a data path for a new segment and turns to another when a write fails.
 * Stopping ends the engine thread first, because it still waits on the writer.
 */
#include "localarchive/localarchiveengine.h"

#include "localarchive/localarchivesource.h"

#include "segments/segmentstore.h"

#include "scheduler/ifscheduleritem.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include "media/ifchannels.h"
#include "media/videostream.h"

#include "framework/cmd.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifframe.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectpath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

const char kArchiveFile[] = "localarchive.ini";
// Used twice: as the name of the ini file under the settings root, and as the group of the
// indexPath key inside that file.
const char kSettingsGroup[] = "LocalArchive";
// Size of a newly added data path until it is resized: 1024 * 1048576 = 1073741824 bytes.
const qint64 kDefaultPathMb = 1024;
const qint64 kMb = 1 << 20;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool isDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Data paths are compared as plain strings, so they are made absolute and normalised before they
// are stored. An empty path stays empty because the open command takes it as a request to close
// the archive.
QString cleanPath(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The engine the record actions reach; null while none runs.
std::mutex g_engineLock;
// Guarded by g_engineLock, which is taken before the engine's own mutex on the way through
// recordAction(). Code that holds the engine's mutex must therefore not take g_engineLock.
QLocalArchiveEngine *g_engine = nullptr;

// Scheduler action that keeps only a camera name and a post time in its settings and passes its
// state on to the running engine. It holds no engine pointer, so it can outlive one engine and
// work with the next.
class RecordAction final : public IfSchedulerAction
{
public:
    RecordAction(
        IfApp *, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
        : m_settings(settings)
        , m_id(itemId)
    { }
    ~RecordAction() override
    {
        // An action destroyed while running would otherwise leave the channel's actionRunning set,
        // and the channel would go on recording.
        if (m_running)
            forward(false);
    }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfSchedulerAction>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override
    {
        return QStringLiteral("Record %1 to the local archive").arg(camera());
    }
    void start() override
    {
        m_running = true;
        forward(true);
    }
    void stop() override
    {
        m_running = false;
        forward(false);
    }
    void trigger(IfSchedulerEvent *, const QSchedulerValues &, bool running) override
    {
        // A firing outside the running state records for the post time.
        if (running)
            return;
        // The pair leaves actionRunning false and releaseAtMs at now plus the post time: with
        // postTime 10 the channel records for about ten seconds, with 0 it has no time left to
        // record.
        forward(true);
        forward(false);
    }
    void handleCommand(IfCmdBase *command) override
    {
        if (auto *set = dynamic_cast<QSchedulerSetRecordAction *>(command)) {
            // The old camera is released with its old post time before the settings change;
            // afterwards its name would be lost and it would stay marked as running. The new
            // camera is then started below.
            if (m_running)
                forward(false);
            m_settings->setValue(QStringLiteral("camera"), set->requestRecord().camera);
            m_settings->setValue(QStringLiteral("postTime"), set->requestRecord().postTime);
            if (m_running)
                forward(true);
            command->setResult(true);
        } else if (auto *get = dynamic_cast<QSchedulerGetRecordAction *>(command)) {
            get->responseRecord().camera = camera();
            get->responseRecord().postTime
                = m_settings->value(QStringLiteral("postTime")).toLongLong();
            command->setResult(true);
        } else {
            command->setResult(false);
        }
    }

private:
    QString camera() { return m_settings->value(QStringLiteral("camera")).toString(); }
    // Reads camera and post time afresh, so the settings in force at the call count. Without an
    // engine or a camera name the call has no effect.
    void forward(bool running)
    {
        const QString name = camera();
        const qint64 post = m_settings->value(QStringLiteral("postTime")).toLongLong();
        // Held across the call, so stop() can't clear g_engine and go on to tear down the engine
        // while recordAction() is still inside it.
        std::lock_guard<std::mutex> lock(g_engineLock);
        if (g_engine && !name.isEmpty())
            g_engine->recordAction(name, running, post);
    }

    QIfHolder<IfSettings> m_settings;
    QString m_id;
    bool m_running = false;
};

using RecordFactory = QSchedulerActionFactory1<IfApp, RecordAction, QSchedulerSetRecordAction,
    QSchedulerGetRecordAction>;

// One data path of the archive.
struct DataPath
{
    QString folder;
    // Shared with the merged index and with the writer thread's snapshot, so the store lives on
    // until the last of them lets go after the path is removed.
    std::shared_ptr<QSegmentStore> store;
    // Set by the writer thread when a write failed; cleared after the rest.
    std::atomic_bool resting {false};
    // Wall-clock time from which choosePath() may try the path again; it counts only while resting
    // is set.
    std::atomic<qint64> retryAtMs {0};
    // Told in the log and the status until a record is written there again.
    bool stopped = false; // engine lock
    QString reason; // engine lock
};
using DataPathPtr = std::shared_ptr<DataPath>;

// The segments of the archive across its data paths.
class MergedIndex final : public IfSegmentIndex
{
public:
    void setStores(std::vector<std::shared_ptr<QSegmentStore>> stores)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stores = std::move(stores);
    }
    // Returns a copy, so the lookups below run without the lock, and the shared pointers keep the
    // stores alive even if setStores() replaces the list meanwhile.
    std::vector<std::shared_ptr<QSegmentStore>> stores() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stores;
    }
    // Asks each store for its own best match and keeps the best of those. For time 5000 and
    // candidates starting at 1000, 4000 and 7000 the result is 4000; if 7000 and 9000 are the only
    // candidates, it is 7000. When no store has a match, segment is left untouched.
    bool findSegment(const QString &key, qint64 timeMs, QSegmentInfo *segment) const override
    {
        bool found = false, before = false;
        for (const auto &store : stores()) {
            QSegmentInfo s;
            if (!store->findSegment(key, timeMs, &s))
                continue;
            const bool isBefore = s.startMs <= timeMs;
            // The latest start at or before the time, else the earliest.
            if (!found || (isBefore && (!before || s.startMs > segment->startMs))
                || (!isBefore && !before && s.startMs < segment->startMs)) {
                *segment = s;
                found = true;
                before = isBefore;
            }
        }
        return found;
    }
    // Takes the smallest start among the stores' answers; on equal starts the store listed first
    // wins.
    bool nextSegment(const QString &key, qint64 startMs, QSegmentInfo *segment) const override
    {
        bool found = false;
        for (const auto &store : stores()) {
            QSegmentInfo s;
            if (store->nextSegment(key, startMs, &s) && (!found || s.startMs < segment->startMs)) {
                *segment = s;
                found = true;
            }
        }
        return found;
    }
    // Gathers the spans of one key from the stores, orders them by start and joins neighbours,
    // because one recording may continue on another data path.
    std::vector<QSegmentSpan> spans(const QString &key) const
    {
        std::vector<QSegmentSpan> all;
        for (const auto &store : stores()) {
            const auto some = store->spans(key, 0, 0);
            all.insert(all.end(), some.begin(), some.end());
        }
        std::sort(all.begin(), all.end(),
            [](const QSegmentSpan &a, const QSegmentSpan &b) { return a.startMs < b.startMs; });
        std::vector<QSegmentSpan> merged;
        for (const QSegmentSpan &s : all) {
            // Gaps of up to two seconds are closed: 0-10000 and 11500-20000 become 0-20000, while
            // a span starting at 12001 stays apart. The max keeps the longer end when a span lies
            // wholly inside the one before it.
            if (!merged.empty() && s.startMs - merged.back().endMs <= 2000)
                merged.back().endMs = std::max(merged.back().endMs, s.endMs);
            else
                merged.push_back(s);
        }
        return merged;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<QSegmentStore>> m_stores;
};

} // namespace

// ---------------------------------------------------------------------------

class QLocalArchiveEngine::Private
{
public:
    struct Channel
    {
        // Set before the channel enters the map and not changed afterwards, which is why the
        // pushing thread and the engine thread may read it without a lock. A new configuration
        // needs a new Channel object.
        QLocalArchiveChannelConfig config;
        // Engine thread.
        QIfHolder<IfVideoChannel> proxy;
        // Obtained from proxy and null while disconnected; stopChannel() clears it before it
        // releases the proxy.
        IfVideoStream *stream = nullptr;
        // Written on the engine thread, read by the status too.
        std::atomic_bool consuming {false};
        std::unique_ptr<QCoreCallback> callbacks;
        // frameLock: what the pushing thread reads and writes.
        std::mutex frameLock;
        bool recording = false;
        int preBufferMs = 0;
        bool iFramesOnly = false;
        std::deque<QSegmentFrame> preBuffer;
        // Sum of the data sizes in preBuffer; whatever adds or removes a frame has to adjust it in
        // the same locked section.
        qint64 preBufferBytes = 0;
        // Engine lock: the record action's state.
        bool actionRunning = false;
        // End of the post time in wall-clock milliseconds. It matters only in mode 2 and while
        // actionRunning is false.
        qint64 releaseAtMs = 0;
    };
    using ChannelPtr = std::shared_ptr<Channel>;

    // One item of the writer's queue: a frame, or a request to close
    // writers (of one key, or of all with an empty key) answered by done.
    struct Item
    {
        QString key;
        QSegmentFrame frame;
        bool close = false;
        std::shared_ptr<std::promise<void>> done;
    };

    Private(QLocalArchiveEngine *q, IfApp *app, const Options &options)
        : q(q)
        , app(app)
        , options(options)
        , index(std::make_shared<MergedIndex>())
    { }

    // --- logging and publishing -------------------------------------------

    void log(const QString &text)
    {
        if (app && app->log())
            app->log()->log(text, QStringLiteral("LocalArchive"), QStringLiteral("Core"));
    }

    // Queues a function for the engine thread, even when called on that thread, so it runs after
    // the work already queued. Without a context, that is before start() or after stop(), the
    // function is dropped.
    void post(std::function<void()> function)
    {
        if (context)
            QMetaObject::invokeMethod(context, std::move(function), Qt::QueuedConnection);
    }

    void publishChanged()
    {
        // Never from a command handler: the proxy may not be called back there.
        post([this] {
            for (const auto &object : storage) {
                QIfHolder<IfMsgBase> message;
                if (app->ioManager()->createById(IfLocalArchiveChangedMsg::kId, message.slot()))
                    object->publish(message.get());
            }
        });
    }

    // --- configuration -----------------------------------------------------

    QString archiveFile(const QString &indexPath) const
    {
        return QDir(indexPath).filePath(QLatin1String(kArchiveFile));
    }

    // Engine lock held.
    void saveLocked()
    {
        // With no archive open there is no file to write to. Otherwise the whole file is written
        // anew from memory, after clear() has removed the array entries that a shorter list would
        // leave behind.
        if (indexPath.isEmpty())
            return;
        QSettings file(archiveFile(indexPath), QSettings::IniFormat);
        file.clear();
        file.beginWriteArray(QStringLiteral("dataPaths"), int(paths.size()));
        for (int i = 0; i < int(paths.size()); ++i) {
            file.setArrayIndex(i);
            file.setValue(QStringLiteral("path"), paths[size_t(i)]->folder);
            // sizes runs parallel to paths: entry i belongs to data path i, so both must grow and
            // shrink together under the engine lock.
            file.setValue(QStringLiteral("sizeMb"), sizes[size_t(i)]);
        }
        file.endArray();
        file.beginWriteArray(QStringLiteral("channels"), channels.size());
        int i = 0;
        for (const ChannelPtr &channel : channels) {
            const QLocalArchiveChannelConfig &c = channel->config;
            file.setArrayIndex(i++);
            file.setValue(QStringLiteral("channel"), c.channel);
            file.setValue(QStringLiteral("stream"), c.stream);
            file.setValue(QStringLiteral("mode"), c.mode);
            file.setValue(QStringLiteral("name"), c.name);
            file.setValue(QStringLiteral("disconnectIdle"), c.disconnectIdle);
            file.setValue(QStringLiteral("preBuffer"), c.preBuffer);
            file.setValue(QStringLiteral("iFramesOnly"), c.iFramesOnly);
        }
        file.endArray();
        file.sync();
    }

    // The archive belongs to the machine, not to a connection's profile: its
    // file lies beside the core's settings groups whatever profile is current.
    QString settingsFile() const
    {
        IfSettingsManager *settings = app ? app->settingsManager() : nullptr;
        return settings ? settings->root() + QStringLiteral("/core/%1.ini").arg(kSettingsGroup)
                        : QString();
    }

    void rememberIndexPath(const QString &path)
    {
        // The path is empty when there is no settings manager; the archive then works for this run
        // but isn't reopened at the next start.
        const QString file = settingsFile();
        if (file.isEmpty())
            return;
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("%1/indexPath").arg(kSettingsGroup), path);
        settings.sync();
    }

    QString rememberedIndexPath() const
    {
        const QString file = settingsFile();
        if (file.isEmpty())
            return QString();
        QSettings settings(file, QSettings::IniFormat);
        return settings.value(QStringLiteral("%1/indexPath").arg(kSettingsGroup)).toString();
    }

    void publishStores()
    {
        // Hands the present stores to the readers and tells the writer about the change. The list
        // is built under the engine lock but passed on outside it, so the index lock isn't taken
        // while the engine lock is held.
        std::vector<std::shared_ptr<QSegmentStore>> stores;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const DataPathPtr &path : paths)
                stores.push_back(path->store);
            // The writer thread compares this number before it writes a frame; without the
            // increase it would go on using its old snapshot of the paths.
            ++pathsGeneration;
        }
        index->setStores(std::move(stores));
    }

    // --- storage operations (engine thread) ---------------------------------

    // Runs an operation on the engine's thread with busy set.
    bool startOperation(const QString &text, std::function<void()> operation)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only one operation runs at a time; a second request is refused rather than queued,
            // and its command answers false.
            if (busy)
                return false;
            busy = true;
            operationText = text;
            lastError.clear();
        }
        // Clears a cancel request left over from earlier, which would otherwise stop the new
        // operation's rebuild. This comes after busy is won, so a refused request can't undo the
        // cancelling of the running operation.
        cancel = false;
        post([this, operation = std::move(operation)] {
            operation();
            {
                std::lock_guard<std::mutex> lock(mutex);
                // busy falls before the change is published, so that a client which asks for the
                // status on that message sees the finished state.
                busy = false;
                operationText.clear();
            }
            refreshSources();
            publishChanged();
        });
        return true;
    }

    void failOperation(const QString &text)
    {
        // Takes the engine lock itself below, so it must be called without it. The text stays in
        // the status until the next operation starts.
        log(text);
        std::lock_guard<std::mutex> lock(mutex);
        lastError = text;
    }

    void closeArchive()
    {
        // Clears the archive from memory only. It does not save, so the archive's file keeps its
        // paths and channels and can be opened again. The channels are copied out first because
        // the steps below must run without the engine lock.
        std::vector<ChannelPtr> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const ChannelPtr &channel : channels)
                old.push_back(channel);
        }
        for (const ChannelPtr &channel : old)
            stopChannel(*channel);
        // Stopped channels send no more frames, so once this returns the open segments are closed
        // and the paths can go. The writer may need the engine lock to get this far; holding it
        // here would block both threads.
        flushWriter(QString());
        sources.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            channels.clear();
            paths.clear();
            sizes.clear();
            indexPath.clear();
        }
        publishStores();
    }

    void openArchive(const QString &path)
    {
        // The current archive is closed before the new one is checked, so a failure or a cancelled
        // rebuild further down leaves no archive open. The remembered path changes only on a
        // successful open or a requested close.
        closeArchive();
        if (path.isEmpty()) {
            rememberIndexPath(QString());
            log(QStringLiteral("Local archive closed"));
            return;
        }
        if (!isDirectory(path)) {
            failOperation(QStringLiteral("Can't open the archive %1: not a directory").arg(path));
            return;
        }
        QSettings file(archiveFile(path), QSettings::IniFormat);
        std::vector<DataPathPtr> opened;
        std::vector<qint64> openedSizes;
        const int count = file.beginReadArray(QStringLiteral("dataPaths"));
        for (int i = 0; i < count; ++i) {
            file.setArrayIndex(i);
            auto dataPath = std::make_shared<DataPath>();
            dataPath->folder = file.value(QStringLiteral("path")).toString();
            const qint64 size
                = std::max<qint64>(0, file.value(QStringLiteral("sizeMb")).toLongLong());
            dataPath->store = std::make_shared<QSegmentStore>(dataPath->folder, size * kMb);
            opened.push_back(dataPath);
            openedSizes.push_back(size);
        }
        file.endArray();
        QList<QLocalArchiveChannelConfig> configs;
        const int channelCount = file.beginReadArray(QStringLiteral("channels"));
        for (int i = 0; i < channelCount; ++i) {
            file.setArrayIndex(i);
            QLocalArchiveChannelConfig c;
            c.channel = file.value(QStringLiteral("channel")).toString();
            // The file may have been edited by hand, so its numbers are brought into range: a
            // stream of 7 becomes 2, a preBuffer of -1 becomes 0. These are the ranges the set
            // command enforces.
            c.stream = qBound(0, file.value(QStringLiteral("stream")).toInt(), 2);
            c.mode = qBound(0, file.value(QStringLiteral("mode")).toInt(), 2);
            c.name = file.value(QStringLiteral("name")).toString();
            c.disconnectIdle = file.value(QStringLiteral("disconnectIdle")).toBool();
            c.preBuffer = qBound(0, file.value(QStringLiteral("preBuffer")).toInt(), 999);
            c.iFramesOnly = file.value(QStringLiteral("iFramesOnly")).toBool();
            if (!c.channel.isEmpty())
                configs.append(c);
        }
        file.endArray();
        // The index of every data path is rebuilt from its files.
        for (const DataPathPtr &dataPath : opened) {
            if (!isDirectory(dataPath->folder)) {
                std::lock_guard<std::mutex> lock(mutex);
                // A missing folder keeps its place in the configuration instead of failing the
                // whole open. It starts out resting, so the writer passes over it until retryAtMs
                // and then tries it like any path that failed.
                dataPath->stopped = true;
                dataPath->reason = QStringLiteral("the folder does not exist");
                dataPath->resting = true;
                dataPath->retryAtMs = nowMs() + options.retryMs;
                log(QStringLiteral("Data path %1: recording stopped: %2")
                        .arg(dataPath->folder, dataPath->reason));
                continue;
            }
            // This can take long on large paths, and cancel is handed over as a pointer so that
            // another thread can end it. Nothing has been put in place yet, so the early return
            // has nothing to undo.
            if (!dataPath->store->rebuild(&cancel)) {
                failOperation(QStringLiteral("Opening the archive %1 was cancelled").arg(path));
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Paths, sizes and channels are put in place in one locked step, so a status request
            // sees either no archive or the complete one.
            indexPath = path;
            paths = opened;
            sizes = openedSizes;
            for (const QLocalArchiveChannelConfig &c : configs) {
                auto channel = std::make_shared<Channel>();
                channel->config = c;
                channels.insert(c.channel, channel);
            }
            saveLocked();
        }
        publishStores();
        rememberIndexPath(path);
        log(QStringLiteral("Local archive open: %1 (%2 data paths, %3 channels)")
                .arg(path, QString::number(opened.size()), QString::number(configs.size())));
        // Connects the channels at once instead of leaving them to the next tick.
        updateChannels();
    }

    void addPath(const QString &folder)
    {
        auto dataPath = std::make_shared<DataPath>();
        dataPath->folder = folder;
        dataPath->store = std::make_shared<QSegmentStore>(folder, kDefaultPathMb * kMb);
        // The folder may already hold recordings, for example after it was removed earlier. They
        // are indexed before the path is published, so the store's size and keys are known when
        // the writer first picks it.
        if (!dataPath->store->rebuild(&cancel)) {
            failOperation(QStringLiteral("Adding the data path %1 was cancelled").arg(folder));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            paths.push_back(dataPath);
            sizes.push_back(kDefaultPathMb);
            saveLocked();
        }
        publishStores();
        log(QStringLiteral("Data path added: %1").arg(folder));
    }

    void delPath(const QString &folder)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t i = 0; i < paths.size(); ++i)
                if (paths[i]->folder == folder) {
                    paths.erase(paths.begin() + long(i));
                    sizes.erase(sizes.begin() + long(i));
                    break;
                }
            saveLocked();
            // Raised while the lock is still held, so the writer takes a new snapshot before its
            // next frame and lets go of a writer whose path is no longer listed.
            ++pathsGeneration;
        }
        // Its writers close before the store leaves; its files stay.
        flushWriter(QString());
        publishStores();
        log(QStringLiteral("Data path removed: %1 (its recordings stay on disk)").arg(folder));
    }

    void setPathSize(const QString &folder, qint64 sizeMb)
    {
        std::shared_ptr<QSegmentStore> store;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t i = 0; i < paths.size(); ++i)
                if (paths[i]->folder == folder) {
                    sizes[i] = sizeMb;
                    store = paths[i]->store;
                }
            saveLocked();
        }
        // Called after the engine lock is released; the shared pointer taken above keeps the store
        // alive meanwhile. A size of 0 is allowed and makes choosePath() pass over this data path.
        if (store)
            store->setMaxBytes(sizeMb * kMb);
    }

    // --- channels (engine thread) ------------------------------------------

    bool wantsRecording(const Channel &channel, qint64 now) const
    {
        // Modes 0 and 1 record whenever the archive is open. Mode 2 follows the record action and
        // its post time: released at 100000 with postTime 10, it still records at 109500 but not
        // at 110000.
        if (channel.config.mode != 2)
            return true;
        return channel.actionRunning || now < channel.releaseAtMs;
    }

    // Follows every channel's configuration and the record actions.
    void updateChannels()
    {
        // The channels are copied so that connecting and stopping them happens without the engine
        // lock. The shared pointers keep alive a channel that a command removes in the meantime.
        std::vector<ChannelPtr> list;
        bool open;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const ChannelPtr &channel : channels)
                list.push_back(channel);
            open = !indexPath.isEmpty();
        }
        const qint64 now = nowMs();
        for (const ChannelPtr &channel : list) {
            bool record, consume;
            {
                std::lock_guard<std::mutex> lock(mutex);
                record = open && wantsRecording(*channel, now);
                // A mode 2 channel that isn't recording stays connected to fill its pre-buffer,
                // unless disconnectIdle is set; then it connects only when the action starts and
                // has nothing buffered from before.
                consume = open
                    && (record || channel->config.mode != 2 || !channel->config.disconnectIdle);
            }
            // A start that fails leaves consuming false, so the next tick simply tries again. That
            // is how a camera that isn't available yet gets connected later.
            if (consume && !channel->consuming)
                startChannel(*channel);
            else if (!consume && channel->consuming)
                stopChannel(*channel);
            setRecording(*channel, record && channel->consuming);
        }
    }

    void startChannel(Channel &channel)
    {
        IfObjectManager *objects = app->objectManager();
        if (!objects)
            return;
        channel.proxy = objects->object<IfVideoChannel>(channel.config.channel);
        if (!channel.proxy)
            return;
        // Falls back to the last stream the camera has: a configured stream 2 on a camera with two
        // streams gives min(2, 1) = 1. A count of 0 is treated as 1, which asks for stream 0.
        const int count = std::max(1, channel.proxy->streamCount());
        channel.stream = channel.proxy->stream(std::min(channel.config.stream, count - 1));
        if (!channel.stream)
            return;
        {
            // The pushing thread's settings are in place before the callback is connected below,
            // so the first frame already finds them.
            std::lock_guard<std::mutex> lock(channel.frameLock);
            channel.preBufferMs = channel.config.preBuffer * 1000;
            channel.iFramesOnly = channel.config.iFramesOnly;
        }
        channel.callbacks = std::make_unique<QCoreCallback>();
        channel.callbacks->connect(
            channel.stream->frameNotify(), this, &Private::onFrame, &channel);
        channel.stream->addSecondConsumer(consumerKey(channel), 0, 0);
        channel.consuming = true;
    }

    // Also works on a channel that was never connected: the stream is null, the resets do nothing,
    // and a close is queued only if recording was on.
    void stopChannel(Channel &channel)
    {
        if (channel.stream)
            channel.stream->removeSecondConsumer(consumerKey(channel));
        channel.callbacks.reset();
        channel.stream = nullptr;
        channel.proxy = QIfHolder<IfVideoChannel>();
        channel.consuming = false;
        setRecording(channel, false);
        std::lock_guard<std::mutex> lock(channel.frameLock);
        channel.preBuffer.clear();
        channel.preBufferBytes = 0;
    }

    static qint64 consumerKey(const Channel &channel)
    {
        // The object's address identifies the consumer, so adding and removing must use the same
        // Channel. Channels are held by shared pointer and not copied, which keeps the address
        // stable, and a replacement channel for the same camera gets its own key.
        return qint64(reinterpret_cast<quintptr>(&channel));
    }

    void setRecording(Channel &channel, bool on)
    {
        // On the change to recording, the pre-buffer is moved to the writer's queue, so the
        // recording begins before the event. The frames leave under frameLock but are queued after
        // it is released, which keeps the pushing thread's wait short. Calling it with the present
        // state does nothing.
        std::deque<QSegmentFrame> buffered;
        {
            std::lock_guard<std::mutex> lock(channel.frameLock);
            if (channel.recording == on)
                return;
            channel.recording = on;
            if (on) {
                buffered.swap(channel.preBuffer);
                channel.preBufferBytes = 0;
            }
        }
        for (QSegmentFrame &frame : buffered)
            enqueue(channel.config.channel, std::move(frame));
        if (!on)
            closeWriter(channel.config.channel);
    }

    // Pushing thread.
    void onFrame(IfFrame *frame, Channel *channel)
    {
        if (!frame || !frame->meta())
            return;
        IfFrameMeta *meta = frame->meta();
        QSegmentFrame f;
        f.codec = meta->format();
        f.key = meta->key();
        f.timeMs = meta->time();
        f.width = meta->width();
        f.height = meta->height();
        // Only pictures with a size and data are recorded; sound is skipped here and so never
        // reaches the pre-buffer or the queue.
        if (f.isAudio() || f.width <= 0 || f.height <= 0 || frame->size() <= 0)
            return;
        std::unique_lock<std::mutex> lock(channel->frameLock);
        if (channel->recording) {
            // Released before the copy and the queueing, since only the recording flag needed it.
            // The data is copied because the queue keeps the frame after this call returns.
            lock.unlock();
            f.data = QByteArray(reinterpret_cast<const char *>(frame->data()), frame->size());
            enqueue(channel->config.channel, std::move(f));
            return;
        }
        // iFramesOnly thins out just the pre-buffer; while recording, the branch above has already
        // passed on all pictures.
        if (channel->preBufferMs <= 0 || (channel->iFramesOnly && !f.key))
            return;
        f.data = QByteArray(reinterpret_cast<const char *>(frame->data()), frame->size());
        channel->preBufferBytes += f.data.size();
        channel->preBuffer.push_back(std::move(f));
        // Measured from the newest frame. With preBuffer 5, key pictures at 0, 2000 and 4000 and a
        // newest frame at 9500, oldest is 4500, so everything before the key picture at 4000 goes
        // and 5.5 seconds remain.
        const qint64 oldest = channel->preBuffer.back().timeMs - channel->preBufferMs;
        auto drop = [channel] {
            channel->preBufferBytes -= channel->preBuffer.front().data.size();
            channel->preBuffer.pop_front();
        };
        // At least preBuffer seconds, from a key picture: what lies before
        // the last key picture at or before the oldest time goes.
        size_t keep = 0;
        for (size_t i = 0; i < channel->preBuffer.size() && channel->preBuffer[i].timeMs <= oldest;
             ++i)
            if (channel->preBuffer[i].key)
                keep = i;
        for (size_t i = 0; i < keep; ++i)
            drop();
        // Pictures that depend on an earlier key picture are useless at the front. Until the first
        // key picture arrives this empties the buffer again after each frame.
        while (!channel->preBuffer.empty() && !channel->preBuffer.front().key)
            drop();
    }

    // --- the writer thread ---------------------------------------------------

    void enqueue(const QString &key, QSegmentFrame frame)
    {
        {
            std::lock_guard<std::mutex> lock(queueLock);
            const qint64 bytes = frame.data.size();
            // When the disk can't keep up, the new frame is dropped and counted instead of letting
            // memory grow or holding up the camera's thread. With a limit of 100 bytes and 90
            // queued, a frame of 20 is dropped and one of 10 still fits.
            if (queuedBytes + bytes > options.queueBytes) {
                ++dropped;
                return;
            }
            queuedBytes += bytes;
            Item item;
            item.key = key;
            item.frame = std::move(frame);
            queue.push_back(std::move(item));
        }
        queueReady.notify_one();
    }

    // Closes the writers of a key (all with an empty key) and waits for it.
    void flushWriter(const QString &key)
    {
        // Blocks until the writer has worked through everything queued before this request. Don't
        // call it with the engine lock held, as the writer takes that lock for path changes and
        // results, nor from the writer thread, which would wait for itself.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        {
            std::lock_guard<std::mutex> lock(queueLock);
            // Without a running writer nobody would fulfil the promise, and the wait below would
            // not end.
            if (!writerRunning)
                return;
            Item item;
            item.key = key;
            item.close = true;
            item.done = done;
            queue.push_back(std::move(item));
        }
        queueReady.notify_one();
        finished.wait();
    }

    void closeWriter(const QString &key)
    {
        // Unlike flushWriter() this doesn't wait. The request stands in the queue behind the key's
        // earlier frames, so they are still written into the open segment. Close requests aren't
        // subject to the byte limit, so they can't be dropped.
        std::lock_guard<std::mutex> lock(queueLock);
        Item item;
        item.key = key;
        item.close = true;
        queue.push_back(std::move(item));
        queueReady.notify_one();
    }

    struct KeyWriter
    {
        // The path the writer belongs to; it lets write() notice that the path was removed or has
        // begun resting while its segment is open.
        DataPathPtr path;
        std::unique_ptr<QSegmentStore::Writer> writer;
    };

    void writerLoop()
    {
        // These three belong to the writer thread alone and need no lock. A generation of -1
        // matches no real one, so the first frame fetches the paths.
        std::map<QString, KeyWriter> writers;
        std::vector<DataPathPtr> snapshot;
        int generation = -1;
        while (true) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(queueLock);
                queueReady.wait(lock, [this] { return !queue.empty() || stopWriter; });
                // Empty after the wait means stopWriter is set. Testing the queue rather than the
                // flag makes the thread write out what is still queued before it ends.
                if (queue.empty())
                    break;
                item = std::move(queue.front());
                queue.pop_front();
                // Must mirror the addition in enqueue(), or the limit would creep. Close requests
                // carry no data and subtract 0.
                queuedBytes -= item.frame.data.size();
            }
            if (item.close) {
                if (item.key.isEmpty())
                    writers.clear();
                else
                    writers.erase(item.key);
                // Answered only after the writers are gone, so the waiting thread can rely on
                // their segments being closed.
                if (item.done)
                    item.done->set_value();
                continue;
            }
            // The atomic number is compared without a lock, so the engine lock is taken only when
            // the paths have changed and not once for each frame.
            if (generation != pathsGeneration.load()) {
                std::lock_guard<std::mutex> lock(mutex);
                snapshot = paths;
                generation = pathsGeneration;
            }
            write(writers, snapshot, item);
        }
        writers.clear();
    }

    void write(std::map<QString, KeyWriter> &writers, const std::vector<DataPathPtr> &snapshot,
        const Item &item)
    {
        KeyWriter &w = writers[item.key];
        if (w.writer) {
            // An open writer is given up when its path has left the archive or is resting; the key
            // then has to begin a new segment on another path.
            const bool listed
                = std::find(snapshot.begin(), snapshot.end(), w.path) != snapshot.end();
            if (!listed || w.path->resting)
                w = KeyWriter();
        }
        const bool keyPicture = item.frame.key && !item.frame.isAudio();
        // Allows one try more than there are paths. With an open writer on A and paths A and B,
        // both may fail in turn, and the third pass finds no path and counts the frame as dropped.
        // The bound also ends the loop if the retry delay is 0.
        for (size_t attempt = 0; attempt <= snapshot.size(); ++attempt) {
            if (!w.writer) {
                // Also reached after a failed write: a picture that isn't a key picture is given
                // up here without being counted as dropped, and so are those after it until the
                // next key picture opens a segment elsewhere.
                if (!keyPicture)
                    return; // a segment starts at a key picture
                w.path = choosePath(snapshot);
                if (!w.path) {
                    ++dropped;
                    return;
                }
                w.writer = w.path->store->writer(item.key, qint64(options.segmentSeconds) * 1000);
            }
            if (w.writer->write(item.frame)) {
                ++written;
                recovered(*w.path);
                return;
            }
            // Puts the path to rest before the next pass, so that choosePath() turns to another
            // one; the failed writer is discarded with its segment.
            pathFailed(*w.path, w.writer->error());
            w = KeyWriter();
        }
    }

    DataPathPtr choosePath(const std::vector<DataPathPtr> &snapshot)
    {
        // Picks the path with the most free room in bytes, leaving out those that rest or have
        // size 0. Null means that none can be used at the moment.
        DataPathPtr best;
        qint64 bestRoom = 0;
        const qint64 now = nowMs();
        for (const DataPathPtr &path : snapshot) {
            if (path->resting) {
                if (now < path->retryAtMs)
                    continue;
                path->resting = false; // tried again, quietly
            }
            const qint64 max = path->store->maxBytes();
            if (max <= 0)
                continue;
            // May be negative when a path holds more than its limit, for instance after it was
            // made smaller. Such a path still qualifies: with rooms of -20 and -10 the second is
            // taken.
            const qint64 room = max - path->store->totalBytes();
            if (!best || room > bestRoom) {
                best = path;
                bestRoom = room;
            }
        }
        return best;
    }

    void pathFailed(DataPath &path, const QString &reason)
    {
        // Runs on the writer thread. resting keeps the path out of choosePath() for the retry
        // time, while stopped outlasts the rest and is cleared only by recovered(), so the status
        // goes on showing the reason during retries.
        path.resting = true;
        path.retryAtMs = nowMs() + options.retryMs;
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!path.stopped) {
                path.stopped = true;
                tell = true;
            }
            path.reason = reason;
        }
        // One line however often it is tried again.
        if (tell)
            log(QStringLiteral("Data path %1: recording stopped: %2").arg(path.folder, reason));
    }

    void recovered(DataPath &path)
    {
        // Called after each written frame, so it logs only on the change from stopped. The message
        // is sent after the lock is released.
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (path.stopped) {
                path.stopped = false;
                path.reason.clear();
                tell = true;
            }
        }
        if (tell)
            log(QStringLiteral("Data path %1: recording again").arg(path.folder));
    }

    // --- the tick and the archive sources (engine thread) --------------------

    void tick()
    {
        updateChannels();
        refreshSources();
    }

    void refreshSources()
    {
        // Sources are kept for the configured channels and also for keys that only have
        // recordings, so a channel that is no longer recorded stays playable. Configured channels
        // get one even before their first segment.
        QSet<QString> keys;
        QHash<QString, QString> names;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const ChannelPtr &channel : channels) {
                keys.insert(channel->config.channel);
                names.insert(channel->config.channel, channel->config.name);
            }
        }
        for (const auto &store : index->stores())
            for (const QString &key : store->keys())
                keys.insert(key);
        // Sources of recordings that left the archive go.
        for (auto it = sources.begin(); it != sources.end();)
            it = keys.contains(it->first) ? std::next(it) : sources.erase(it);
        for (const QString &key : keys) {
            // The lookup inserts an empty entry for a new key. If no archive path can be made from
            // the key, the entry is erased again, and the reference must not be used after that.
            auto &source = sources[key];
            if (!source) {
                const QString path = QLocalArchiveSource::archivePathOf(key);
                if (path.isEmpty()) {
                    sources.erase(key);
                    continue;
                }
                source = std::make_unique<QLocalArchiveSource>(
                    app, index, key, path, names.value(key));
                source->serve();
            }
            markRecorded(key);
            source->setSpans(index->spans(key));
            source->poll();
        }
    }

    // The recorder's description lists the channel in its second archive.
    void markRecorded(const QString &key)
    {
        const QChannelPath path = QChannelPath::fromString(key);
        IfDeviceManager *devices = app->deviceManager();
        // Devices can come and go, so this is repeated on each refresh; the check below keeps it
        // from setting a channel that is already listed.
        QIfHolder<IfDeviceInfo> device;
        if (!path.isValid() || !devices || !devices->device(path.deviceId, device.slot())
            || !device)
            return;
        if (!device->hasChannel(path.groupKey, path.channelNumber, 2, 1))
            device->setChannel(path.groupKey, path.channelNumber, true, 2, 1);
    }

    // --- commands ------------------------------------------------------------

    QString channelDocumentLocked() const
    {
        QString text = QStringLiteral("<item text=\"%1\" icon=\"archive\">")
                           .arg(QStringLiteral("Local archive").toHtmlEscaped());
        for (const ChannelPtr &channel : channels) {
            const QString name
                = channel->config.name.isEmpty() ? channel->config.channel : channel->config.name;
            // Both values are escaped because they land in XML attributes. They are passed in a
            // single arg() call, so a channel name that itself contains %2 isn't filled in as a
            // placeholder.
            text += QStringLiteral("<item text=\"%1\" object=\"%2\" icon=\"live\"/>")
                        .arg(name.toHtmlEscaped(), channel->config.channel.toHtmlEscaped());
        }
        return text + QStringLiteral("</item>");
    }

    QLocalArchiveStatus statusLocked() const
    {
        // Builds the message from one line for the overall state, one for each stopped data path,
        // and the last error. The caller holds the engine lock, which keeps paths and sizes in
        // step.
        QLocalArchiveStatus status;
        status.path = indexPath;
        status.busy = busy;
        status.ready = !indexPath.isEmpty() && !busy;
        QStringList lines;
        if (busy)
            lines << operationText;
        else if (indexPath.isEmpty())
            lines << QStringLiteral("No local archive is open");
        else if (paths.empty())
            lines << QStringLiteral("Archive is open; add a data path to record");
        else {
            int recording = 0;
            for (const ChannelPtr &channel : channels)
                recording += channel->consuming ? 1 : 0;
            lines << QStringLiteral("Archive is running: %1 of %2 channels connected")
                         .arg(recording)
                         .arg(channels.size());
        }
        qint64 capacity = 0, used = 0, first = 0;
        int usable = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            const DataPath &path = *paths[i];
            capacity += sizes[i] * kMb;
            used += path.store->totalBytes();
            // Zero stands for a store without recordings; it is left out, or it would win as the
            // earliest time.
            const qint64 t = path.store->firstTime();
            if (t > 0 && (first == 0 || t < first))
                first = t;
            if (path.stopped)
                lines << QStringLiteral("Data path %1: recording stopped: %2")
                             .arg(path.folder, path.reason);
            else
                ++usable;
        }
        if (!paths.empty() && usable == 0)
            lines << QStringLiteral("Recording stopped: no data path can be written");
        if (!lastError.isEmpty())
            lines << lastError;
        status.message = lines.join(QLatin1Char('\n'));
        status.firstRecordTime = first;
        status.size = used;
        // Whole percent, rounded in favour of free space: 300 of 1024 MB used gives 100 - 29 = 71.
        // Paths filled beyond their limit are held at 0, and with no capacity at all the value is
        // 100, which avoids dividing by zero.
        status.freePercent
            = capacity > 0 ? qint32(qBound<qint64>(0, 100 - used * 100 / capacity, 100)) : 100;
        return status;
    }

    void handle(const QString &path, IfMsgBase *message)
    {
        const QString type = message->typeName();
        auto *command = static_cast<IfCmd *>(message);
        const bool statusObject = path.startsWith(QLatin1String("object.archive.local.status"));
        // The same message type means two things: sent to a status object it cancels the running
        // operation, sent elsewhere it opens or closes an archive. It must be caught here, before
        // run() would take it as an open.
        if (statusObject && type == QLatin1String("LocalArchiveOpen")) {
            cancel = true;
            message->setResult(true);
            return;
        }
        message->setResult(run(type, command));
    }

    bool run(const QString &type, IfCmd *command)
    {
        // Answers from memory where it can; work on the disk or on cameras is posted to the engine
        // thread. A result of true for such a command therefore means accepted, not finished, and
        // failures show up later in the status.
        if (type == QLatin1String("LocalArchiveGetStatus")) {
            std::lock_guard<std::mutex> lock(mutex);
            *qCmdResponse<QLocalArchiveGetStatus>(command) = statusLocked();
            return true;
        }
        if (type == QLatin1String("LocalArchiveGetConfig")) {
            QLocalArchiveConfig &config = *qCmdResponse<QLocalArchiveGetConfig>(command);
            std::lock_guard<std::mutex> lock(mutex);
            config.indexPath = indexPath;
            config.dataPaths.clear();
            config.sizes.clear();
            for (size_t i = 0; i < paths.size(); ++i) {
                config.dataPaths.append(paths[i]->folder);
                config.sizes.append(sizes[i]);
            }
            return true;
        }
        if (type == QLatin1String("LocalArchiveGetChannels")) {
            std::lock_guard<std::mutex> lock(mutex);
            qCmdResponse<QLocalArchiveGetChannels>(command)->document = channelDocumentLocked();
            return true;
        }
        if (type == QLatin1String("LocalArchiveCheckPath")) {
            const QString path = qCmdRequest<QLocalArchiveCheckPath>(command)->path;
            // False means that the folder itself isn't there; a folder without an archive file
            // succeeds with exists set to false.
            if (!isDirectory(path))
                return false;
            qCmdResponse<QLocalArchiveCheckPath>(command)->exists
                = QFile::exists(archiveFile(path));
            return true;
        }
        if (type == QLatin1String("LocalArchiveOpen")) {
            const QString path = cleanPath(qCmdRequest<QLocalArchiveOpen>(command)->path);
            // Refused before an operation starts, so a mistyped path leaves the open archive as it
            // is.
            if (!path.isEmpty() && !isDirectory(path))
                return false;
            return startOperation(path.isEmpty()
                    ? QStringLiteral("Closing the archive ...")
                    : QStringLiteral("Opening the archive %1 ...").arg(path),
                [this, path] { openArchive(path); });
        }
        if (type == QLatin1String("LocalArchiveAddPath")) {
            const QString path = cleanPath(qCmdRequest<QLocalArchiveAddPath>(command)->path);
            {
                // The lock ends with this block because startOperation() takes the same
                // non-recursive mutex.
                std::lock_guard<std::mutex> lock(mutex);
                if (indexPath.isEmpty() || !isDirectory(path))
                    return false;
                for (const DataPathPtr &p : paths)
                    if (p->folder == path)
                        return false;
            }
            return startOperation(QStringLiteral("Adding the data path %1 ...").arg(path),
                [this, path] { addPath(path); });
        }
        if (type == QLatin1String("LocalArchiveDelPath")) {
            // Not normalised here, so the path has to be spelled as the configuration command
            // reports it.
            const QString path = qCmdRequest<QLocalArchiveDelPath>(command)->path;
            if (!hasPath(path))
                return false;
            return startOperation(QStringLiteral("Removing the data path %1 ...").arg(path),
                [this, path] { delPath(path); });
        }
        if (type == QLatin1String("LocalArchiveSetPathSize")) {
            const QLocalArchiveSetPathSizeReq request
                = *qCmdRequest<QLocalArchiveSetPathSize>(command);
            if (request.size < 0 || !hasPath(request.path))
                return false;
            return startOperation(QStringLiteral("Resizing the data path %1 ...").arg(request.path),
                [this, request] { setPathSize(request.path, request.size); });
        }
        if (type == QLatin1String("LocalArchiveDisableChannel")) {
            const QString channel = qCmdRequest<QLocalArchiveDisableChannel>(command)->channel;
            ChannelPtr removed;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Once out of the map the channel is unknown to later ticks, so the posted
                // function is what disconnects it. It runs after a tick already in progress, which
                // may still have the channel in its copied list, and its shared pointer keeps the
                // object alive until then.
                removed = channels.take(channel);
                if (removed)
                    saveLocked();
            }
            if (!removed)
                return false;
            post([this, removed] {
                stopChannel(*removed);
                log(QStringLiteral("Local recording off: %1").arg(removed->config.channel));
            });
            publishChanged();
            return true;
        }
        if (type == QLatin1String("LocalArchiveGetChannelConfig")) {
            const QString channel = qCmdRequest<QLocalArchiveGetChannelConfig>(command)->channel;
            QLocalArchiveChannelConfig &config
                = *qCmdResponse<QLocalArchiveGetChannelConfig>(command);
            std::lock_guard<std::mutex> lock(mutex);
            // Clears whatever the response held, so an unconfigured channel is answered with
            // default values and still counts as success.
            config = QLocalArchiveChannelConfig();
            if (const ChannelPtr found = channels.value(channel)) {
                config = found->config;
                // Taken inside the engine lock. The pushing thread holds frameLock without asking
                // for the engine lock, and that order has to stay this way to avoid a deadlock.
                std::lock_guard<std::mutex> frames(found->frameLock);
                config.allocatedBytes = qint32(std::min<qint64>(found->preBufferBytes, INT32_MAX));
                config.frameCount = qint32(found->preBuffer.size());
            }
            return true;
        }
        if (type == QLatin1String("LocalArchiveSetChannelConfig")) {
            QLocalArchiveChannelConfig config
                = *qCmdRequest<QLocalArchiveSetChannelConfig>(command);
            if (config.channel.isEmpty() || !QChannelPath::fromString(config.channel).isValid()
                || config.stream < 0 || config.stream > 2 || config.mode < 0 || config.mode > 2
                || config.preBuffer < 0 || config.preBuffer > 999)
                return false;
            // These two report the pre-buffer's present fill and aren't settings, so what the
            // client sent for them is discarded.
            config.allocatedBytes = 0;
            config.frameCount = 0;
            ChannelPtr old;
            auto channel = std::make_shared<Channel>();
            channel->config = config;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (indexPath.isEmpty())
                    return false;
                old = channels.value(config.channel);
                if (old) {
                    // A record action that is running, or its post time, carries over to the
                    // replacement; otherwise changing the settings would cut off a recording in
                    // mode 2.
                    channel->actionRunning = old->actionRunning;
                    channel->releaseAtMs = old->releaseAtMs;
                }
                channels.insert(config.channel, channel);
                saveLocked();
            }
            // The old channel is stopped first, so its close request is queued before any frame of
            // the replacement, which uses the same writer key. The new settings thus begin with a
            // new segment.
            post([this, old] {
                if (old)
                    stopChannel(*old);
                updateChannels();
                refreshSources();
            });
            log(QStringLiteral("Local recording set: %1 (stream %2, mode %3)")
                    .arg(config.channel, QString::number(config.stream + 1),
                        QString::number(config.mode)));
            publishChanged();
            return true;
        }
        return false;
    }

    bool hasPath(const QString &folder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const DataPathPtr &p : paths)
            if (p->folder == folder)
                return true;
        return false;
    }

    QLocalArchiveEngine *q;
    IfApp *app;
    Options options;

    // Engine thread.
    QThread thread;
    QObject *context = nullptr;
    QTimer *timer = nullptr;
    std::vector<std::unique_ptr<QLocalServedObject>> storage;
    std::vector<std::unique_ptr<QLocalServedObject>> status;
    std::unique_ptr<QLocalServedObject> channelList;
    std::map<QString, std::unique_ptr<QLocalArchiveSource>> sources;
    // Shared with the sources, which read through it; only its list of stores changes when an
    // archive is opened or closed.
    const std::shared_ptr<MergedIndex> index;
    // Set from other threads by a cancel request or by stop(), polled by the index rebuild, and
    // cleared when the next operation begins.
    std::atomic_bool cancel {false};

    // Engine lock.
    std::mutex mutex;
    QString indexPath;
    std::vector<DataPathPtr> paths;
    std::vector<qint64> sizes;
    QMap<QString, ChannelPtr> channels;
    bool busy = false;
    QString operationText;
    QString lastError;
    // Changed under the engine lock but read without it by the writer, hence atomic.
    std::atomic_int pathsGeneration {0};

    // Writer thread.
    std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<Item> queue;
    // Data bytes of the frames waiting in queue, compared with options.queueBytes; the frame being
    // written at the moment no longer counts.
    qint64 queuedBytes = 0;
    bool stopWriter = false;
    // Tells flushWriter() whether anyone will answer; set before the thread starts and cleared
    // only after it was joined.
    bool writerRunning = false;
    std::thread writerThread;
    std::atomic<qint64> written {0};
    std::atomic<qint64> dropped {0};
};

// ---------------------------------------------------------------------------

QLocalArchiveEngine::QLocalArchiveEngine(IfApp *app, const Options &options)
    : d(std::make_unique<Private>(this, app, options))
{ }

QLocalArchiveEngine::~QLocalArchiveEngine()
{
    stop();
}

void QLocalArchiveEngine::start()
{
    IfApp *app = d->app;
    // The context doubles as the running mark, so a second start() has no effect, while a start()
    // after stop() sets everything up again.
    if (!app || !app->ioManager() || !app->objectManager() || d->context)
        return;
    registerLocalArchiveMessages(app->ioManager());
    {
        std::lock_guard<std::mutex> lock(d->queueLock);
        d->stopWriter = false;
        // Set before the thread exists, because the remembered archive opened below begins by
        // flushing the writer.
        d->writerRunning = true;
    }
    d->writerThread = std::thread([this] { d->writerLoop(); });
    d->thread.setObjectName(QStringLiteral("LocalArchive"));
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();

    auto handler = [this](const QString &path, IfMsgBase *command) { d->handle(path, command); };
    // The storage and status objects are served under two connection names, with one handler for
    // all; handle() tells them apart by the object path.
    for (const QString &connection : {QStringLiteral("kiv"), QString()}) {
        d->storage.push_back(std::make_unique<QLocalServedObject>(
            app->objectManager(), localArchiveStorageObjectName(connection), handler));
        d->status.push_back(std::make_unique<QLocalServedObject>(
            app->objectManager(), localArchiveStatusObjectName(connection), handler));
    }
    d->channelList = std::make_unique<QLocalServedObject>(
        app->objectManager(), QStringLiteral("object.archive.storage..kiv"), handler);
    for (const auto &object : d->storage)
        object->serve();
    for (const auto &object : d->status)
        object->serve();
    d->channelList->serve();

    if (IfSchedulerItemFactory *items = app->schedulerItemFactory()) {
        // The factory reaches whichever engine runs: one registered by an
        // engine before this one in the same application stays, and the
        // item factory takes ownership only of one it accepts.
        auto *factory = new RecordFactory(app, QStringLiteral("Record to local archive"),
            QStringLiteral("archive"), QStringLiteral("ArchiveSchedulerConfig"));
        if (!items->registerActionFactory(
                QStringLiteral("video"), QStringLiteral("ArchiveRecord"), factory))
            factory->deleteThis();
    }
    {
        std::lock_guard<std::mutex> lock(g_engineLock);
        g_engine = this;
    }

    // Empty on a first run and after the archive was closed on request; a stop() leaves it in
    // place, so the next start opens the same archive again.
    const QString remembered = d->rememberedIndexPath();
    d->post([this] {
        // Created in a posted function because a QTimer has to be started and deleted on the
        // thread it belongs to.
        d->timer = new QTimer(d->context);
        d->timer->setInterval(1000);
        QObject::connect(d->timer, &QTimer::timeout, d->context, [this] { d->tick(); });
        d->timer->start();
    });
    if (!remembered.isEmpty())
        d->startOperation(QStringLiteral("Opening the archive %1 ...").arg(remembered),
            [this, remembered] { d->openArchive(remembered); });
}

void QLocalArchiveEngine::stop()
{
    if (!d->context)
        return;
    {
        // Waits for a record action that is inside the engine; later ones find no engine and do
        // nothing.
        std::lock_guard<std::mutex> lock(g_engineLock);
        if (g_engine == this)
            g_engine = nullptr;
    }
    // Lets a rebuild in progress end early; the cleanup below is queued behind it and would
    // otherwise wait for a full scan.
    d->cancel = true;
    for (const auto &object : d->storage)
        object->withdraw();
    for (const auto &object : d->status)
        object->withdraw();
    d->channelList->withdraw();
    // What runs on the engine's thread ends there: channels, sources, timer.
    QMetaObject::invokeMethod(
        d->context,
        [this] {
            std::vector<Private::ChannelPtr> list;
            {
                std::lock_guard<std::mutex> lock(d->mutex);
                for (const auto &channel : d->channels)
                    list.push_back(channel);
            }
            // This also queues the close requests of recording channels, so the writer must still
            // be running at this point.
            for (const auto &channel : list)
                d->stopChannel(*channel);
            d->sources.clear();
            delete d->timer;
            d->timer = nullptr;
            d->thread.quit();
        },
        Qt::QueuedConnection);
    // Has to be called from a thread other than the engine's. Only after this wait is it certain
    // that nothing uses the context, so it is deleted here; functions still queued for it are
    // discarded with it.
    d->thread.wait();
    delete d->context;
    d->context = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->queueLock);
        // Set after the engine thread has ended, so nothing there can still wait in flushWriter().
        // The writer finishes its queue before it ends, which makes the counts logged below final.
        d->stopWriter = true;
    }
    d->queueReady.notify_one();
    if (d->writerThread.joinable())
        d->writerThread.join();
    {
        std::lock_guard<std::mutex> lock(d->queueLock);
        d->writerRunning = false;
        d->queue.clear();
        d->queuedBytes = 0;
    }
    d->log(QStringLiteral("Local archive stopped: %1 frames recorded, %2 dropped")
               .arg(QString::number(d->written.load()), QString::number(d->dropped.load())));
    // Kept until now because functions on the engine thread publish through these objects.
    d->storage.clear();
    d->status.clear();
    d->channelList.reset();
}

void QLocalArchiveEngine::recordAction(const QString &camera, bool running, qint64 postSeconds)
{
    {
        // The camera name must equal the key of a configured channel; other names are ignored. The
        // state is recorded in any mode but has an effect only in mode 2.
        std::lock_guard<std::mutex> lock(d->mutex);
        const Private::ChannelPtr channel = d->channels.value(camera);
        if (!channel)
            return;
        channel->actionRunning = running;
        // Negative post times count as 0. A start leaves the old release time alone, since a
        // running action records regardless of it.
        if (!running)
            channel->releaseAtMs = nowMs() + std::max<qint64>(0, postSeconds) * 1000;
    }
    d->post([this] { d->updateChannels(); });
}

void QLocalArchiveEngine::waitIdle()
{
    // Waits for the functions queued on the engine thread so far and then for the frames queued
    // for the writer. Called on the engine thread, it would wait for itself.
    if (!d->context)
        return;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    d->post([&done] { done.set_value(); });
    finished.wait();
    d->flushWriter(QStringLiteral("\x01")); // a key no channel has: waits for the queue
}

qint64 QLocalArchiveEngine::framesWritten() const
{
    return d->written;
}

qint64 QLocalArchiveEngine::framesDropped() const
{
    return d->dropped;
}
