/*
 * Connects the door manager to ONVIF door controllers by SOAP requests and event subscriptions.
 * Once a host is set, a refresh reads doors, then access points and controllers, then credentials,
 * because the controllers' door lists are resolved through the maps filled before them; a refresh
 * that fails hands no doors over. After a full read, each controller that answered properly is
 * subscribed and polled by a chain of pulls: the reply reaches the network thread, is posted to
 * the door thread, updates the cached doors, may be published as events, and leads to the next
 * pull. The maps have no lock, so code that touches them belongs on the door thread. Teardown runs
 * in a fixed order: subscriptions, cached state, then the network client.
 */
#include "server/doors/onvif/onvifdoormanagerplugin.h"

#include "server/doors/onvif/onvifnetworkclient.h"

#include "server/base/doorcodes.h"

#include "messages/door_messages/doormessages.h"

#include "media/eventtexts.h"

#include "framework/cmd.h"
#include "framework/msg.h"
#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/iftask.h"
#include "core/objectproxyobserver.h"

#include <QSet>
#include <QTextStream>

#include <functional>

namespace {

const QString kName = QStringLiteral("OnvifDoorController");
const QString kSource = kName;
const QString kCategory = QStringLiteral("Core");
const QString kObject = QStringLiteral("object.doors.onvif");
const QString kEvents = QStringLiteral("object.doors.events");
const QString kGroup = QStringLiteral("DoorControlClient");
const QString kPasswordContext = QStringLiteral("DoorControlClient.password");
const QString kTopicFilter
    = QStringLiteral("tns1:Door/State/.|tns1:Configuration/.|tns1:AccessControl/.");
// These two states come from the plug-in itself through sendDoorNotify(), not from a controller's
// notification. The first goes out with door number 0 because it concerns the whole list, the
// second with the index of the door whose layout changed.
constexpr qint32 kDoorsChanged = 9999;
constexpr qint32 kLayoutChanged = 10000;
// A controller with nothing to report may hold a pull open for this many seconds, and one reply
// carries at most kPullLimit messages. The wait in the request is what keeps an idle subscription
// from being polled constantly.
constexpr int kPullSeconds = 60;
constexpr int kPullLimit = 100;

// A function run on the door thread unless the plug-in has stopped since.
class QOnvifTask : public IfTask
{
    Q_IF_COUNTED
public:
    // The flag is shared with the plug-in, not copied by value, so clearing it in stop() reaches
    // tasks that are already queued.
    QOnvifTask(std::shared_ptr<bool> alive, std::function<void()> function)
        : m_alive(std::move(alive))
        , m_function(std::move(function))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
    }
    void run() override
    {
        // The flag is read when the task runs, not when it is posted. The functions capture the
        // plug-in's this pointer, and this check is what keeps them from using it after a stop.
        if (*m_alive)
            m_function();
        m_function = nullptr; // what it holds goes on this thread
    }

private:
    std::shared_ptr<bool> m_alive;
    std::function<void()> m_function;
};

// Collects the actions whose attribute reads "true", using the same numbers that modeOperation()
// takes as a requested mode. For example, Lock="true" Unlock="true" Block="false" gives 1 and 2.
// The order follows the attribute map, so callers must not rely on it.
QList<qint32> parseDoorCapabilities(const QDomElement &capabilities)
{
    static const QHash<QString, qint32> actions = {{QStringLiteral("Lock"), 1},
        {QStringLiteral("Unlock"), 2}, {QStringLiteral("Access"), 3}, {QStringLiteral("Block"), 4},
        {QStringLiteral("LockDown"), 5}, {QStringLiteral("LockOpen"), 6},
        {QStringLiteral("DoubleLock"), 7}};
    QList<qint32> result;
    const QDomNamedNodeMap attributes = capabilities.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        const auto action = actions.constFind(attribute.name());
        if (action != actions.constEnd() && attribute.value() == QLatin1String("true"))
            result.append(action.value());
    }
    return result;
}

} // namespace

// The flag starts as false, so nothing posted through it would run before start() replaces it.
QOnvifDoorManagerPlugin::QOnvifDoorManagerPlugin(IfApp *app)
    : m_app(app)
    , m_alive(std::make_shared<bool>(false))
    , m_networkTimeout(
          app->cmdLine()->value(QStringLiteral("DoorHttpClient.networkTimeout"), 10000).toInt())
{ }

// The flag is cleared before the network client goes, so a reply delivered while the client shuts
// down becomes a task that does nothing.
QOnvifDoorManagerPlugin::~QOnvifDoorManagerPlugin()
{
    *m_alive = false;
    m_network.reset();
    if (m_device)
        m_device->release();
}

QString QOnvifDoorManagerPlugin::name()
{
    return kName;
}

void QOnvifDoorManagerPlugin::log(const QString &text)
{
    m_app->log()->log(text, kSource, kCategory);
}

// Ties the function to the flag of the current start, so one whose delay outlasts stop() is
// dropped. A delay of zero or less uses the plain post().
template <class F> void QOnvifDoorManagerPlugin::postDoorTask(int delayMs, F &&function)
{
    QIfHolder<IfTask> task(new QOnvifTask(m_alive, std::forward<F>(function)));
    if (delayMs > 0)
        m_doorThread->postDelayed(delayMs, task.get());
    else
        m_doorThread->post(task.get());
}

// Start and stop.

void QOnvifDoorManagerPlugin::start(IfDoorManager *manager, IfTaskScheduler *doorThread)
{
    m_manager = manager;
    m_doorThread = doorThread;
    m_owner = manager->name();
    // A new flag for each start, instead of setting the old one back to true: tasks left over from
    // an earlier run still hold the old flag, which stays false, so a quick restart cannot revive
    // them.
    m_alive = std::make_shared<bool>(true);
    // The settings come first because they supply the host, URL and credentials that
    // startHttpClient() uses at the end of this method.
    loadSettings();
    if (IfDeviceManager *devices = m_app->deviceManager()) {
        // The plug-in holds one reference to the device. A start that was not preceded by a stop
        // gives the earlier one back before asking again.
        if (m_device) {
            m_device->release();
            m_device = nullptr;
        }
        if (devices->device(m_owner, &m_device) && m_device)
            m_device->addObject(QStringLiteral("OnvifDoorControlView"), kObject,
                tr("Access control"), QStringLiteral("access_control"));
    }
    m_observer = std::make_unique<QObjectProxyObserver>(m_doorThread, m_owner);
    // Reading is for every user of the server; what changes where the
    // server connects, and with which account, is for its administrators.
    const auto rule = QObjectProxyAccessRule::deviceAccess(m_owner);
    const auto admin = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QOnvifDoorManagerPlugin::onGetConfig, rule);
    m_observer->addHandler(this, &QOnvifDoorManagerPlugin::onSetConfig, admin);
    m_observer->addHandler(this, &QOnvifDoorManagerPlugin::onGetControllers, rule);
    m_observer->addHandler(this, &QOnvifDoorManagerPlugin::onSetControllerAddress, admin);
    // Without a device the path is built from the object name and the owner, joined by two dots:
    // an owner called main gives object.doors.onvif..main.
    const QString path
        = m_device ? m_device->objectPath(kObject) : QStringLiteral("%1..%2").arg(kObject, m_owner);
    m_observer->attachPath(m_app->objectManager(), path);
    const QString events
        = m_device ? m_device->objectPath(kEvents) : QStringLiteral("%1..%2").arg(kEvents, m_owner);
    // The event object must be in place before the client starts, because the first refresh
    // already publishes a change of the door list and publishDoorEvent() drops events without it.
    m_events = m_app->objectManager()->object<IfObjectProxy>(events);
    // Must exist before startHttpClient(), since the refresh calls syncControllerClock(), which
    // uses the task without checking it.
    m_clockTask = std::make_unique<QCoreTask>(m_doorThread);
    log(QStringLiteral("Starting HTTP client..."));
    startHttpClient();
}

void QOnvifDoorManagerPlugin::stop()
{
    // Unsubscribing needs the network client and the controllers' addresses, so it comes before
    // both are dropped.
    stopEventSubscriptions();
    clearControllerState();
    if (m_clockTask)
        m_clockTask->cancel();
    stopHttpClient();
    m_clockTask.reset();
    m_observer.reset();
    if (m_device) {
        m_device->release();
        m_device = nullptr;
    }
    m_events = nullptr;
    // Dropping the settings group makes the next loadSettings() fetch it again, and with it a new
    // reader for protected values.
    m_settings = nullptr;
    *m_alive = false;
    log(QStringLiteral("HTTP client stopped"));
}

void QOnvifDoorManagerPlugin::startHttpClient()
{
    // With no host the plug-in stays idle: there is no client, no refresh and no clock task
    // running. onSetConfig() comes through here again once a host is given.
    if (m_host.isEmpty())
        return;
    m_network = std::make_unique<QOnvifNetworkClient>(m_app->log(), m_networkTimeout);
    refreshControllerState();
}

void QOnvifDoorManagerPlugin::stopHttpClient()
{
    // From here on postSoapRequest() returns 0 and postSoapRequestAsync() sends nothing, as both
    // check for the client first.
    m_network.reset();
}

// Settings.

void QOnvifDoorManagerPlugin::loadSettings()
{
    IfSettingsManager *settings = m_app->settingsManager();
    // The group is fetched once and kept until stop(). If it cannot be had, the code below leaves
    // the defaults: no host, port 80 and no account.
    if (!m_settings && settings) {
        IfSettings *group = nullptr;
        if (settings->coreGroup(kGroup, &group))
            m_settings = QIfHolder<IfSettings>::adopt(group);
        m_protectedValues
            = std::make_unique<QProtectedValues>(QProtectedValues::keyFilePath(settings->root()));
    }
    m_host.clear();
    m_port = 80;
    m_username.clear();
    m_password.clear();
    if (m_settings) {
        m_host = m_settings->value(QStringLiteral("host")).toString();
        m_port = m_settings->value(QStringLiteral("port"), 80).toInt();
        m_username = m_settings->value(QStringLiteral("username")).toString();
        const QString stored = m_settings->value(QStringLiteral("password")).toString();
        // A password that cannot be read is logged and does not stop the loading; host, port and
        // user still take effect.
        if (!stored.isEmpty() && m_protectedValues) {
            const QCoreResult read = m_protectedValues->read(
                stored, kPasswordContext, QProtectedValues::PlainValues::Accepted, &m_password);
            if (!read)
                log(QStringLiteral("The stored controller password cannot be read: %1")
                        .arg(read.text()));
        }
    }
    // The URL and the SOAP credentials are derived from the members above, so each change of host,
    // port, user or password must renew both, as onSetConfig() also does.
    m_url = buildUrl();
    m_soap.setCredentials(m_username, m_password);
}

void QOnvifDoorManagerPlugin::saveSettings()
{
    if (!m_settings)
        return;
    m_settings->setValue(QStringLiteral("host"), m_host);
    m_settings->setValue(QStringLiteral("port"), m_port);
    m_settings->setValue(QStringLiteral("username"), m_username);
    // Written even when it is empty, so clearing the password, or failing to protect it, also
    // replaces the value stored earlier.
    QString stored;
    if (!m_password.isEmpty() && m_protectedValues) {
        const QCoreResult protect
            = m_protectedValues->protect(m_password, kPasswordContext, &stored);
        if (!protect) {
            // Never stored in the clear: the password is kept until the restart only.
            log(QStringLiteral("The controller password cannot be stored: %1").arg(protect.text()));
            stored.clear();
        }
    }
    m_settings->setValue(QStringLiteral("password"), stored);
    m_settings->sync();
}

void QOnvifDoorManagerPlugin::saveControllerAddresses()
{
    if (!m_settings)
        return;
    // The map is rebuilt from the controllers known now and replaces the stored one whole, so the
    // address of a controller that is no longer listed is dropped at this point.
    QVariantMap addresses;
    for (const QDoorAccessControllerInfo &controller : qAsConst(m_controllers))
        addresses.insert(controller.token, controller.address);
    m_settings->setValue(QStringLiteral("controllerAddresses"), addresses);
    m_settings->sync();
}

void QOnvifDoorManagerPlugin::loadControllerAddresses()
{
    const QVariantMap addresses = m_settings
        ? m_settings->value(QStringLiteral("controllerAddresses")).toMap()
        : QVariantMap();
    // A controller without a stored address gets the configured host, so a single device that
    // serves all its controllers needs no addresses entered by hand.
    for (QDoorAccessControllerInfo &controller : m_controllers)
        controller.address = addresses.value(controller.token, m_host).toString();
}

void QOnvifDoorManagerPlugin::saveDoorLayouts()
{
    if (!m_settings)
        return;
    // Layouts are keyed by the door's token, not its index, because indexes are handed out anew at
    // each refresh. Only doors in m_doors are written, so the stored layout of a door that has
    // gone is lost with the next save.
    QVariantMap layouts;
    for (auto door = m_doors.constBegin(); door != m_doors.constEnd(); ++door)
        layouts.insert(door.key(), qIoToBinary(door.value().layout));
    m_settings->setValue(QStringLiteral("doorLayouts"), layouts);
    m_settings->sync();
}

void QOnvifDoorManagerPlugin::loadDoorLayouts()
{
    const QVariantMap layouts
        = m_settings ? m_settings->value(QStringLiteral("doorLayouts")).toMap() : QVariantMap();
    for (auto door = m_doors.begin(); door != m_doors.end(); ++door) {
        QDoorLayout layout;
        // A door with no stored layout, or with bytes that do not decode, gets a default layout,
        // so a partly filled object is never kept.
        if (!qIoFromBinary(layouts.value(door.key()).toByteArray(), layout))
            layout = QDoorLayout();
        door.value().layout = layout;
    }
}

// Controller state.

void QOnvifDoorManagerPlugin::clearControllerState()
{
    // Only the doors that were handed over leave the door manager: the indexes
    // of a failed refresh were never given to it.
    for (qint32 index : qAsConst(m_handedOver))
        if (m_manager)
            m_manager->removeDoor(index);
    // Cleared together with the doors so that a second call does not remove the same indexes from
    // the door manager again.
    m_handedOver.clear();
    m_doors.clear();
    m_controllers.clear();
    m_accessPoints.clear();
    m_credentials.clear();
    m_accessProfiles.clear();
    m_doorTokens.clear();
}

void QOnvifDoorManagerPlugin::refreshControllerState()
{
    // Stays false until the whole refresh has worked. onSetConfig() looks at it, so sending
    // unchanged settings after a failure tries again instead of being skipped.
    m_stateReceived = false;
    syncControllerClock();
    // The order is needed: access controllers are matched to doors through m_doors, which
    // getDoorInfoList() fills. The chain stops at the first list that fails.
    const bool ok = getDoorInfoList() && getAccessControllerList() && getCredentialList();
    if (!ok) {
        // Listeners are told on failure too, since the doors they knew may have been cleared
        // before this refresh.
        sendDoorNotify(0, kDoorsChanged, QString());
        m_app->log()->postText(kSource, tr("Unable to receive door controller state!"));
        return;
    }
    // Doors are handed over only now, when names, actions, controllers, states and layouts are
    // filled in. Each index is recorded so that clearControllerState() can take back exactly
    // these.
    for (const QDoorInfo &door : qAsConst(m_doors)) {
        m_manager->addDoor(door);
        m_handedOver.insert(door.index);
    }
    sendDoorNotify(0, kDoorsChanged, QString());
    // Subscribing comes after the hand-over, so events refer to door indexes the door manager
    // already knows.
    startEventSubscriptions();
    m_stateReceived = true;
}

void QOnvifDoorManagerPlugin::sendDoorNotify(qint32 doorNumber, qint32 state, const QString &data)
{
    // Type 1 is also what processNotification() gives to configuration topics, so a change of the
    // list made here has the same type as one reported by a controller.
    QDoorEvent event;
    event.doorNumber = doorNumber;
    event.type = 1;
    event.state = state;
    event.data = data;
    publishDoorEvent(event);
}

void QOnvifDoorManagerPlugin::publishDoorEvent(const QDoorEvent &event)
{
    if (!m_events)
        return;
    QIfHolder<QDoorEventNotify> message = qIoCreate<QDoorEventNotify>(m_app->ioManager());
    if (!message)
        return;
    message->dataRecord().event = event;
    m_events->request(message.get());
}

// Commands.

void QOnvifDoorManagerPlugin::onGetConfig(int, IfDoorControlGetConfig *command)
{
    QDoorControlGetConfigRes *response = qCmdResponse<QDoorControlGetConfig>(command);
    response->host = m_host;
    response->port = m_port;
    response->username = m_username;
    response->password.clear(); // a stored password is never handed out
    command->finish(QCmdResult::Succeeded);
}

void QOnvifDoorManagerPlugin::onSetConfig(int, IfDoorControlSetConfig *command)
{
    const QDoorControlSetConfigReq request = *qCmdRequest<QDoorControlSetConfig>(command);
    // An empty password is what a console sends back after reading one: the
    // stored password stays, but for the same account only; it never goes
    // to another host, port or user.
    const bool sameAccount
        = request.host == m_host && request.port == m_port && request.username == m_username;
    // With a stored password and port 80, a request with an empty password and port 80 keeps the
    // password, while the same request with port 8080 is refused here before any member has
    // changed.
    if (request.password.isEmpty() && !m_password.isEmpty() && !sameAccount) {
        log(QStringLiteral("Door controller configuration refused: the password must be given "
                           "again when the host, port or user changes"));
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    const QString password = request.password.isEmpty() ? m_password : request.password;
    // Unchanged settings need no restart, which would drop the subscriptions and give the doors
    // new indexes. After a failed refresh the restart goes ahead even with equal values.
    if (m_stateReceived && request.host == m_host && request.port == m_port
        && request.username == m_username && password == m_password) {
        command->finish(QCmdResult::Succeeded);
        return;
    }
    m_host = request.host;
    m_port = request.port;
    m_username = request.username;
    m_password = password;
    // The old m_url and the old SOAP credentials are still in force here, and they must be: the
    // unsubscribe requests belong to the controllers used so far. Renewing either before this call
    // would send them to the wrong place or with the wrong account.
    stopEventSubscriptions();
    clearControllerState();
    m_url = buildUrl();
    m_soap.setCredentials(m_username, m_password);
    saveSettings();
    if (m_clockTask)
        m_clockTask->cancel();
    stopHttpClient();
    // Runs a whole refresh before it returns. The command succeeds once the settings are taken; a
    // refresh that fails is reported by refreshControllerState() with a posted text, not by the
    // command's result.
    startHttpClient();
    command->finish(QCmdResult::Succeeded);
}

void QOnvifDoorManagerPlugin::onGetControllers(int, IfDoorGetAccessControllers *command)
{
    QDoorGetAccessControllersRes *response = qCmdResponse<QDoorGetAccessControllers>(command);
    response->controllers = m_controllers.values();
    command->finish(QCmdResult::Succeeded);
}

void QOnvifDoorManagerPlugin::onSetControllerAddress(int, IfDoorSetAccessControllerAddress *command)
{
    const QDoorSetACAddressReq request = *qCmdRequest<QDoorSetAccessControllerAddress>(command);
    auto controller = m_controllers.find(request.token);
    if (controller == m_controllers.end()) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    controller->address = request.ipAddress;
    saveControllerAddresses();
    // Reads every door again, because the doors of this controller are now asked at its new
    // address. This also renews the isAddressValid flags.
    getDoorInfos();
    stopEventSubscription(request.token);
    // The pull chain does not start by itself: a subscription only delivers once pullMessages()
    // has sent the first request.
    if (startEventSubscription(request.token))
        pullMessages(request.token);
    command->finish(QCmdResult::Succeeded);
    sendDoorNotify(0, kDoorsChanged, QString());
}

// Door mode and layout.

QString QOnvifDoorManagerPlugin::modeOperation(qint32 requested, qint32 current)
{
    // Leaving lock-down or lock-open takes a release operation of its own. A request for 1 while
    // the door is in 5 gives LockDownReleaseDoor, but while it is in 6 it gives LockDoor. A number
    // outside 1 to 7 gives an empty string, which setMode() turns into a failure.
    switch (requested) {
    case 1:
        return current == 5 ? QStringLiteral("LockDownReleaseDoor") : QStringLiteral("LockDoor");
    case 2:
        return current == 6 ? QStringLiteral("LockOpenReleaseDoor") : QStringLiteral("UnlockDoor");
    case 3:
        return QStringLiteral("AccessDoor");
    case 4:
        return QStringLiteral("BlockDoor");
    case 5:
        return QStringLiteral("LockDownDoor");
    case 6:
        return QStringLiteral("LockOpenDoor");
    case 7:
        return QStringLiteral("DoubleLockDoor");
    default:
        return QString();
    }
}

bool QOnvifDoorManagerPlugin::setMode(qint32 index, qint32 mode)
{
    const auto entry = m_doorTokens.constFind(index);
    if (entry == m_doorTokens.constEnd())
        return false;
    const QString token = entry.value();
    const auto door = m_doors.constFind(token);
    // A door missing from m_doors counts as mode 0, for which modeOperation() picks the plain
    // operations.
    const qint32 current = door == m_doors.constEnd() ? 0 : door->mode;
    // A door already in the requested mode counts as success without a request. The comparison
    // uses the cached mode, which is only as recent as the last state read or DoorMode
    // notification.
    if (current == mode)
        return true;
    if (token.isEmpty())
        return false;
    const QString operation = modeOperation(mode, current);
    if (operation.isEmpty())
        return false;
    const QString address = door == m_doors.constEnd() ? QString() : doorAddress(*door);
    QByteArray reply;
    const int status = postSoapRequest(
        m_soap.tokenRequest(QStringLiteral("tdc"), operation, token), &reply, address);
    if (status != 200)
        logSoapFault(reply, QStringLiteral("tdc:") + operation);
    // The cached mode is left alone on success. It changes when the controller reports the new
    // mode through parseDoorStateEvent().
    return status == 200;
}

bool QOnvifDoorManagerPlugin::setLayout(qint32 index, const QDoorLayout &layout)
{
    // Searches by value because m_doors is keyed by token while callers know only the index.
    for (QDoorInfo &door : m_doors) {
        if (door.index != index)
            continue;
        door.layout = layout;
        const QByteArray encoded = qIoToBinary(layout);
        // The encoded layout travels in the event's text field. Latin-1 maps each byte to one
        // character, so binary data, zero bytes included, survives; the size is passed because the
        // data may contain zeros.
        sendDoorNotify(
            index, kLayoutChanged, QString::fromLatin1(encoded.constData(), encoded.size()));
        saveDoorLayouts();
        return true;
    }
    return false;
}

// SOAP transport.

QUrl QOnvifDoorManagerPlugin::buildUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // DecodedMode takes the host as literal text, so a percent sign in it is not read as the start
    // of an escape.
    url.setHost(m_host, QUrl::DecodedMode);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/onvif/device_service"));
    return url;
}

QUrl QOnvifDoorManagerPlugin::urlFor(const QString &address) const
{
    // An empty address means the configured host. Any other address replaces only the host;
    // scheme, port and path stay those of m_url, so all controllers are reached on the same port.
    if (address.isEmpty() || address == m_host)
        return m_url;
    QUrl url = m_url;
    url.setHost(address, QUrl::DecodedMode);
    return url;
}

int QOnvifDoorManagerPlugin::postSoapRequest(
    const QByteArray &body, QByteArray *reply, const QString &address)
{
    // Clearing first matters to callers that reuse one buffer for two requests, such as
    // syncControllerClock(): after a failure they do not see the earlier reply.
    reply->clear();
    if (!m_network)
        return 0;
    // Waits for the answer, so the door thread is held for the length of the request. A result of
    // 0, given when there is no client, fails the callers' test for 200 like any HTTP error.
    const QOnvifReply result = m_network->post(urlFor(address), body);
    *reply = result.body;
    return result.status;
}

void QOnvifDoorManagerPlugin::postSoapRequestAsync(
    const QByteArray &body, const QString &controller, const QString &tag, const QString &address)
{
    if (!m_network)
        return;
    // The flag and the scheduler are copied into the callback because it runs on the network
    // thread, where reading the members could clash with a start or stop. The plug-in itself is
    // touched only inside the task, after the flag has been checked.
    std::shared_ptr<bool> alive = m_alive;
    IfTaskScheduler *thread = m_doorThread;
    // Each controller's pulls have a connection of their own.
    m_network->postAsync(
        urlFor(address), body, controller, tag, [this, alive, thread](QOnvifReply &&reply) {
            // On the network thread: the reply goes to the door thread.
            QIfHolder<IfTask> task(
                new QOnvifTask(alive, [this, reply = std::move(reply)] { replyFinished(reply); }));
            thread->post(task.get());
        });
}

void QOnvifDoorManagerPlugin::logSoapFault(const QByteArray &reply, const QString &command)
{
    // A reply without a readable fault, for instance an empty one after a lost connection, is
    // logged with the command name alone.
    const QString fault = QOnvifXml::faultText(QOnvifXml::responseElement(reply));
    if (fault.isEmpty())
        log(QStringLiteral("Command: '%1' error!").arg(command));
    else
        log(QStringLiteral("Command: '%1' error: %2").arg(command, fault));
}

QDateTime QOnvifDoorManagerPlugin::controllerClock(const QDomElement &response)
{
    const QDomElement utc
        = QOnvifXml::child(response, QStringLiteral("tds:SystemDateAndTime/tt:UTCDateTime"));
    // A missing or unreadable number becomes 0. Month 0 and day 0 make no valid date, so a reply
    // without the date ends in the null result below.
    auto number = [&](const char *path) {
        return QOnvifXml::text(utc, QLatin1String(path)).trimmed().toInt();
    };
    const QDate date(
        number("tt:Date/tt:Year"), number("tt:Date/tt:Month"), number("tt:Date/tt:Day"));
    const QTime time(
        number("tt:Time/tt:Hour"), number("tt:Time/tt:Minute"), number("tt:Time/tt:Second"));
    const QDateTime clock(date, time, Qt::UTC);
    // Moves the time read one second ahead, so 23:59:59 becomes 00:00:00 of the next day.
    // syncControllerClock() adds the same second to the server's time, which keeps the two
    // comparable.
    return clock.isValid() ? clock.addSecs(1) : QDateTime();
}

void QOnvifDoorManagerPlugin::syncControllerClock()
{
    // Called by the timer and also directly by each refresh; cancelling first leaves a single run
    // pending.
    m_clockTask->cancel();
    QByteArray reply;
    if (postSoapRequest(m_soap.getSystemDateAndTimeRequest(), &reply, QString()) != 200) {
        logSoapFault(reply, QStringLiteral("tds:GetSystemDateAndTime"));
    } else {
        // The clock must be worked out before the second request, which writes its reply into the
        // same buffer.
        const QDateTime clock = controllerClock(QOnvifXml::responseElement(reply));
        const QByteArray request
            = m_soap.setSystemDateAndTimeRequest(QDateTime::currentDateTimeUtc().addSecs(1), clock);
        if (postSoapRequest(request, &reply, QString()) != 200)
            logSoapFault(reply, QStringLiteral("tds:SetSystemDateAndTime"));
    }
    // Set again after failures too, so a controller that is unreachable now gets its clock set in
    // a later round.
    m_clockTask->set(this, &QOnvifDoorManagerPlugin::syncControllerClock);
    m_clockTask->postDelayed(kClockPeriodMs);
}

// Reading.

template <class F>
bool QOnvifDoorManagerPlugin::readPages(
    const QString &prefix, const QString &operation, const QString &itemName, F &&each)
{
    // Fetches a list page by page and passes each item to the callback. The first request carries
    // an empty reference and each reply names the next; an empty one ends the list. Items are
    // delivered as pages arrive, so on a failure the callback has already seen the earlier pages
    // and callers must treat their maps as incomplete.
    const QString faultName = prefix + QLatin1Char(':') + operation;
    const QString nextName = prefix + QStringLiteral(":NextStartReference");
    QSet<QString> used;
    QString start;
    do {
        QByteArray reply;
        if (postSoapRequest(m_soap.listRequest(prefix, operation, start), &reply, QString())
            != 200) {
            logSoapFault(reply, faultName);
            return false;
        }
        const QDomElement response = QOnvifXml::responseElement(reply);
        for (QDomElement item = response.firstChildElement(itemName); !item.isNull();
             item = item.nextSiblingElement(itemName))
            each(item);
        // References ask for "", then a, then b; if the page for b names a again, a is already in
        // the set and the read fails. Without this check such a list would never end.
        used.insert(start);
        start = QOnvifXml::text(response, nextName);
        if (!start.isEmpty() && used.contains(start)) {
            // A reference handed out before leads back into the same pages.
            log(QStringLiteral("Command: '%1' error: the list repeats the reference '%2'")
                    .arg(faultName, start));
            return false;
        }
    } while (!start.isEmpty());
    return true;
}

bool QOnvifDoorManagerPlugin::getDoorInfoList()
{
    // The indexes are given out anew below, so entries for the old ones must not stay behind.
    m_doorTokens.clear();
    QSet<QString> listed;
    const bool ok = readPages(QStringLiteral("tdc"), QStringLiteral("GetDoorInfoList"),
        QStringLiteral("tdc:DoorInfo"), [&](const QDomElement &element) {
            const QString token = element.attribute(QStringLiteral("token"));
            QDoorInfo &door = m_doors[token];
            if (!listed.contains(token)) {
                // A token that a later page repeats keeps its first index.
                listed.insert(token);
                // The index is new for each refresh, and the map entry is what lets setMode() get
                // from that index back to the controller's token.
                door.index = m_manager->newDoorIndex();
                m_doorTokens.insert(door.index, token);
            }
            door.name = QOnvifXml::text(element, QStringLiteral("tdc:Name"));
            door.supportedActions = parseDoorCapabilities(
                element.firstChildElement(QStringLiteral("tdc:Capabilities")));
            door.doorPluginName = kName;
        });
    // Only a complete list gets its layouts, because the loading walks the finished m_doors.
    if (ok)
        loadDoorLayouts();
    return ok;
}

bool QOnvifDoorManagerPlugin::getAccessPointList()
{
    return readPages(QStringLiteral("tac"), QStringLiteral("GetAccessPointList"),
        QStringLiteral("tac:AccessPoint"), [&](const QDomElement &element) {
            const QDomElement type = element.firstChildElement(QStringLiteral("tac:EntityType"));
            // Access points that lead to something other than a door are skipped. One without an
            // entity type is taken as a door.
            if (!type.isNull() && type.text() != QLatin1String("tdc:Door"))
                return;
            QOnvifAccessPoint point;
            point.token = element.attribute(QStringLiteral("token"));
            point.entityToken = QOnvifXml::text(element, QStringLiteral("tac:Entity"));
            for (QDomElement attribute = element.firstChildElement(QStringLiteral("tac:Attribute"));
                 !attribute.isNull();
                 attribute = attribute.nextSiblingElement(QStringLiteral("tac:Attribute"))) {
                if (attribute.attribute(QStringLiteral("Name")) != QLatin1String("Direction"))
                    continue;
                const QString value = attribute.attribute(QStringLiteral("Value"));
                // Direction is 1 for in and 2 for out, whatever the case of the letters. Other
                // values leave the field as the type initialises it.
                if (value.compare(QLatin1String("in"), Qt::CaseInsensitive) == 0)
                    point.direction = 1;
                else if (value.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0)
                    point.direction = 2;
                break;
            }
            m_accessPoints.insert(point.token, point);
        });
}

bool QOnvifDoorManagerPlugin::getAccessControllerList()
{
    // The access points are the link between controllers and doors, so they must be read before
    // the controller list is resolved.
    if (!getAccessPointList())
        return false;
    const bool ok = readPages(QStringLiteral("tac"), QStringLiteral("GetAccessControllerList"),
        QStringLiteral("tac:AccessController"), [&](const QDomElement &element) {
            QDoorAccessControllerInfo controller;
            controller.token = element.attribute(QStringLiteral("token"));
            controller.address = m_host;
            for (QDomElement point = element.firstChildElement(QStringLiteral("tac:AccessPoint"));
                 !point.isNull();
                 point = point.nextSiblingElement(QStringLiteral("tac:AccessPoint"))) {
                // A controller names access points, each access point names a door token, and
                // m_doors turns that into an index. A link that leads nowhere is skipped and the
                // controller is kept.
                const auto access = m_accessPoints.constFind(point.text());
                if (access == m_accessPoints.constEnd())
                    continue;
                const auto door = m_doors.find(access->entityToken);
                if (door == m_doors.end())
                    continue;
                // A door with one access point for entering and another for leaving appears twice,
                // so its index is added only once.
                if (!controller.doors.contains(door->index))
                    controller.doors.append(door->index);
                // This link lets doorAddress() find where to send a door's requests. If several
                // controllers name the same door, the last one read stays.
                door->accessControllerToken = controller.token;
            }
            m_controllers.insert(controller.token, controller);
        });
    if (!ok)
        return false;
    // Addresses come first, since both reads after it send their requests to them. A door that
    // cannot be read is only logged and does not make the refresh fail.
    loadControllerAddresses();
    getDoorInfos();
    getDoorStates();
    return true;
}

QString QOnvifDoorManagerPlugin::doorAddress(const QDoorInfo &door) const
{
    const auto controller = m_controllers.constFind(door.accessControllerToken);
    // A door without a known controller gives an empty address, which urlFor() turns into the
    // configured host.
    return controller == m_controllers.constEnd() ? QString() : controller->address;
}

bool QOnvifDoorManagerPlugin::getDoorInfo(const QString &token, QDoorInfo &door)
{
    QByteArray reply;
    const int status = postSoapRequest(
        m_soap.tokenRequest(QStringLiteral("tdc"), QStringLiteral("GetDoorInfo"), token), &reply,
        doorAddress(door));
    const auto controller = m_controllers.find(door.accessControllerToken);
    if (status != 200) {
        // Marks the address as not answering, which keeps startEventSubscriptions() from
        // subscribing there.
        if (controller != m_controllers.end())
            controller->isAddressValid = false;
        door.supportedActions.clear();
        logSoapFault(reply, QStringLiteral("tdc:GetDoorInfo"));
        return false;
    }
    const QDomElement info
        = QOnvifXml::child(QOnvifXml::responseElement(reply), QStringLiteral("tdc:DoorInfo"));
    door.name = QOnvifXml::text(info, QStringLiteral("tdc:Name"));
    door.supportedActions
        = parseDoorCapabilities(info.firstChildElement(QStringLiteral("tdc:Capabilities")));
    // A status of 200 is not enough: a reply without a single supported action also marks the
    // address as invalid. Each door read writes the flag of its controller, so the door read last
    // decides.
    if (controller != m_controllers.end())
        controller->isAddressValid = !door.supportedActions.isEmpty();
    return true;
}

bool QOnvifDoorManagerPlugin::getDoorState(const QString &token, QDoorInfo &door)
{
    QByteArray reply;
    const int status = postSoapRequest(
        m_soap.tokenRequest(QStringLiteral("tdc"), QStringLiteral("GetDoorState"), token), &reply,
        doorAddress(door));
    if (status != 200) {
        // On failure the door keeps the alarm, physical state and mode it had before.
        logSoapFault(reply, QStringLiteral("tdc:GetDoorState"));
        return false;
    }
    const QDomElement state
        = QOnvifXml::child(QOnvifXml::responseElement(reply), QStringLiteral("tdc:DoorState"));
    door.alarmState = doorAlarmFromOnvif(QOnvifXml::text(state, QStringLiteral("tdc:Alarm")));
    door.physicalState = doorPhysicalStateFromOnvif(
        QOnvifXml::text(state, QStringLiteral("tdc:DoorPhysicalState")));
    door.mode = doorModeFromOnvif(QOnvifXml::text(state, QStringLiteral("tdc:DoorMode")));
    return true;
}

void QOnvifDoorManagerPlugin::getDoorInfos()
{
    const QStringList tokens = m_doors.keys();
    for (const QString &token : tokens)
        getDoorInfo(token, m_doors[token]);
}

void QOnvifDoorManagerPlugin::getDoorStates()
{
    const QStringList tokens = m_doors.keys();
    for (const QString &token : tokens)
        getDoorState(token, m_doors[token]);
}

void QOnvifDoorManagerPlugin::parseCredential(
    const QDomElement &element, QOnvifCredential &credential)
{
    credential.token = element.attribute(QStringLiteral("token"));
    credential.userToken = QOnvifXml::text(element, QStringLiteral("tac:UserToken"));
    credential.description = QOnvifXml::text(element, QStringLiteral("tac:Description"));
    for (QDomElement id = element.firstChildElement(QStringLiteral("tac:IdData")); !id.isNull();
         id = id.nextSiblingElement(QStringLiteral("tac:IdData"))) {
        const QString name = id.attribute(QStringLiteral("Name"));
        if (name == QLatin1String("CardNr"))
            credential.cardNr = id.attribute(QStringLiteral("Value"));
        else if (name == QLatin1String("Card"))
            credential.card = id.attribute(QStringLiteral("Value"));
    }
    credential.accessProfileToken
        = QOnvifXml::text(element, QStringLiteral("tac:CredentialAccessProfile/tac:AccessProfile"));
    // Only the token is known here. The entry is a placeholder that getAccessProfileInfos() fills
    // in for those met during a refresh, and an existing entry is left alone so that its name is
    // not lost.
    if (!m_accessProfiles.contains(credential.accessProfileToken)) {
        QOnvifAccessProfile profile;
        profile.token = credential.accessProfileToken;
        m_accessProfiles.insert(profile.token, profile);
    }
}

bool QOnvifDoorManagerPlugin::getCredentialList()
{
    const bool ok = readPages(QStringLiteral("tac"), QStringLiteral("GetCredentialList"),
        QStringLiteral("tac:Credential"), [&](const QDomElement &element) {
            QOnvifCredential credential;
            parseCredential(element, credential);
            m_credentials.insert(credential.token, credential);
        });
    if (!ok)
        return false;
    // Users and profiles are extras: a failure in either is logged, and the credential list still
    // counts as read.
    getCredentialUsers();
    getAccessProfileInfos();
    return true;
}

bool QOnvifDoorManagerPlugin::getUser(QOnvifCredential &credential)
{
    QByteArray reply;
    if (postSoapRequest(m_soap.tokenRequest(
                            QStringLiteral("udb"), QStringLiteral("GetUser"), credential.userToken),
            &reply, QString())
        != 200) {
        logSoapFault(reply, QStringLiteral("udb:GetUser"));
        return false;
    }
    const QDomElement user
        = QOnvifXml::child(QOnvifXml::responseElement(reply), QStringLiteral("udb:User"));
    for (QDomElement attribute = user.firstChildElement(QStringLiteral("udb:Attribute"));
         !attribute.isNull();
         attribute = attribute.nextSiblingElement(QStringLiteral("udb:Attribute"))) {
        const QString name = attribute.attribute(QStringLiteral("Name"));
        if (name == QLatin1String("FirstName"))
            credential.firstName = attribute.attribute(QStringLiteral("Value"));
        else if (name == QLatin1String("LastName"))
            credential.lastName = attribute.attribute(QStringLiteral("Value"));
    }
    // Some users have no FirstName attribute; the plain name then takes its place.
    if (credential.firstName.isEmpty())
        credential.firstName = QOnvifXml::text(user, QStringLiteral("udb:Name"));
    return true;
}

void QOnvifDoorManagerPlugin::getCredentialUsers()
{
    const QStringList tokens = m_credentials.keys();
    for (const QString &token : tokens) {
        QOnvifCredential &credential = m_credentials[token];
        // The door manager is asked to match the credential to a user only when the user's data
        // arrived.
        if (getUser(credential))
            m_manager->resolveCredentialUser(credential);
    }
}

bool QOnvifDoorManagerPlugin::getCredential(const QString &token)
{
    QOnvifCredential credential;
    credential.token = token;
    QByteArray reply;
    if (postSoapRequest(
            m_soap.tokenRequest(QStringLiteral("tac"), QStringLiteral("GetCredential"), token),
            &reply, QString())
        != 200) {
        logSoapFault(reply, QStringLiteral("tac:GetCredential"));
        return false;
    }
    parseCredential(
        QOnvifXml::child(QOnvifXml::responseElement(reply), QStringLiteral("tac:Credential")),
        credential);
    // The credential is stored only when its user could be read as well. After a failure it stays
    // unknown, so the next event that carries the token asks again.
    if (!getUser(credential))
        return false;
    m_manager->resolveCredentialUser(credential);
    m_credentials.insert(credential.token, credential);
    return true;
}

void QOnvifDoorManagerPlugin::getAccessProfileInfos()
{
    const QStringList tokens = m_accessProfiles.keys();
    for (const QString &token : tokens) {
        QByteArray reply;
        if (postSoapRequest(m_soap.tokenRequest(QStringLiteral("tac"),
                                QStringLiteral("GetAccessProfileInfo"), token),
                &reply, QString())
            != 200) {
            logSoapFault(reply, QStringLiteral("tac:GetAccessProfileInfo"));
            // One profile that fails does not keep the others from being read; it keeps its token
            // and no new texts.
            continue;
        }
        const QDomElement response = QOnvifXml::responseElement(reply);
        QOnvifAccessProfile &profile = m_accessProfiles[token];
        profile.name = QOnvifXml::text(response, QStringLiteral("tac:Name"));
        profile.description = QOnvifXml::text(response, QStringLiteral("tac:Description"));
    }
}

// Subscriptions.

bool QOnvifDoorManagerPlugin::startEventSubscription(const QString &controller)
{
    // Opens a pull point at the controller's own address and records what later requests need. It
    // sends no pull, so the caller must follow with pullMessages(). The time in the request lies
    // one day ahead; when a pull later fails, replyFinished() arranges for a new subscription.
    const QString address = m_controllers.value(controller).address;
    QByteArray reply;
    const int status = postSoapRequest(m_soap.createPullPointSubscriptionRequest(kTopicFilter,
                                           QDateTime::currentDateTimeUtc().addDays(1)),
        &reply, address);
    const QDomElement response = QOnvifXml::responseElement(reply);
    if (status != 200) {
        m_app->log()->postText(kSource,
            QStringLiteral("Access controller: %1 - %2 %3")
                .arg(address, tr("Unable to stop start event subscription!"),
                    QOnvifXml::faultText(response)));
        return false;
    }
    QOnvifSubscription subscription;
    subscription.address
        = QOnvifXml::text(response, QStringLiteral("tev:SubscriptionReference/wsa5:Address"));
    const QDomElement parameters = QOnvifXml::child(
        response, QStringLiteral("tev:SubscriptionReference/wsa5:ReferenceParameters"))
                                       .firstChildElement();
    if (!parameters.isNull()) {
        // The first element inside the reference parameters is kept as text and sent back in pulls
        // and in the unsubscribe request. The indent of -1 keeps extra white space out of it.
        QTextStream stream(&subscription.referenceParameters);
        parameters.save(stream, -1);
    }
    // The controller's own time, not the server's. Notifications are compared with it by their
    // UtcTime, which comes from the same clock, so a difference between server and controller does
    // not matter there.
    subscription.currentTime
        = QOnvifXml::parseTime(QOnvifXml::text(response, QStringLiteral("wsnt:CurrentTime")));
    log(QStringLiteral("Access controller: %1 - %2")
            .arg(address, QStringLiteral("Event subscription started")));
    m_subscriptions.insert(controller, subscription);
    return true;
}

void QOnvifDoorManagerPlugin::startEventSubscriptions()
{
    const QStringList tokens = m_controllers.keys();
    for (const QString &token : tokens)
        if (m_controllers.value(token).isAddressValid)
            startEventSubscription(token);
    // Pulls start only after all the subscribe requests, which wait for their answers, are done.
    const QStringList subscribed = m_subscriptions.keys();
    for (const QString &token : subscribed)
        pullMessages(token);
}

bool QOnvifDoorManagerPlugin::stopEventSubscription(const QString &controller)
{
    m_pulls.remove(controller); // a pull still out or a retry still waiting is dropped
    const auto subscription = m_subscriptions.constFind(controller);
    if (subscription == m_subscriptions.constEnd())
        return true;
    // Copied before the entry is removed, because the iterator is no longer valid afterwards and
    // the address and parameters are needed for the request below.
    const QOnvifSubscription record = subscription.value();
    m_subscriptions.remove(controller);
    // Without reference parameters no pull was ever sent and no unsubscribe request is made;
    // dropping the record is enough.
    if (record.referenceParameters.isEmpty())
        return true;
    const QString address = m_controllers.value(controller).address;
    QByteArray reply;
    if (postSoapRequest(
            m_soap.unsubscribeRequest(record.address, record.referenceParameters), &reply, address)
        != 200) {
        log(QStringLiteral("Access controller: %1 - %2 %3")
                .arg(address, QStringLiteral("Unable to stop event subscription!"),
                    QOnvifXml::faultText(QOnvifXml::responseElement(reply))));
        // The record has already gone at this point, so a failed unsubscribe still stops the pulls
        // on this side.
        return false;
    }
    log(QStringLiteral("Access controller: %1 - %2")
            .arg(address, QStringLiteral("Event subscription stopped")));
    return true;
}

void QOnvifDoorManagerPlugin::stopEventSubscriptions()
{
    // Works on a copy of the keys, since each call removes an entry from the map.
    const QStringList tokens = m_subscriptions.keys();
    for (const QString &token : tokens)
        stopEventSubscription(token);
    m_pulls.clear();
}

void QOnvifDoorManagerPlugin::pullMessages(const QString &controller)
{
    const auto subscription = m_subscriptions.constFind(controller);
    if (subscription == m_subscriptions.constEnd() || subscription->referenceParameters.isEmpty())
        return;
    // Each pull gets a new number, and m_pulls holds the one that counts for the controller. If
    // pull 7 is out and the subscription is replaced and pull 8 sent, the late answer to 7 no
    // longer matches and is ignored.
    const quint64 serial = ++m_pullSerial;
    m_pulls.insert(controller, serial);
    postSoapRequestAsync(m_soap.pullMessagesRequest(subscription->address,
                             subscription->referenceParameters, kPullSeconds, kPullLimit),
        controller, QStringLiteral("%1 %2").arg(serial).arg(controller),
        m_controllers.value(controller).address);
}

void QOnvifDoorManagerPlugin::pullLater(const QString &controller, bool resubscribe)
{
    // A controller that fails or answers at once with nothing is not asked
    // again in a tight loop.
    const quint64 serial = ++m_pullSerial;
    m_pulls.insert(controller, serial);
    postDoorTask(kPullRetryMs, [this, controller, serial, resubscribe] {
        if (m_pulls.value(controller) != serial)
            return;
        m_pulls.remove(controller);
        if (!resubscribe) {
            pullMessages(controller);
            return;
        }
        // The old subscription is ended first so that its record and, where it still exists, its
        // counterpart on the controller do not stay beside the new one.
        stopEventSubscription(controller);
        if (startEventSubscription(controller))
            pullMessages(controller);
    });
}

void QOnvifDoorManagerPlugin::replyFinished(const QOnvifReply &reply)
{
    // The tag is "<serial> <controller token>"; a synchronous reply has none.
    const int blank = reply.controller.indexOf(QLatin1Char(' '));
    if (reply.controller.isEmpty() || blank < 0)
        return;
    // Split at the first blank only: "17 door 4" gives serial 17 and the token "door 4", so tokens
    // may contain blanks.
    const quint64 serial = reply.controller.leftRef(blank).toULongLong();
    const QString controller = reply.controller.mid(blank + 1);
    if (controller.isEmpty() || m_pulls.value(controller) != serial)
        return; // the subscription it belonged to was stopped meanwhile
    // The pull is used up before its content is handled, so the number cannot be accepted a second
    // time.
    m_pulls.remove(controller);
    if (reply.failed) {
        // A failed pull may mean that the subscription has gone, so the retry subscribes anew
        // instead of only pulling again.
        pullLater(controller, true);
        return;
    }
    // Messages in the reply mean more may be waiting, so the next pull goes out at once; an empty
    // reply waits for the retry delay and keeps the subscription.
    if (processNotifications(QOnvifXml::responseElement(reply.body), controller) > 0)
        pullMessages(controller);
    else if (!m_pulls.contains(controller))
        pullLater(controller, false);
}

// Notifications.

int QOnvifDoorManagerPlugin::processNotifications(
    const QDomElement &response, const QString &controller)
{
    int count = 0;
    const QString name = QStringLiteral("wsnt:NotificationMessage");
    for (QDomElement message = response.firstChildElement(name); !message.isNull();
         message = message.nextSiblingElement(name)) {
        // Counts what arrived, including notifications that are later discarded, because the
        // number only tells replyFinished() whether the controller had something to deliver.
        ++count;
        processNotification(message, controller);
    }
    return count;
}

void QOnvifDoorManagerPlugin::processNotification(
    const QDomElement &notification, const QString &controller)
{
    const QString topic = QOnvifXml::text(notification, QStringLiteral("wsnt:Topic")).trimmed();
    const QDomElement message
        = QOnvifXml::child(notification, QStringLiteral("wsnt:Message/tt:Message"));
    const QDateTime time = QOnvifXml::parseTime(message.attribute(QStringLiteral("UtcTime")));
    QDoorEvent event;
    // Two clocks are kept: the server's time of receipt, and the controller's time, which is 0
    // when the message has none that can be read.
    event.time = QDateTime::currentMSecsSinceEpoch();
    event.deivceTime = time.isValid() ? time.toMSecsSinceEpoch() : 0;
    // Stands for no door. An event whose parser finds no door keeps it and is dropped by the check
    // of the controller's door list below.
    event.doorNumber = -1;
    bool accepted = false;
    if (topic.startsWith(QLatin1String("tns1:Door/State"))) {
        // Parsing also updates the cached doors, and it runs before the checks below. A replayed
        // state therefore refreshes m_doors even though it is not published as an event.
        accepted = parseDoorStateEvent(message, topic, event);
    } else if (topic.startsWith(QLatin1String("tns1:AccessControl"))) {
        event.type = 2;
        accepted = parseAccessControlEvent(message, topic, event);
    } else if (topic.startsWith(QLatin1String("tns1:Configuration"))) {
        event.type = 1;
        accepted = parseConfigurationEvent(message, topic, event);
    }
    if (!accepted)
        return;
    const auto owner = m_controllers.constFind(controller);
    const auto subscription = m_subscriptions.constFind(controller);
    // An event is published only for a door that belongs to the controller whose subscription
    // delivered it, so two controllers reporting the same door do not both get through.
    if (owner == m_controllers.constEnd() || subscription == m_subscriptions.constEnd()
        || !owner->doors.contains(event.doorNumber))
        return;
    // Notifications from before the subscription are replays.
    if (subscription->currentTime.isValid()
        && (!time.isValid() || time < subscription->currentTime))
        return;
    publishDoorEvent(event);
}

bool QOnvifDoorManagerPlugin::parseAccessControlEvent(
    const QDomElement &message, const QString &topic, QDoorEvent &event)
{
    const QDomElement source = message.firstChildElement(QStringLiteral("tt:Source"));
    const QDomElement data = message.firstChildElement(QStringLiteral("tt:Data"));
    const QOnvifAccessPoint point
        = m_accessPoints.value(QOnvifXml::simpleItem(source, QStringLiteral("AccessPointToken")));
    const auto door = m_doors.constFind(point.entityToken);
    // A lookup that fails gives a default access point with a null token, so this test tells a
    // known point from a missing one.
    if (!point.token.isNull() && door != m_doors.constEnd()) {
        event.doorNumber = door->index;
        event.doorName = door->name;
    }
    event.direction = point.direction;
    const QString credentialToken
        = QOnvifXml::simpleItem(data, QStringLiteral("CredentialToken"), true);
    const QString reason = QOnvifXml::simpleItem(data, QStringLiteral("Reason"), true);
    // A credential added on the controller after the refresh is fetched when its first event
    // arrives. This is a request that waits, made while the notification is being handled.
    if (m_credentials.contains(credentialToken)
        || (!credentialToken.isEmpty() && getCredential(credentialToken))) {
        const QOnvifCredential credential = m_credentials.value(credentialToken);
        event.userId = credential.userId;
        // The CardNr value is preferred, and Card is used when it is empty.
        event.cardNo = credential.cardNr.isEmpty() ? credential.card : credential.cardNr;
    }
    auto begins = [&](const char *prefix) { return topic.startsWith(QLatin1String(prefix)); };
    if (begins("tns1:AccessControl/AccessGranted")) {
        event.state = 40;
    } else if (begins("tns1:AccessControl/AccessTaken")) {
        event.state = 41;
    } else if (begins("tns1:AccessControl/AccessNotTaken")) {
        // Must be tested before the general Denied prefix, which this topic also begins with. Here
        // the card number comes from the message itself, as there is no credential to take it
        // from.
        event.state = 42;
    } else if (begins("tns1:AccessControl/Denied/CredentialNotFound")) {
        event.state = 43;
        event.data = tr("Credential not found");
        const QString cardNr = QOnvifXml::simpleItem(data, QStringLiteral("CardNr"));
        event.cardNo
            = cardNr.isEmpty() ? QOnvifXml::simpleItem(data, QStringLiteral("Card"), true) : cardNr;
    } else if (begins("tns1:AccessControl/Denied")) {
        event.state = 43;
        // The other refusals share state 43 and differ only in the text made from the reason.
        event.data = credentialDenyReasonText(reason);
    } else if (topic == QLatin1String("tns1:AccessControl/Request/Timeout")) {
        event.state = 46;
    } else if (begins("tns1:AccessControl/Request")) {
        event.state = 45;
    } else if (topic == QLatin1String("tns1:AccessControl/Duress")) {
        event.state = 44;
    } else {
        return false;
    }
    event.stateString = doorAccessEventText(event.state);
    return true;
}

bool QOnvifDoorManagerPlugin::parseConfigurationEvent(
    const QDomElement &message, const QString &topic, QDoorEvent &event)
{
    const QString token = QOnvifXml::simpleItem(
        message.firstChildElement(QStringLiteral("tt:Source")), QStringLiteral("DoorToken"));
    const auto known = m_doors.constFind(token);
    if (known != m_doors.constEnd())
        event.doorNumber = known->index;
    if (topic == QLatin1String("tns1:Configuration/Door/Changed")) {
        // Works on a copy: if the door cannot be read, m_doors and the door manager keep the old
        // record, although getDoorInfo() has already cleared the actions in the copy.
        QDoorInfo record;
        const bool isKnown = known != m_doors.constEnd();
        if (isKnown) {
            event.state = 30;
            record = known.value();
        } else {
            event.state = 31;
            record.index = m_manager->newDoorIndex();
            record.doorPluginName = kName;
        }
        if (getDoorInfo(token, record)) {
            m_doors.insert(token, record);
            // A known door is replaced under the same index, so it is removed from the door
            // manager before it is added again.
            if (isKnown)
                m_manager->removeDoor(record.index);
            m_manager->addDoor(record);
            m_handedOver.insert(record.index);
        }
        event.doorName = record.name;
    } else if (topic == QLatin1String("tns1:Configuration/Door/Removed")) {
        event.state = 32;
        if (known != m_doors.constEnd()) {
            // The name is taken before the removal, which makes the iterator invalid.
            event.doorName = known->name;
            m_doors.remove(token);
        }
    } else {
        // The access points are read again so that later access events find the right door and
        // direction. There is no event to publish for this, hence the false.
        if (topic.startsWith(QLatin1String("tns1:Configuration/AccessPoint")))
            getAccessPointList();
        return false;
    }
    event.stateString = doorConfigEventText(event.state);
    return true;
}

bool QOnvifDoorManagerPlugin::parseDoorStateEvent(
    const QDomElement &message, const QString &topic, QDoorEvent &event)
{
    const QString token = QOnvifXml::simpleItem(
        message.firstChildElement(QStringLiteral("tt:Source")), QStringLiteral("DoorToken"));
    const QDomElement data = message.firstChildElement(QStringLiteral("tt:Data"));
    const QString value = QOnvifXml::simpleItem(data, QStringLiteral("State"));
    const auto door = m_doors.find(token);
    const bool known = door != m_doors.end();
    if (known) {
        event.doorNumber = door->index;
        event.doorName = door->name;
    }
    if (topic == QLatin1String("tns1:Door/State/DoorMode")) {
        event.type = 0;
        event.state = doorModeFromOnvif(value);
        event.stateString = doorModeText(event.state);
        // This is the mode setMode() compares with, so it follows changes made at the door or by
        // others as well as its own requests.
        if (known)
            door->mode = event.state;
    } else if (topic == QLatin1String("tns1:Door/State/DoorAlarm")) {
        event.type = 3;
        event.state = doorAlarmFromOnvif(value);
        event.stateString = doorAlarmText(event.state);
        if (known)
            door->alarmState = event.state;
    } else if (topic == QLatin1String("tns1:Door/State/DoorPhysicalState")) {
        event.type = 4;
        event.state = doorPhysicalStateFromOnvif(value);
        event.stateString = doorPhysicalStateText(event.state);
        if (known)
            door->physicalState = event.state;
    } else {
        // The longer ending is tested first, because a topic that ends in DoubleLockPhysicalState
        // also ends in LockPhysicalState and would otherwise get type 5 instead of 6.
        if (topic.endsWith(QLatin1String("DoubleLockPhysicalState")))
            event.type = 6;
        else if (topic.endsWith(QLatin1String("LockPhysicalState")))
            event.type = 5;
        else if (topic.endsWith(QLatin1String("DoorWarning")))
            event.type = 7;
        else if (topic.endsWith(QLatin1String("DoorTamper")))
            event.type = 8;
        else if (topic.endsWith(QLatin1String("DoorFault")))
            event.type = 9;
        else
            event.type = 0;
        event.state = doorStateEventCode(topic, value);
        // A code of -1 marks a topic or value that has no event, and the notification is dropped.
        if (event.state == -1)
            return false;
        event.stateString = doorStateEventText(event.state);
        if (topic == QLatin1String("tns1:Door/State/DoorFault"))
            event.data = QOnvifXml::simpleItem(data, QStringLiteral("Reason"));
    }
    return true;
}
