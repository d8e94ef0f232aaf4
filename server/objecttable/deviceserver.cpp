#include "server/objecttable/deviceserver.h"

#include "core/ifdeviceinfo.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iftask.h"
#include "core/notify.h"

#include <QSet>
#include <QStringList>

QDeviceServer::QDeviceServer(QDeviceServerObserver *observer, IfDeviceInfo *device,
    IfObjectManager *objectManager, IfTaskScheduler *scheduler)
    : m_objectManager(objectManager)
    , m_device(device)
    , m_observer(observer)
    , m_deviceCallbacks(scheduler)
    , m_objectCallbacks(scheduler)
{
    if (m_device) {
        m_device->addRef();
        m_deviceCallbacks.connect(m_device->notifier(), this, &QDeviceServer::reload);
    }
    reload();
}

QDeviceServer::~QDeviceServer()
{
    // The subscriptions go before the proxies and the description whose
    // notifiers they are subscribed to.
    m_deviceCallbacks.clear();
    m_objectCallbacks.clear();
    for (IfObjectProxy *proxy : qAsConst(m_objects))
        proxy->release();
    m_objects.clear();
    if (m_device)
        m_device->release();
}

void QDeviceServer::reload()
{
    m_objectCallbacks.clear();
    const QStringList paths = m_device ? m_device->allPaths() : QStringList();
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        QIfHolder<IfObjectProxy> proxy;
        if (m_objectManager)
            proxy = m_objectManager->object<IfObjectProxy>(path);
        if (!proxy)
            continue;
        IfObjectProxy *&entry = m_objects[path];
        if (entry != proxy.get()) {
            if (entry)
                entry->release();
            entry = proxy.get();
            entry->addRef();
        }
        m_objectCallbacks.connect(
            proxy->messageNotify(), this, &QDeviceServer::onProxyMessage, path);
    }
    if (m_observer)
        m_observer->onSchemaChanged(this);
}

void QDeviceServer::execute(const QString &path, IfMsgBase *command)
{
    if (!command)
        return;
    IfObjectProxy *proxy = m_objects.value(path);
    if (!proxy)
        proxy = addAnnounced(path);
    if (!proxy) {
        // A message ignores the completion and is thereby dropped.
        command->finish(QCmdResult::NoDestination);
        return;
    }
    proxy->request(command);
}

IfObjectProxy *QDeviceServer::addAnnounced(const QString &path)
{
    // The schema a client reads is the description as it is now, while the
    // table reloads only when the description announces its changes, up to
    // its flush delay later. A client that logged in between may already run
    // a path the description lists: the table takes that path in at once.
    if (!m_device || !m_objectManager || !m_device->allPaths().contains(path))
        return nullptr;
    QIfHolder<IfObjectProxy> proxy = m_objectManager->object<IfObjectProxy>(path);
    if (!proxy)
        return nullptr;
    IfObjectProxy *&entry = m_objects[path];
    entry = proxy.get();
    entry->addRef();
    m_objectCallbacks.connect(proxy->messageNotify(), this, &QDeviceServer::onProxyMessage, path);
    return entry;
}

QString QDeviceServer::deviceName() const
{
    return m_device ? m_device->id() : QString();
}

QString QDeviceServer::schemaText() const
{
    return m_device ? m_device->writeXml() : QString();
}

void QDeviceServer::onProxyMessage(IfUnknownObject *object, int, const QString &path)
{
    if (!object || !m_observer)
        return;
    auto message = QIfHolder<IfMsgBase>::adopt(qIfCast<IfMsgBase>(object));
    if (message)
        m_observer->onObjectMessage(this, path, message.get());
}
