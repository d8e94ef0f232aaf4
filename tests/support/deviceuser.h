#pragma once

// A user of the server for tests of access rules, with the rights given at its
// construction (UserRights). It answers the questions of IfUserEx from those
// rights alone and records every question it is asked (asked()), from any
// thread.

#include "core/ifunknown.h"
#include "core/ifuserex.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace tolmarc::test {

// What a DeviceUser may do. Device and right names may be "*": every device,
// every right. The questions are independent: administering a device grants
// no right by itself.
struct UserRights
{
    // A right on a device. Without a channel list it holds on every channel;
    // with one, on the listed channels. The question for any channel (-1)
    // holds for every granted right.
    struct Grant
    {
        QString device;
        QString key;
        std::optional<QSet<int>> channels = std::nullopt;
    };

    QString login = QStringLiteral("someone");
    // The devices the user's group lists (hasAccess).
    QStringList devices {QStringLiteral("tolmarc")};
    // The devices the user's group administers (isAdmin).
    QStringList administered;
    // hasRight, and hasChannelRight by the right of its type index.
    QList<Grant> rights;
};

class DeviceUser : public IfUserEx
{
    Q_IF_COUNTED
public:
    explicit DeviceUser(UserRights rights)
        : m_rights(std::move(rights))
    { }
    // A user whose group lists the device "tolmarc" and, when admin,
    // administers it; with no right.
    explicit DeviceUser(bool admin)
        : DeviceUser(admin ? administrator() : UserRights())
    { }

    // The rights of an administrator of "tolmarc" without any other right.
    static UserRights administrator()
    {
        UserRights rights;
        rights.administered = QStringList {QStringLiteral("tolmarc")};
        return rights;
    }

    // The user "user" of the server's device: an administrator with every
    // right on it, or holding only the rights of keys on it.
    static UserRights serverUser(bool admin, const QStringList &keys = {})
    {
        UserRights rights = admin ? administrator() : UserRights();
        rights.login = QStringLiteral("user");
        if (admin)
            rights.rights.append({QStringLiteral("tolmarc"), QStringLiteral("*")});
        for (const QString &key : keys)
            rights.rights.append({QStringLiteral("tolmarc"), key});
        return rights;
    }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUserEx, IfUnknownObject>(this, id, out);
    }
    QString login() override { return m_rights.login; }
    QString description() override { return QString(); }
    IfUserGroup *group() override { return nullptr; }
    bool hasAccess(const QString &device) override
    {
        record(QStringLiteral("hasAccess ") + device);
        return matches(m_rights.devices, device);
    }
    bool isAdmin(const QString &device) override
    {
        record(QStringLiteral("isAdmin ") + device);
        return matches(m_rights.administered, device);
    }
    bool hasChannelRight(const QString &device, int typeIndex, int channel) override
    {
        record(QStringLiteral("hasChannelRight %1 %2 %3").arg(device).arg(typeIndex).arg(channel));
        // The type indexes of IfUserEx::hasChannelRight.
        static const char *const kTypes[] = {"video", "audio", "input", "output", "ptz", "pos"};
        if (typeIndex < 0 || typeIndex >= int(std::size(kTypes)))
            return false;
        return granted(device, QLatin1String(kTypes[typeIndex]), channel);
    }
    bool hasRight(const QString &device, const QString &key, int channel) override
    {
        record(QStringLiteral("hasRight %1 %2 %3").arg(device, key).arg(channel));
        return granted(device, key, channel);
    }

    // Every question asked so far, in order ("hasAccess dvr1", "isAdmin dvr1",
    // "hasRight dvr1 video 2", "hasChannelRight dvr1 0 2").
    QStringList asked() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    void record(const QString &question)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_asked << question;
    }
    static bool matches(const QString &pattern, const QString &name)
    {
        return pattern == QLatin1String("*") || pattern == name;
    }
    static bool matches(const QStringList &patterns, const QString &name)
    {
        for (const QString &pattern : patterns) {
            if (matches(pattern, name))
                return true;
        }
        return false;
    }
    bool granted(const QString &device, const QString &key, int channel) const
    {
        for (const UserRights::Grant &grant : m_rights.rights) {
            if (!matches(grant.device, device) || !matches(grant.key, key))
                continue;
            if (channel == -1 || !grant.channels || grant.channels->contains(channel))
                return true;
        }
        return false;
    }

    const UserRights m_rights;
    mutable std::mutex m_mutex;
    QStringList m_asked;
};

} // namespace tolmarc::test
