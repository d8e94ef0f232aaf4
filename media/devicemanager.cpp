#include "media/devicemanager.h"

#include "core/ifuserex.h"
#include "core/objectpath.h"
#include "media/deviceinfo.h"

#include <QBitArray>
#include <QDomDocument>
#include <QDomElement>
#include <QSet>
#include <QStringList>

namespace {

QDomDocument managerDocumentOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

QDomElement deviceItem(QDomDocument &document, IfDeviceInfo *info)
{
    QDomElement item = document.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("text"), info->name());
    item.setAttribute(QStringLiteral("icon"), info->itemIcon());
    return item;
}

// A path of the kind (QChannelPath or QObjectPath) with the field that names
// its base (device or owner) replaced; empty unless the text is such a path
// and the base is non-empty.
template <class Path>
QString rebased(const QString &text, QString Path::*baseField, const QString &base)
{
    Path path = Path::fromString(text);
    if (!path.isValid() || base.isEmpty())
        return QString();
    path.*baseField = base;
    return path.toString();
}

using QDeviceTable = QMap<QString, QIfHolder<IfDeviceInfo>>;

// Gives build an item of every active device whose id starts with the
// prefix, under the table's mutex; the item goes below parent when build
// answers true. False for a null parent.
template <class Build>
bool buildActiveItems(QMutex &mutex, const QDeviceTable &table, const QString &idPrefix,
    QDomNode &parent, Build build)
{
    if (parent.isNull())
        return false;
    QDomDocument document = managerDocumentOf(parent);
    QMutexLocker locker(&mutex);
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        IfDeviceInfo *info = it.value().get();
        if (!it.key().startsWith(idPrefix) || !info->isActive())
            continue;
        QDomElement item = deviceItem(document, info);
        if (build(it.key(), info, item))
            parent.appendChild(item);
    }
    return true;
}

// The bits of the mask whose channel the predicate allows.
template <class Allowed> QBitArray allowedBits(const QBitArray &mask, Allowed allowed)
{
    QBitArray result(mask.size());
    for (int n = 0; n < mask.size(); ++n) {
        if (mask.testBit(n) && allowed(n))
            result.setBit(n);
    }
    return result;
}

} // namespace

QDeviceManager::QDeviceManager(IfTaskScheduler *scheduler, int flushDelayMs)
    : m_scheduler(scheduler)
    , m_flushDelayMs(flushDelayMs)
{ }

QDeviceManager::~QDeviceManager() = default;

bool QDeviceManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfDeviceManager>(this, id, out);
}

QStringList QDeviceManager::deviceIds()
{
    QMutexLocker locker(&m_mutex);
    QStringList ids;
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it) {
        if (it.value()->isActive())
            ids.append(it.key());
    }
    return ids;
}

bool QDeviceManager::createDevice(const QString &id, IfDeviceInfo **out)
{
    const auto info
        = QIfHolder<IfDeviceInfo>(new QDeviceInfo(nullptr, m_scheduler, id, m_flushDelayMs));
    return info.handOut(out);
}

bool QDeviceManager::device(const QString &id, IfDeviceInfo **out)
{
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&m_mutex);
    auto it = m_table.find(id);
    if (it == m_table.end())
        it = m_table.insert(
            id, QIfHolder<IfDeviceInfo>(new QDeviceInfo(this, m_scheduler, id, m_flushDelayMs)));
    return it.value().handOut(out);
}

void QDeviceManager::removeDevice(const QString &id)
{
    QIfHolder<IfDeviceInfo> removed;
    {
        QMutexLocker locker(&m_mutex);
        removed = m_table.take(id);
    }
    // Subscribers learn the id of a device that was never added as well.
    if (!removed)
        removed = new QDeviceInfo(nullptr, m_scheduler, id, m_flushDelayMs);
    m_notify.notify(removed.get(), kDeviceRemoved);
}

bool QDeviceManager::isDeviceActive(const QString &id)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_table.constFind(id);
    return it != m_table.constEnd() && it.value()->isActive();
}

bool QDeviceManager::buildDeviceItems(const QString &idPrefix, QDomNode &parent)
{
    return buildActiveItems(m_mutex, m_table, idPrefix, parent,
        [](const QString &id, IfDeviceInfo *, QDomElement &item) {
            item.setAttribute(QStringLiteral("object"), id);
            return true;
        });
}

QVector<QDeviceItem> QDeviceManager::deviceItems(const QString &idPrefix)
{
    QVector<QDeviceItem> items;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it) {
        IfDeviceInfo *info = it.value().get();
        if (it.key().startsWith(idPrefix) && info->isActive())
            items.append({it.key(), info->name(), info->itemIcon()});
    }
    return items;
}

bool QDeviceManager::buildDeviceTree(const QString &idPrefix, const QString &groupPrefix,
    QDomNode &parent, bool configMode, int selector, bool secondArchive)
{
    return buildActiveItems(m_mutex, m_table, idPrefix, parent,
        [&](const QString &, IfDeviceInfo *info, QDomElement &item) {
            info->buildItems(
                groupPrefix, item, configMode, selector, secondArchive ? 1 : 0, true, QString());
            return true;
        });
}

bool QDeviceManager::buildChannelItems(
    const QString &idPrefix, const QString &groupKey, QDomNode &parent, int selector)
{
    return buildActiveItems(m_mutex, m_table, idPrefix, parent,
        [&](const QString &, IfDeviceInfo *info, QDomElement &item) {
            info->buildChannelItems(groupKey, item, selector, QString());
            return item.hasChildNodes();
        });
}

bool QDeviceManager::buildSchemaItems(const QString &schema, QDomNode &parent)
{
    QIfHolder<IfDeviceInfo> info;
    if (!createDevice(QString(), info.slot()) || !info->readXml(schema))
        return false;
    info->buildItems(QString(), parent, false, 3, -1, true, QString());
    return true;
}

QString QDeviceManager::deviceName(const QString &id)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_table.constFind(id);
    if (it == m_table.constEnd() || !it.value()->isActive())
        return QString();
    return it.value()->name();
}

QString QDeviceManager::channelName(const QString &id, const QString &groupKey, int number)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_table.constFind(id);
    if (it == m_table.constEnd() || !it.value()->isActive())
        return QString();
    return it.value()->channelName(groupKey, number);
}

QString QDeviceManager::channelNameByPath(const QString &path)
{
    const QChannelPath channel = QChannelPath::fromString(path);
    if (!channel.isValid())
        return QString();
    return channelName(channel.deviceId, channel.groupKey, channel.channelNumber);
}

bool QDeviceManager::isChannelPath(const QString &text)
{
    return QChannelPath::fromString(text).isValid();
}

bool QDeviceManager::isObjectPath(const QString &text)
{
    return QObjectPath::fromString(text).isValid();
}

QChannelPath QDeviceManager::parseChannelPath(const QString &text)
{
    return QChannelPath::fromString(text);
}

QString QDeviceManager::channelPathText(const QChannelPath &path)
{
    return path.toString();
}

QObjectPath QDeviceManager::parseObjectPath(const QString &text)
{
    return QObjectPath::fromString(text);
}

QString QDeviceManager::objectPathText(const QObjectPath &path)
{
    return path.toString();
}

QString QDeviceManager::rebaseChannelPath(const QString &path, const QString &deviceId)
{
    return rebased(path, &QChannelPath::deviceId, deviceId);
}

QString QDeviceManager::rebaseObjectPath(const QString &path, const QString &owner)
{
    return rebased(path, &QObjectPath::ownerName, owner);
}

QString QDeviceManager::rebasePath(const QString &path, const QString &owner)
{
    if (isChannelPath(path))
        return rebaseChannelPath(path, owner);
    if (isObjectPath(path))
        return rebaseObjectPath(path, owner);
    return QString();
}

// The user's rights are asked through IfUserEx: full access is isAdmin of the
// device, "channel n allowed under a right key" is hasRight(device, key, n),
// and a channel property survives when the user holds it as a right key for
// any channel (hasRight(device, property, -1)).
QString QDeviceManager::schemaForUser(
    const QString &deviceId, const QString &schema, IfUserEx *user)
{
    if (!user)
        return schema;
    QIfHolder<IfDeviceInfo> info;
    // Without a description nothing could be narrowed; handing out the full
    // schema would show the user everything, so an empty schema is sent.
    if (!createDevice(deviceId, info.slot()) || !info)
        return QString();
    // Text that is not XML leaves the description empty, so the user gets the
    // text of an empty description.
    info->readXml(schema);

    const bool fullAccess = user->isAdmin(deviceId);
    if (!fullAccess)
        info->clearObjectViews();

    for (const QString &key : info->groupKeys()) {
        info->setMask(key,
            allowedBits(
                info->mask(key, 1, -1), [&](int n) { return user->hasRight(deviceId, key, n); }),
            1, -1);
        const QString archiveKey = key + QStringLiteral(".arch");
        info->setMask(key,
            allowedBits(info->mask(key, 2, -1),
                [&](int n) { return user->hasRight(deviceId, archiveKey, n); }),
            2, -1);

        if (fullAccess)
            continue;
        // A channel that only the second archive shows has no bit in the
        // union; walk as far as that mask too, so it loses its name as well.
        const QBitArray visible = info->mask(key, 3, -1);
        const int count = qMax(visible.size(), info->mask(key, 2, 1).size());
        for (int n = 0; n < count; ++n) {
            if (n < visible.size() && visible.testBit(n)) {
                QSet<QString> held;
                const QSet<QString> properties = info->channelProperties(key, n);
                for (const QString &property : properties) {
                    if (user->hasRight(deviceId, property, -1))
                        held.insert(property);
                }
                info->setChannelProperties(key, n, held);
            } else {
                info->setChannelName(key, n, QString());
                info->setChannelProperties(key, n, QSet<QString>());
            }
        }
        for (int n = 0; n < count; ++n)
            info->setChannelConfigView(key, n, QString());
    }
    return info->writeXml();
}

void QDeviceManager::relayChange(IfDeviceInfo *info, int code)
{
    m_notify.notify(info, code);
}
