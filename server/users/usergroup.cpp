/*
 * Turns a group record into lookup tables once, in the constructors, and answers right queries
 * from them. The group makes one rights object per device name; that object keeps a bit mask per
 * type name, and both right queries end in decide. A device name that is not in the table leads to
 * one shared empty device, so lookups return an object and not null.
 */
#include "server/users/usergroup.h"

namespace {

// Bit n stands for channel n: false, true gives two bits with bit 1 set, while false, false gives
// an empty array.
QBitArray maskOf(const QList<bool> &bits)
{
    QBitArray mask(bits.size());
    bool any = false;
    for (int i = 0; i < bits.size(); ++i) {
        if (bits.at(i)) {
            mask.setBit(i);
            any = true;
        }
    }
    // A mask that grants no channel is empty, so that "any channel" is false.
    return any ? mask : QBitArray();
}

QHash<QString, QString> dataOf(const QList<QUserDataItem> &items)
{
    QHash<QString, QString> data;
    for (const QUserDataItem &item : items)
        data.insert(item.id, item.value);
    return data;
}

} // namespace

const QStringList &QUserDevice::indexedTypeNames()
{
    static const QStringList names {QStringLiteral("video"), QStringLiteral("audio"),
        QStringLiteral("input"), QStringLiteral("output"), QStringLiteral("ptz"),
        QStringLiteral("pos")};
    return names;
}

QUserDevice::QUserDevice() = default;

QUserDevice::QUserDevice(const QUserGroupDevice &entry, const QStringList &groupDefaultRights)
    : m_data(dataOf(entry.data))
    , m_entry(entry)
    , m_defaultRights(entry.defaultRights)
    , m_admin(entry.admin)
    , m_listed(true)
{
    // The one-bit mask only has to be non-empty: decide skips the channel test for such an entry,
    // so channel 7 is granted too.
    if (entry.defaultRights) {
        QBitArray granted(1, true);
        for (const QString &name : groupDefaultRights)
            m_rights.insert(name, granted);
    } else {
        for (const QUserGroupDeviceType &type : entry.types)
            m_rights.insert(type.type, maskOf(type.mask));
    }
}

bool QUserDevice::decide(const QBitArray *mask, int channel) const
{
    // Comes before the null check, because an administrator is granted even a type that has no
    // mask.
    if (m_admin)
        return true;
    if (!m_listed || !mask)
        return false;
    if (channel == -1 || m_defaultRights)
        return !mask->isEmpty();
    // The range is tested first, as testBit needs a valid index: with four bits, channel 4 is
    // refused without reading a bit.
    return channel >= 0 && channel < mask->size() && mask->testBit(channel);
}

bool QUserDevice::hasChannelRight(int typeIndex, int channel)
{
    const QStringList &names = indexedTypeNames();
    // An unknown index still goes through decide, so that an administrator entry answers true for
    // it.
    if (typeIndex < 0 || typeIndex >= names.size())
        return decide(nullptr, channel);
    return hasRight(names.at(typeIndex), channel);
}

bool QUserDevice::hasRight(const QString &typeName, int channel)
{
    const auto it = m_rights.constFind(typeName);
    return decide(it == m_rights.constEnd() ? nullptr : &it.value(), channel);
}

QUserGroup::QUserGroup(const QUserGroupInfo &record)
    : m_id(record.id)
    , m_name(record.name)
    , m_record(record)
    , m_data(dataOf(record.data))
    , m_defaultRights(record.defaultRights)
{
    for (const QUserGroupDevice &entry : record.devices)
        m_devices.insert(entry.device, std::make_shared<QUserDevice>(entry, m_defaultRights));
}

QUserGroup::~QUserGroup() = default;

bool QUserGroup::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfUnknownObject, IfUserGroup>(this, id, out);
}

QUserDevice *QUserGroup::deviceObject(const QString &device)
{
    const auto it = m_devices.constFind(device);
    // The pointer stays valid only while the group lives.
    return it == m_devices.constEnd() ? &m_emptyDevice : it.value().get();
}

bool QUserGroup::hasDevice(const QString &device)
{
    return deviceObject(device)->isListed();
}

IfUserDevice *QUserGroup::device(const QString &device)
{
    return deviceObject(device);
}
