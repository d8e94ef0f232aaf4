#pragma once

// The live user object: the user context of a logged-in connection. Built by
// the user manager from a user record and a group; immutable afterwards, so
// any thread may ask it. It holds one reference on its group for its whole
// life, and its answers follow that group: a changed group reaches a user
// only through a new user object.
//
// It keeps the record's ipList, timeAccess, authType and data items, but no
// operation consults them; no operation hands out the password digest.

#include "core/ifuserex.h"
#include "messages/user_messages/userrecords.h"
#include "server/users/usergroup.h"

#include <QBitArray>
#include <QHash>

class QUserEx final : public IfUserEx
{
    Q_IF_COUNTED
public:
    QUserEx(const QUserInfo &record, QUserGroup *group);
    ~QUserEx() override;

    // The server's user object behind a user context, or null for another
    // implementation.
    static QUserEx *from(IfUserEx *user);

    bool queryInterface(const QIfId &id, void **out) override;

    QString login() override { return m_login; }
    QString description() override { return m_record.description; }
    IfUserGroup *group() override { return m_group.get(); }
    bool hasAccess(const QString &device) override;
    bool isAdmin(const QString &device) override;
    bool hasChannelRight(const QString &device, int typeIndex, int channel) override;
    bool hasRight(const QString &device, const QString &rightKey, int channel) override;

    // A copy of the user record, its password digest empty.
    QUserInfo userInfo() const { return m_record; }
    QUserGroup *groupObject() const { return m_group.get(); }
    qint32 authType() const { return m_authType; }
    QList<qint32> ipList() const { return m_ipList; }
    QBitArray timeAccess() const { return m_timeAccess; }
    QHash<QString, QString> data() const { return m_data; }

private:
    QIfHolder<QUserGroup> m_group;
    const QString m_login;
    const qint32 m_authType;
    const QList<qint32> m_ipList;
    QBitArray m_timeAccess;
    QHash<QString, QString> m_data;
    QUserInfo m_record;
};
