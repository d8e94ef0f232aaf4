/*
 * Copies the user record into members at construction and passes each rights question to the
 * group's object for the device, so a user without a group is refused everything.
 */
#include "server/users/userex.h"

QUserEx::QUserEx(const QUserInfo &record, QUserGroup *group)
    : m_group(group)
    , m_login(record.login)
    , m_authType(record.authType)
    , m_ipList(record.ipList)
    , m_timeAccess(record.timeAccess.size())
    , m_record(record)
{
    for (int i = 0; i < record.timeAccess.size(); ++i)
        m_timeAccess.setBit(i, record.timeAccess.at(i));
    // The record was copied whole, digest included; clearing it here keeps userInfo() from handing
    // it out.
    m_record.passwordMd5.clear();
    // For a repeated id the last value wins here, while m_record.data keeps every item.
    for (const QUserDataItem &item : record.data)
        m_data.insert(item.id, item.value);
}

QUserEx::~QUserEx() = default;

QUserEx *QUserEx::from(IfUserEx *user)
{
    // A null user gives null as well.
    return dynamic_cast<QUserEx *>(user);
}

bool QUserEx::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfUnknownObject, IfUserEx>(this, id, out);
}

bool QUserEx::hasAccess(const QString &device)
{
    return m_group && m_group->deviceObject(device)->isListed();
}

bool QUserEx::isAdmin(const QString &device)
{
    return m_group && m_group->deviceObject(device)->isAdmin();
}

bool QUserEx::hasChannelRight(const QString &device, int typeIndex, int channel)
{
    return m_group && m_group->deviceObject(device)->hasChannelRight(typeIndex, channel);
}

bool QUserEx::hasRight(const QString &device, const QString &rightKey, int channel)
{
    return m_group && m_group->deviceObject(device)->hasRight(rightKey, channel);
}
