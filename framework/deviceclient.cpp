#include "framework/deviceclient.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/objectproxyobserver.h"

#include <QStringList>

namespace {
// Every command and every message that reaches a mirrored object goes to the
// server, which checks the rights of the logged-in user itself.
const QObjectProxyAccessRule kEveryone {false, QString(), QString(), -1};
} // namespace

QDeviceClient::QDeviceClient(IfApp *app, const QString &deviceName, const QString &ownerName,
    QDeviceClientObserver *observer, IfTaskScheduler *scheduler)
    : m_app(app)
    , m_deviceName(deviceName)
    , m_ownerName(ownerName)
    , m_observer(observer)
    , m_scheduler(scheduler)
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    if (devices)
        devices->device(m_ownerName + m_deviceName, m_device.slot());
    else
        log(QStringLiteral("No device manager: the server's objects are not mirrored"),
            QStringLiteral("DeviceClient"), QStringLiteral("Core"));
}

QDeviceClient::~QDeviceClient()
{
    qDeleteAll(m_paths);
    m_paths.clear();
    m_indexes.clear();
    m_device = nullptr;
}

void QDeviceClient::log(const QString &text, const QString &source, const QString &category)
{
    if (IfAppLog *appLog = m_app ? m_app->log() : nullptr)
        appLog->log(text, source, category);
}

// Falls back to the path as given when there is no device manager or it returns an empty result,
// so a non-empty path never yields an empty table key.
QString QDeviceClient::rebased(const QString &path) const
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    const QString result = devices ? devices->rebasePath(path, m_ownerName) : QString();
    return result.isEmpty() ? path : result;
}

// Expects the rebased form. An unknown path is harmless, because take then returns null. The break
// matters: erase invalidates the iterator, and an index entry is unique per path.
void QDeviceClient::removePath(const QString &rebasedPath)
{
    delete m_paths.take(rebasedPath);
    for (auto it = m_indexes.begin(); it != m_indexes.end(); ++it) {
        if (it.value() == rebasedPath) {
            m_indexes.erase(it);
            break;
        }
    }
}

void QDeviceClient::loadSchema(const QString &schema)
{
    if (schema.isEmpty()) {
        qDeleteAll(m_paths);
        m_paths.clear();
        m_indexes.clear();
        if (m_device && m_device->isActive())
            m_device->setActive(false);
        return;
    }
    if (!m_device)
        return;

    const QStringList oldPaths = m_device->allPaths();
    if (!m_device->readXml(schema))
        log(QStringLiteral("Can't load device schema!"), QStringLiteral("DeviceClient"), QString());
    if (!m_device->isActive())
        m_device->setActive(true);

    QStringList newPaths = m_device->allPaths();
    newPaths.removeDuplicates();

    // Crossing off the paths that stay leaves only additions in newPaths: with old A, B and new B,
    // C, A is removed and C remains. Removals come first so that their indexes can be reused
    // below.
    for (const QString &path : oldPaths) {
        if (newPaths.removeOne(path))
            continue;
        removePath(rebased(path));
    }

    int index = 0;
    for (const QString &path : qAsConst(newPaths)) {
        // With indexes 0 and 2 taken, two new paths get 1 and 3.
        while (m_indexes.contains(index))
            ++index;
        addObject(path, index);
    }
}

void QDeviceClient::addObject(const QString &path, int index)
{
    auto *observer = new QObjectProxyObserver(m_scheduler, QString(), index);
    observer->addHandler(this, &QDeviceClient::onCommand, kEveryone);
    observer->addHandler(this, &QDeviceClient::onMessage, kEveryone);
    IfObjectManager *objects = m_app ? m_app->objectManager() : nullptr;
    if (!observer->attachPath(objects, path))
        log(QStringLiteral("Can't connecto to proxy %1").arg(index),
            QStringLiteral("QDeviceClient"), QStringLiteral("Core"));
    const QString key = rebased(path);
    // Inserting over an existing key would leak the earlier observer and leave its index behind.
    removePath(key);
    m_paths.insert(key, observer);
    m_indexes.insert(index, key);
}

void QDeviceClient::deliver(const QString &path, IfMsgBase *message)
{
    if (QObjectProxyObserver *observer = m_paths.value(path))
        observer->publish(message);
}

void QDeviceClient::onCommand(int index, IfCmdBase *command)
{
    // An index without an entry yields an empty path, and the command is not forwarded.
    const QString path = m_indexes.value(index);
    if (!path.isEmpty() && m_observer)
        m_observer->forwardCommand(this, path, command);
}

void QDeviceClient::onMessage(int index, IfMsgBase *message)
{
    const QString path = m_indexes.value(index);
    if (!path.isEmpty() && m_observer)
        m_observer->forwardMessage(this, path, message);
}
