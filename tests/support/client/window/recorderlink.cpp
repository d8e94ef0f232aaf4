/*
 * Connects a test console to a recorder, either over a command link with camera proxies served
 * here or through a framework command client, and can add such a recorder to the server. In the
 * first case start reads the controller's record, fills the device, adds the Link plug-in and
 * serves the channels; a command then goes from a proxy's handler as a task to the network thread
 * and into QCommandLink. Messages come back through Link::publish to the object registered for
 * their path. The handlers find the link through a shared weak pointer, so objects can be served
 * before start.
 */
#include "tests/support/client/window/recorderlink.h"

#include "videoserver/commandlink.h"

#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/objectpath.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "framework/cmdclient.h"
#include "framework/cmddispatchframes.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdwait.h"
#include "framework/ifnetwork.h"
#include "framework/msg.h"
#include "media/ifchannels.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <atomic>
#include <utility>

namespace tolmarc::test {

namespace {

// The controller's connection information of a command link.
constexpr qint32 kCommandLink = 3;

} // namespace

// The command link on the network thread. Shared with the tasks that
// forward commands to it, so that a task still queued when the test's
// object goes finds the link closed instead of a deleted object. The first
// failure closes it for good.
class RecorderLink::Link final : public IfNetworkPlugin
{
public:
    Link(IfApp *app, const QString &dvrId, const QRecorderEndpoint &endpoint)
        : m_command(app, dvrId, endpoint, events())
    { }

    // IfNetworkPlugin
    const char *name() override { return "RecorderLink"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *) override
    {
        // From here on the handlers made by forwarder post their commands here; before this they
        // find no scheduler and finish them with SocketError.
        m_scheduler = scheduler;
        m_command.open(sockets, 1);
    }
    void connect() override { }
    void disconnect() override { }
    // Goes through fail, so a link that had failed before keeps its first error text and any other
    // one ends with "link closed".
    void exit() override { fail(QStringLiteral("link closed")); }

    // On the network thread.
    void forward(const QString &path, IfMsgBase *command) { m_command.forward(path, command); }

    // Any thread: the recorder's messages to the path go to the object
    // until it is withdrawn (null).
    void setPublished(const QString &path, ServedObject *object)
    {
        // Waits for a publish in progress, so once a withdrawal returns the caller may destroy the
        // object.
        QMutexLocker lock(&m_lock);
        if (object)
            m_published.insert(path, object);
        else
            m_published.remove(path);
    }
    int published() const { return m_publishedCount.load(); }

    IfTaskScheduler *scheduler() const { return m_scheduler.load(); }
    bool isLinked()
    {
        // While the login is pending both isLinked and isClosed are false; start waits for one of
        // them to turn true.
        QMutexLocker lock(&m_lock);
        return m_linked && m_error.isEmpty();
    }
    bool isClosed()
    {
        // A non-empty error text is the mark of a closed link; there is no separate flag.
        QMutexLocker lock(&m_lock);
        return !m_error.isEmpty();
    }
    QString error()
    {
        QMutexLocker lock(&m_lock);
        return m_error;
    }
    int forwarded() const { return m_command.sent(); }

private:
    QCommandLink::Events events()
    {
        // The callbacks capture this and are handed to m_command in the constructor, so they must
        // not be used beyond the life of this object.
        QCommandLink::Events events;
        events.linked = [this] {
            QMutexLocker lock(&m_lock);
            m_linked = true;
        };
        events.failed = [this](const QString &why, bool) { fail(why); };
        events.message = [this](const QString &path, IfMsg *message) { publish(path, message); };
        return events;
    }
    void publish(const QString &path, IfMsg *message)
    {
        // The lock is held across the object's publish and is not recursive: nothing that runs
        // synchronously inside it may call setPublished, isLinked, isClosed or error of this link.
        QMutexLocker lock(&m_lock);
        ServedObject *object = m_published.value(path);
        // A message to a path without an object is dropped, and one that the object does not
        // accept is not counted.
        if (object && object->publish(message))
            ++m_publishedCount;
    }
    void fail(const QString &why)
    {
        // A repeated failure, such as exit after a lost connection, stops here and leaves the
        // first reason in place.
        if (m_command.isClosed())
            return;
        {
            // This block ends before m_command.close(), so the commands finished by closing do not
            // run with m_lock held.
            QMutexLocker lock(&m_lock);
            // An empty reason is replaced because isClosed tests the text: with an empty one the
            // link would look as if it were still connecting, and start would wait until its
            // deadline.
            m_error = why.isEmpty() ? QStringLiteral("closed") : why;
            m_linked = false;
        }
        // Closing ends the commands waiting or still out with 8.
        m_command.close();
    }

    // Stored on the network thread and read by handlers on whichever thread a command arrives,
    // hence atomic.
    std::atomic<IfTaskScheduler *> m_scheduler {nullptr};
    std::atomic<int> m_publishedCount {0};

    // m_linked and m_error, read from the test's thread, and m_published,
    // held while a message is published so that its object cannot go then.
    QMutex m_lock;
    bool m_linked = false;
    QString m_error;
    QHash<QString, ServedObject *> m_published;

    // Last: its callbacks use the members above.
    QCommandLink m_command;
};

struct RecorderLink::Camera
{
    std::unique_ptr<ServedObject> served;
    // Null when the proxy offers no channel service; the camera is served all the same.
    QIfHolder<IfVideoChannelService> service;
};

// The command client of the direct connection, on the network manager while
// it lives.
class RecorderLink::Direct
{
public:
    // Puts the client on the network manager at once; configure has to follow before it has an
    // address to connect to.
    Direct(IfApp *app, const QString &dvrId)
        : m_app(app)
        , m_client(std::make_unique<QCmdClient>(
              app, QString(), dvrId, QString::fromLatin1(QTolmarcCmdClient::kObjectName)))
        , m_configPath(objectPathString(QString::fromLatin1(QTolmarcCmdClient::kObjectName), dvrId))
    {
        m_app->networkManager()->addPlugin(m_client.get());
    }
    ~Direct()
    {
        // Leaves through exit() on the network thread before it goes.
        m_app->networkManager()->removePlugin(m_client.get());
    }
    bool configure(int port, const QString &login, const QString &password)
    {
        QIfHolder<QNetSetCmdClientInfo> set = qIoCreate<QNetSetCmdClientInfo>(m_app->ioManager());
        // Looks the object up under the path built in the constructor from the same object name
        // and recorder id that the client was given.
        QIfHolder<IfObjectProxy> proxy
            = m_app->objectManager()->object<IfObjectProxy>(m_configPath);
        if (!set || !proxy)
            return false;
        QCmdClientInfo &info = set->requestRecord().info;
        info.address = QStringLiteral("127.0.0.1");
        info.port = port;
        info.login = login;
        info.password = password;
        info.enabled = true;
        info.authType = 0;
        proxy->request(set.get());
        // Two conditions: the command completed within 10 seconds, and it completed with success.
        // A refusal therefore gives false without waiting out the time.
        return waitForCmd(set.get(), m_app->log(), 10000) && set->isSucceeded();
    }
    QCmdClient *client() const { return m_client.get(); }

private:
    IfApp *m_app;
    std::unique_ptr<QCmdClient> m_client;
    QString m_configPath;
};

RecorderLink::RecorderLink(IfApp *app, const QString &dvrId, int proxyPort)
    : m_app(app)
    , m_dvrId(dvrId)
    , m_proxyPort(proxyPort)
{ }

// Tears down in the reverse direction of the data: first the handlers are cut off, then the
// message targets withdrawn, then the link taken off the network thread, and after that the
// proxies are freed. Freeing the objects earlier would leave their raw pointers in the link's
// table while messages can still arrive.
RecorderLink::~RecorderLink()
{
    // No command reaches the link once the proxies are no longer served.
    for (auto &camera : m_cameras)
        camera->served->detach();
    for (auto &object : m_objects) {
        object->detach();
        if (m_link)
            m_link->setPublished(object->path(), nullptr);
    }
    // The flag is needed because start can return after making m_link but before adding it, and
    // then there is no plug-in to remove.
    if (m_added && m_app && m_app->networkManager())
        m_app->networkManager()->removePlugin(m_link.get());
    m_cameras.clear();
    m_objects.clear();
    m_direct.reset();
    // Done on each path, also when start was not called or gave up early.
    if (m_app && m_app->deviceManager())
        m_app->deviceManager()->removeDevice(m_dvrId);
}

bool RecorderLink::startDirect(
    int port, const QString &login, const QString &password, int timeoutMs)
{
    // m_direct stays set after a failed attempt, so a second call on the same RecorderLink returns
    // false; a retry needs a new one.
    if (!m_app || !m_app->networkManager() || !m_app->objectManager() || m_direct)
        return false;
    m_direct = std::make_unique<Direct>(m_app, m_dvrId);
    if (!m_direct->configure(port, login, password))
        return false;
    QCmdClient *client = m_direct->client();
    // Error ends the wait as well, and the state is read once more to tell it from Connected.
    return waitFor(
               [client] {
                   return client->state() == QCmdClient::Connected
                       || client->state() == QCmdClient::Error;
               },
               timeoutMs)
        && client->state() == QCmdClient::Connected;
}

bool RecorderLink::start(int timeoutMs)
{
    IfPluginManager *plugins = m_app ? m_app->pluginManager() : nullptr;
    void *face = nullptr;
    if (!plugins
        || !plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face))
        return false;
    // The cast relies on the query above, which asked for this interface by its kId.
    auto *recorders = static_cast<IfDvrController *>(face);
    const QDvrInfo record = recorders->dvrInfo(m_dvrId);
    const QDvrConnectInfo connect = recorders->connectInfo(m_dvrId, kCommandLink);
    // An empty id in the record means that the controller does not know the recorder.
    if (record.dvrId.isEmpty() || !isProxyAddress(connect.address))
        return false;

    // The device as the recorder describes itself.
    IfDeviceManager *devices = m_app->deviceManager();
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !devices->device(m_dvrId, device.slot()) || !device)
        return false;
    device->setActive(true);
    // A schema that cannot be read ends start before a link is made, so the destructor then has
    // just the device to remove.
    if (!device->readXml(record.schema))
        return false;
    // The name in the schema wins; the record's name is a fallback for a schema without one.
    if (device->name().isEmpty())
        device->setName(record.name);

    QRecorderEndpoint endpoint;
    endpoint.address = connect.address;
    endpoint.port = m_proxyPort;
    endpoint.login = connect.login;
    endpoint.password = connect.password;
    // Storing the link in *m_current as well lets handlers made by an earlier serveObject reach
    // it, since they share that weak pointer and not a copy of m_link.
    m_link = std::make_shared<Link>(m_app, m_dvrId, endpoint);
    *m_current = m_link;
    // Registered before the plug-in is added, so the first message from the recorder already finds
    // its object.
    for (auto &object : m_objects)
        m_link->setPublished(object->path(), object.get());
    // Made on the network thread at once: the cameras find its scheduler.
    if (!m_app->networkManager())
        return false;
    m_app->networkManager()->addPlugin(m_link.get());
    // Tells the destructor that the link has to leave the network manager, even when the wait
    // below fails.
    m_added = true;
    for (const QString &path : device->channelPaths(QStringLiteral("video"), -1)) {
        auto camera = std::make_unique<Camera>();
        camera->served = std::make_unique<ServedObject>(m_app, path, forwarder(path), false);
        void *out = nullptr;
        // queryInterface hands over a reference, which adopt takes without adding another.
        if (camera->served->proxy()
            && camera->served->proxy()->queryInterface(IfVideoChannelService::kId, &out))
            camera->service = QIfHolder<IfVideoChannelService>::adopt(
                static_cast<IfVideoChannelService *>(out));
        // Name and stream count are set before attach() below, so the proxy is attached with its
        // service filled in.
        if (camera->service) {
            camera->service->setName(devices->channelNameByPath(path));
            camera->service->setStreamCount(1);
        }
        camera->served->attach();
        m_cameras.push_back(std::move(camera));
    }

    // A refused login closes the link and ends the wait early; the second test then returns false.
    return waitFor([this] { return m_link->isLinked() || m_link->isClosed(); }, timeoutMs)
        && m_link->isLinked();
}

std::function<void(IfMsgBase *)> RecorderLink::forwarder(const QString &path) const
{
    // The link of the moment the command comes: none before start.
    const std::shared_ptr<std::weak_ptr<Link>> current = m_current;
    // Captures the weak pointer's shared slot, so a handler does not keep the link alive. The lock
    // is taken anew for each command and gives null before start and after the link is gone.
    return [current, path](IfMsgBase *command) {
        std::shared_ptr<Link> link = current->lock();
        if (!link || !link->scheduler()) {
            command->finish(QCmdResult::SocketError);
            return;
        }
        // The task owns a reference to the command and one to the link, so both last until it has
        // run, even if the RecorderLink is deleted meanwhile.
        QIfHolder<IfMsgBase> hold(command);
        postTo(link->scheduler(), [link, path, hold] { link->forward(path, hold.get()); });
    };
}

bool RecorderLink::serveObject(const QString &path)
{
    for (const auto &object : m_objects)
        if (object->path() == path)
            return false;
    m_objects.push_back(std::make_unique<ServedObject>(m_app, path, forwarder(path)));
    // With no link yet the object just waits in m_objects, and start registers it.
    if (m_link)
        m_link->setPublished(path, m_objects.back().get());
    return true;
}

int RecorderLink::published() const
{
    return m_link ? m_link->published() : 0;
}

bool RecorderLink::isLinked() const
{
    // A direct connection takes precedence; the state of m_link is not looked at then.
    if (m_direct)
        return m_direct->client()->state() == QCmdClient::Connected;
    return m_link && m_link->isLinked();
}

QString RecorderLink::error() const
{
    // Joins error name, blank and text, so for a direct connection the result is not empty even
    // without an error; test isLinked, not this string.
    if (m_direct)
        return QCmdClient::errorName(m_direct->client()->errorCode()) + QLatin1Char(' ')
            + m_direct->client()->errorText();
    return m_link ? m_link->error() : QString();
}

QStringList RecorderLink::cameraPaths() const
{
    QStringList paths;
    for (const auto &camera : m_cameras)
        paths << camera->served->path();
    return paths;
}

IfVideoChannelService *RecorderLink::camera(const QString &path) const
{
    for (const auto &camera : m_cameras)
        if (camera->served->path() == path)
            return camera->service.get();
    return nullptr;
}

int RecorderLink::forwarded() const
{
    // Counts the command link's traffic; a direct connection leaves it at 0, as it does
    // published().
    return m_link ? m_link->forwarded() : 0;
}

QDvrInfo peerRecorderRecord(const QString &dvrId, const QString &schema, int peerPort)
{
    QDvrInfo record;
    record.dvrId = dvrId;
    record.name = QStringLiteral("Pelk 1");
    record.schema = schema;
    record.type = 1;
    record.address = QStringLiteral("127.0.0.1");
    // For a peer on port 5001 the record says 5000, and the command link adds the one back and
    // reaches 5001.
    record.port = peerPort - 1;
    record.adminLogin = QStringLiteral("pelk-admin");
    record.adminPassword = QStringLiteral("pelk-pw");
    return record;
}

bool addServerRecorder(KivFixture &fixture, const QDvrInfo &recorder, const QString &groupName)
{
    IfApp *app = fixture.shell().app();
    // The message types have to be registered before qIoCreate can make the two commands below.
    registerDvrManagerMessages(app->ioManager());
    const QString dvrs = QStringLiteral("object.dvrs..tolmarc");
    // A fresh id on each call, so repeated calls do not collide even with the same group name.
    // Id128 gives 32 hex digits without braces or dashes, which are then put in upper case.
    const QString groupId
        = QStringLiteral("group.") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    QIfHolder<QDvrAddGroup> group = qIoCreate<QDvrAddGroup>(app->ioManager());
    QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(app->ioManager());
    if (!group || !add)
        return false;
    group->requestRecord().groupId = groupId;
    group->requestRecord().parentId = QStringLiteral("group.root");
    group->requestRecord().name = groupName;
    // The group goes first because the recorder's command refers to its id. When a later step
    // fails, the group stays on the server.
    if (!QCmdDialog::runObjectCommand(dvrs, group.get(), nullptr, *fixture.shell().app(),
            fixture.shell().appLog(), QStringLiteral("DEFAULT_MESSAGE")))
        return false;
    add->requestRecord().groupId = groupId;
    add->requestRecord().dvr = recorder;
    if (!QCmdDialog::runObjectCommand(dvrs, add.get(), nullptr, *fixture.shell().app(),
            fixture.shell().appLog(), QStringLiteral("DEFAULT_MESSAGE")))
        return false;
    IfPluginManager *plugins = app->pluginManager();
    void *face = nullptr;
    if (!plugins
        || !plugins->queryPlugin(QStringLiteral("DvrController"), IfDvrController::kId, &face))
        return false;
    auto *recorders = static_cast<IfDvrController *>(face);
    // The command's success tells that the server took the recorder, not that this console has
    // heard of it, so the controller is polled for up to 30 seconds.
    return waitFor([&] { return recorders->containsDvr(recorder.dvrId); }, 30000);
}

} // namespace tolmarc::test
