#pragma once

// The live group of the user cache and its rights per device, built from the
// group record of the user messages. Both are immutable after construction;
// only the group's reference count changes (atomically), so they may be asked
// from any thread. The user cache builds them under its mutex.
//
// How a right is decided (hasRight, hasChannelRight; channel -1: any):
//  1. an administrator entry grants everything, whatever the type and channel;
//  2. a device the group does not list grants nothing;
//  3. a type without a mask grants nothing;
//  4. for channel -1, or an entry that uses the group's default rights, the
//     right holds when the type's mask is not empty;
//  5. otherwise it holds when the channel is within the mask and its bit set.
// An entry with default rights gets a one-bit mask for every name of the
// group's default rights and ignores its own types. A mask with no bit set is
// empty. Among entries of one device name, and types of one name, the later
// one decides.

#include "messages/user_messages/userrecords.h"
#include "server/users/ifusergroup.h"

#include <QBitArray>
#include <QHash>

#include <memory>

class QUserDevice final : public IfUserDevice
{
public:
    // The type names of the type indexes 0 to 5 of hasChannelRight.
    static const QStringList &indexedTypeNames();

    // The empty device: not listed, grants nothing.
    QUserDevice();
    QUserDevice(const QUserGroupDevice &entry, const QStringList &groupDefaultRights);

    bool isListed() override { return m_listed; }
    bool isAdmin() override { return m_admin; }
    bool usesDefaultRights() override { return m_defaultRights; }
    bool hasChannelRight(int typeIndex, int channel) override;
    bool hasRight(const QString &typeName, int channel) override;
    QStringList typeNames() override { return m_rights.keys(); }
    QUserGroupDevice entry() override { return m_entry; }

    QHash<QString, QString> data() const { return m_data; }

private:
    bool decide(const QBitArray *mask, int channel) const;

    QHash<QString, QBitArray> m_rights;
    QHash<QString, QString> m_data;
    QUserGroupDevice m_entry;
    bool m_defaultRights = false;
    bool m_admin = false;
    bool m_listed = false;
};

class QUserGroup final : public IfUserGroup
{
    Q_IF_COUNTED
public:
    explicit QUserGroup(const QUserGroupInfo &record);
    ~QUserGroup() override;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return m_name; }
    QString description() override { return m_record.description; }
    bool domainAuth() override { return m_record.domainAuth; }
    QString domainGroupSid() override { return m_record.domainGroupSid; }
    qint32 domainGroupMatchPriority() override { return m_record.domainGroupMatchPriority; }
    bool hasDevice(const QString &device) override;
    IfUserDevice *device(const QString &device) override;
    QUserGroupInfo groupInfo() override { return m_record; }

    qint64 id() const { return m_id; }
    QHash<QString, QString> data() const { return m_data; }
    QStringList defaultRights() const { return m_defaultRights; }
    // The rights object of the device, or the empty device; borrowed.
    QUserDevice *deviceObject(const QString &device);

private:
    const qint64 m_id;
    const QString m_name;
    const QUserGroupInfo m_record;
    QHash<QString, std::shared_ptr<QUserDevice>> m_devices;
    QHash<QString, QString> m_data;
    const QStringList m_defaultRights;
    QUserDevice m_emptyDevice;
};
