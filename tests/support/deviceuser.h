#pragma once

// A user of the server's device "tolmarc" for tests of access rules:
// administrator of it or not, with no other right.

#include "core/ifunknown.h"
#include "core/ifuserex.h"

#include <QString>

namespace tolmarc::test {

class DeviceUser : public IfUserEx
{
    Q_IF_COUNTED
public:
    explicit DeviceUser(bool admin)
        : m_admin(admin)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUserEx, IfUnknownObject>(this, id, out);
    }
    QString login() override { return QStringLiteral("someone"); }
    QString description() override { return QString(); }
    IfUserGroup *group() override { return nullptr; }
    bool hasAccess(const QString &device) override { return device == QLatin1String("tolmarc"); }
    bool isAdmin(const QString &device) override
    {
        return m_admin && device == QLatin1String("tolmarc");
    }
    bool hasChannelRight(const QString &, int, int) override { return false; }
    bool hasRight(const QString &, const QString &, int) override { return false; }

private:
    const bool m_admin;
};

} // namespace tolmarc::test
