/*
 * Plays the local archive in memory, so that views can send it real commands. Objects attached to
 * the core's proxies pass each command to handle, which logs it and then refuses, delays or runs
 * it; run works on the public lists and values that tests also read and write directly. dataPaths
 * and sizes belong together by index and must change together. Changes are announced later, from
 * the event loop, through timers bound to m_guard. The constructor also registers a scheduler
 * action that merely stores its camera and time.
 */
#include "localarchiveengine.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/objectpath.h"
#include "framework/cmd.h"
#include "scheduler/ifscheduleritem.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerfactories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

namespace tolmarc::test {

namespace {

// This file in a folder marks it as an archive: opening a folder creates it, and checking a path
// looks for it.
const char kIndexFile[] = "archive.index";

// The record action: its camera and post-event time in its settings.
class RecordAction final : public IfSchedulerAction
{
public:
    // The unnamed parameters are there because the factory template calls the constructor with
    // them.
    RecordAction(
        IfApp *, IfSchedulerTask *, IfSettings *settings, IfTaskScheduler *, const QString &itemId)
        : m_settings(settings)
        , m_id(itemId)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfSchedulerAction>(this, id, out);
    }
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override { return QStringLiteral("Record ") + m_id; }
    void start() override { }
    void stop() override { }
    // Firing the action records nothing; what can be tested is how its settings are stored and
    // read back.
    void trigger(IfSchedulerEvent *, const QSchedulerValues &, bool) override { }
    // Both commands go through the settings, not through members, so a get returns whatever the
    // settings hold. For an action that was never set, the conversions give an empty camera and
    // the time 0.
    void handleCommand(IfCmdBase *command) override
    {
        if (auto *set = dynamic_cast<QSchedulerSetRecordAction *>(command)) {
            m_settings->setValue(QStringLiteral("camera"), set->requestRecord().camera);
            m_settings->setValue(QStringLiteral("postTime"), set->requestRecord().postTime);
            command->setResult(true);
        } else if (auto *get = dynamic_cast<QSchedulerGetRecordAction *>(command)) {
            get->responseRecord().camera = m_settings->value(QStringLiteral("camera")).toString();
            get->responseRecord().postTime
                = m_settings->value(QStringLiteral("postTime")).toLongLong();
            command->setResult(true);
        } else {
            // An unknown command is still answered, so its sender learns that it failed.
            command->setResult(false);
        }
    }

private:
    QIfHolder<IfSettings> m_settings;
    QString m_id;
};

using RecordFactory = QSchedulerActionFactory1<IfApp, RecordAction, QSchedulerSetRecordAction,
    QSchedulerGetRecordAction>;

// The empty path is ruled out first, because QDir takes it as the current directory, which would
// exist.
bool isDirectory(const QString &path)
{
    return !path.isEmpty() && QDir(path).exists();
}

} // namespace

// Binds the engine to one object path. The path travels with each command, so a single handler can
// serve all objects and still tell the status object from the others.
class LocalArchiveEngine::Object final : public IfObjectProxyObserver
{
public:
    Object(LocalArchiveEngine *engine, const QString &path)
        : m_engine(engine)
        , m_path(path)
    {
        // Without an object manager the holders stay empty: nothing is attached, and publish just
        // returns false.
        IfObjectManager *objects = engine->m_app->objectManager();
        m_proxy = objects ? objects->object<IfObjectProxy>(path) : QIfHolder<IfObjectProxy>();
        m_service = m_proxy.query<IfObjectProxyService>();
        if (m_service)
            m_service->attach(this);
    }
    ~Object() override
    {
        // Detaches before the object is gone, or the proxy would pass later commands to a deleted
        // observer. The holder is a member and still valid here.
        if (m_service)
            m_service->detach();
    }
    void takeCommand(IfMsgBase *command) override { m_engine->handle(m_path, command); }
    bool attach(IfObjectProxyService *service) override { return service && service->attach(this); }
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override { return m_service && m_service->detach(); }
    bool publish(IfMsgBase *message) { return m_service && m_service->notifyObservers(message); }

private:
    LocalArchiveEngine *m_engine;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfObjectProxyService> m_service;
};

LocalArchiveEngine::LocalArchiveEngine(IfApp *app, bool registerAction)
    : m_app(app)
{
    // The engine's timers run in the GUI thread's event loop, wherever the
    // engine was made.
    m_guard.moveToThread(QCoreApplication::instance()->thread());
    // Comes before the objects are made, so the message types can be created by the time commands
    // arrive or changes are published.
    registerLocalArchiveMessages(app->ioManager());
    // Each object exists under two names, one for the connection "kiv" and one for no connection,
    // so views opened by either name reach the same engine state.
    for (const QString &connection : {QStringLiteral("kiv"), QString()}) {
        m_storage.push_back(
            std::make_unique<Object>(this, localArchiveStorageObjectName(connection)));
        m_status.push_back(
            std::make_unique<Object>(this, localArchiveStatusObjectName(connection)));
    }
    m_channelList = std::make_unique<Object>(this, QStringLiteral("object.archive.storage..kiv"));
    // Skipped if the application has no item factory. "ArchiveSchedulerConfig" must match the
    // registered name of the form that edits this action.
    if (registerAction && app->schedulerItemFactory())
        app->schedulerItemFactory()->registerActionFactory(QStringLiteral("video"),
            QStringLiteral("ArchiveRecord"),
            new RecordFactory(app, QStringLiteral("Record to local archive"),
                QStringLiteral("archive"), QStringLiteral("ArchiveSchedulerConfig")));
}

// Defined here because the unique_ptr members need the complete Object class to delete it.
LocalArchiveEngine::~LocalArchiveEngine() = default;

// Log entries have the form "type path". The added space keeps a type from matching a longer one
// that begins with it; passing a full entry counts that type on that path only.
int LocalArchiveEngine::count(const QString &type) const
{
    int n = 0;
    for (const QString &entry : received)
        if (entry == type || entry.startsWith(type + QLatin1Char(' ')))
            ++n;
    return n;
}

// Names and keys are escaped, since a quote or an ampersand would break the XML. The two-argument
// arg() replaces both places in one pass, so a "%2" inside a channel name stays as it is.
QString LocalArchiveEngine::channelDocument() const
{
    QString text = QStringLiteral("<item text=\"Local archive\" icon=\"archive\">");
    for (const auto &channel : channels)
        text += QStringLiteral("<item text=\"%1\" object=\"%2\" icon=\"live\"/>")
                    .arg(channel.second.toHtmlEscaped(), channel.first.toHtmlEscaped());
    return text + QStringLiteral("</item>");
}

// Makes a fresh message for each storage object, so observers under both names hear of the change.
void LocalArchiveEngine::publishChanged()
{
    for (const auto &object : m_storage) {
        QIfHolder<IfMsgBase> created;
        if (m_app->ioManager()->createById(IfLocalArchiveChangedMsg::kId, created.slot()))
            object->publish(created.get());
    }
}

// Takes the same way as publishChanged but sends a message that is not a change notice.
void LocalArchiveEngine::publishOther()
{
    for (const auto &object : m_storage) {
        QIfHolder<IfMsgBase> created;
        if (m_app->ioManager()->createById(IfLocalArchiveGetStatus::kId, created.slot()))
            object->publish(created.get());
    }
}

// Starts the busy period anew, even if one is still running. With busyPolls = 2 the next two
// status answers use up the count. A slow operation is not counted down; an open command on the
// status object ends it.
void LocalArchiveEngine::startOperation()
{
    m_busyLeft = busyPolls;
    m_slowRunning = slow;
    // The proxy may not be called back from its handler: announce the
    // change from the event loop.
    QTimer::singleShot(0, &m_guard, [this] { publishChanged(); });
}

// The order of the checks matters: the command is logged first, so refused ones are counted too,
// and a type that is in both failing and held is refused at once.
void LocalArchiveEngine::handle(const QString &path, IfMsgBase *message)
{
    const QString type = message->typeName();
    received.append(type + QLatin1Char(' ') + path);
    auto *command = static_cast<IfCmd *>(message);
    if (failing.contains(type)) {
        message->setResult(false);
        return;
    }
    if (held.contains(type)) {
        // The holder keeps the command alive after this handler returns. It runs only when the
        // timer fires, so it sees the engine's state of that moment, not of its arrival.
        QIfHolder<IfCmd> kept(command);
        QTimer::singleShot(heldMs, &m_guard,
            [this, kept, type]() mutable { kept->setResult(run(type, kept.get())); });
        return;
    }
    // A prefix test, because the name may carry a connection suffix.
    const bool status = path.startsWith(QLatin1String("object.archive.local.status"));
    if (status && type == QLatin1String("LocalArchiveOpen")) {
        // On the status object: cancel the running operation.
        m_slowRunning = false;
        // Cancelling ends the busy period but takes nothing back: paths and sizes already changed
        // stay.
        m_busyLeft = 0;
        message->setResult(true);
        return;
    }
    message->setResult(run(type, command));
}

// Does the work of one command and returns its result. The type name decides which request and
// response structures are used, so the name and the template argument in each branch must agree.
bool LocalArchiveEngine::run(const QString &type, IfCmd *command)
{
    if (type == QLatin1String("LocalArchiveGetStatus")) {
        QLocalArchiveStatus &status = *qCmdResponse<QLocalArchiveGetStatus>(command);
        status.message = message;
        status.path = indexPath;
        status.ready = !indexPath.isEmpty();
        // Read before the count goes down, so busyPolls = 1 still gives one busy answer.
        status.busy = isBusy();
        if (m_busyLeft > 0)
            --m_busyLeft;
        status.firstRecordTime = firstRecordTime;
        status.size = archiveSize;
        status.freePercent = freePercent;
        return true;
    }
    if (type == QLatin1String("LocalArchiveGetConfig")) {
        QLocalArchiveConfig &config = *qCmdResponse<QLocalArchiveGetConfig>(command);
        config.indexPath = indexPath;
        config.dataPaths = dataPaths;
        config.sizes = sizes;
        return true;
    }
    if (type == QLatin1String("LocalArchiveGetChannels")) {
        qCmdResponse<QLocalArchiveGetChannels>(command)->document = channelDocument();
        return true;
    }
    if (type == QLatin1String("LocalArchiveCheckPath")) {
        const QString path = qCmdRequest<QLocalArchiveCheckPath>(command)->path;
        // A missing folder fails the command, while an existing folder without an index succeeds
        // with exists = false.
        if (!isDirectory(path))
            return false;
        qCmdResponse<QLocalArchiveCheckPath>(command)->exists
            = QFile::exists(QDir(path).filePath(QLatin1String(kIndexFile)));
        return true;
    }
    // An empty path closes the archive and clears both path lists. Any other path must be an
    // existing folder; its index file is created, or emptied if already there, and the path lists
    // are kept.
    if (type == QLatin1String("LocalArchiveOpen")) {
        const QString path = qCmdRequest<QLocalArchiveOpen>(command)->path;
        if (!path.isEmpty() && !isDirectory(path))
            return false;
        if (!path.isEmpty()) {
            QFile index(QDir(path).filePath(QLatin1String(kIndexFile)));
            if (!index.open(QIODevice::WriteOnly))
                return false;
        } else {
            dataPaths.clear();
            sizes.clear();
        }
        indexPath = path;
        startOperation();
        return true;
    }
    if (type == QLatin1String("LocalArchiveAddPath")) {
        const QString path = qCmdRequest<QLocalArchiveAddPath>(command)->path;
        // Needs an open archive, an existing folder and a path not yet in the list. As paths are
        // unique, the later searches by path find the right index.
        if (indexPath.isEmpty() || !isDirectory(path) || dataPaths.contains(path))
            return false;
        dataPaths.append(path);
        sizes.append(1024);
        startOperation();
        return true;
    }
    if (type == QLatin1String("LocalArchiveDelPath")) {
        const int index = dataPaths.indexOf(qCmdRequest<QLocalArchiveDelPath>(command)->path);
        if (index < 0)
            return false;
        dataPaths.removeAt(index);
        // Removed at the same index as the path, or the sizes after it would belong to the wrong
        // paths.
        sizes.removeAt(index);
        startOperation();
        return true;
    }
    if (type == QLatin1String("LocalArchiveSetPathSize")) {
        const QLocalArchiveSetPathSizeReq &request
            = *qCmdRequest<QLocalArchiveSetPathSize>(command);
        const int index = dataPaths.indexOf(request.path);
        // An unknown path gives -1 and is refused, as is a negative size; 0 is accepted.
        if (index < 0 || request.size < 0)
            return false;
        sizes[index] = request.size;
        startOperation();
        return true;
    }
    if (type == QLatin1String("LocalArchiveDisableChannel")) {
        const QString channel = qCmdRequest<QLocalArchiveDisableChannel>(command)->channel;
        // Either trace is enough for success: a channel that is listed but was never configured
        // can be disabled too.
        bool found = channelConfigs.remove(channel) > 0;
        for (int i = 0; i < channels.size(); ++i)
            if (channels.at(i).first == channel) {
                // Removing shifts the later entries, so the loop stops here.
                channels.removeAt(i);
                found = true;
                break;
            }
        if (found)
            QTimer::singleShot(0, &m_guard, [this] { publishChanged(); });
        return found;
    }
    // An unknown channel is not an error: it gets a default configuration and the command
    // succeeds.
    if (type == QLatin1String("LocalArchiveGetChannelConfig")) {
        const QString channel = qCmdRequest<QLocalArchiveGetChannelConfig>(command)->channel;
        *qCmdResponse<QLocalArchiveGetChannelConfig>(command)
            = channelConfigs.value(channel, QLocalArchiveChannelConfig());
        return true;
    }
    if (type == QLatin1String("LocalArchiveSetChannelConfig")) {
        const QLocalArchiveChannelConfig config
            = *qCmdRequest<QLocalArchiveSetChannelConfig>(command);
        if (config.channel.isEmpty())
            return false;
        // Replaces the stored configuration as a whole.
        channelConfigs[config.channel] = config;
        bool listed = false;
        for (const auto &entry : channels)
            listed = listed || entry.first == config.channel;
        // The channel is added only once; one already listed keeps its old name, even if the new
        // configuration brings another.
        if (!listed)
            channels.append({config.channel, config.name});
        QTimer::singleShot(0, &m_guard, [this] { publishChanged(); });
        return true;
    }
    return false;
}

} // namespace tolmarc::test
