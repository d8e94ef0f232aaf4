// Logins of one user whose group holds 1000 recorders, through the user
// manager as the command server drives it for each login: the password check
// through the throttle, a temporary recorder account derived from the user,
// its records encoded and compressed for the login status, and the account
// entered in the cache. Printed: logins per second, the resident memory
// before and after 10,000 logins and its growth per login, beside the
// reference of a bare password check (the MD5 digest and a hash lookup) in
// the same run.
#include "framework/iobinary.h"
#include "messages/user_messages/userrecords.h"
#include "server/users/usercache.h"
#include "server/users/usermanager.h"

#include "core/ifuserex.h"

#include <QCryptographicHash>
#include <QHash>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

constexpr int kRecorders = 1000;
constexpr int kLogins = 10000;

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

QUserGroupInfo bigGroup()
{
    QUserGroupInfo group;
    group.id = 7;
    group.name = QStringLiteral("Operators");
    for (int i = 0; i < kRecorders; ++i) {
        QUserGroupDevice device;
        device.device = QStringLiteral("dvr%1").arg(i, 4, 10, QLatin1Char('0'));
        device.types = {QUserGroupDeviceType {QStringLiteral("video"), {true, true, true, true}},
            QUserGroupDeviceType {QStringLiteral("video.arch"), {true, true, true, true}}};
        group.devices.append(device);
    }
    return group;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    QUserManager manager(QStringLiteral("tolmarc"));
    manager.cache().setGroup(bigGroup());
    QUserInfo user;
    user.login = QStringLiteral("operator");
    user.passwordMd5 = QUserCache::passwordMd5(QStringLiteral("op-pass"));
    user.groupId = 7;
    user.authType = QUserAuthType::Password;
    manager.cache().setUser(user);

    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Password;
    credentials.login = user.login;
    credentials.password = QStringLiteral("op-pass");
    credentials.address = QStringLiteral("127.0.0.1");

    // Warm up: the user object and the allocator's first pages.
    for (int i = 0; i < 100; ++i) {
        IfUserEx *out = nullptr;
        manager.authorise(credentials, &out);
        out->release();
    }
    const qint64 before = residentBytes();
    qint64 statusBytes = 0;
    double encoding = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLogins; ++i) {
        IfUserEx *out = nullptr;
        if (!manager.authorise(credentials, &out) || !out) {
            std::fprintf(stderr, "login %d refused\n", i);
            return 1;
        }
        const QUserLoginData login = manager.loginData(out);
        const auto encodeStart = std::chrono::steady_clock::now();
        const qint64 size = qIoBinarySize(login.user) + qIoBinarySize(login.group);
        QByteArray bytes(int(size), Qt::Uninitialized);
        QIoBinaryWriter writer(bytes.data(), size);
        if (qIoWrite(writer, login.user) && qIoWrite(writer, login.group))
            statusBytes += qCompress(bytes, -1).size();
        encoding += seconds(encodeStart);
        manager.cacheLoginData(out, login);
        // The connection ends; its temporary account stays in the cache.
        out->release();
    }
    const double ours = seconds(start);
    const qint64 after = residentBytes();

    // For comparison: accounts that copy the group, as cacheUser enters them.
    constexpr int kCopies = 300;
    const qint64 copiesBefore = residentBytes();
    for (int i = 0; i < kCopies; ++i) {
        IfUserEx *out = nullptr;
        manager.authorise(credentials, &out);
        const QUserLoginData login = manager.loginData(out);
        manager.cacheUser(login.user, login.group);
        out->release();
    }
    const double copyPerLogin = double(residentBytes() - copiesBefore) / kCopies;

    // The reference: the digest and the lookup alone.
    QHash<QString, QString> digests;
    digests.insert(user.login, user.passwordMd5);
    int matched = 0;
    const auto bare = std::chrono::steady_clock::now();
    for (int i = 0; i < kLogins; ++i) {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(credentials.password.toUtf8(), QCryptographicHash::Md5)
                .toHex());
        matched += digests.value(credentials.login) == digest ? 1 : 0;
    }
    const double reference = seconds(bare);

    const double perLogin = double(after - before) / kLogins;
    std::printf("logins of a user with %d recorders: %d\n", kRecorders, kLogins);
    std::printf("logins per second: %.0f (bare password check: %.0f; ratio %.1f)\n", kLogins / ours,
        matched / reference, ours / reference);
    std::printf("login status data per login: %lld bytes compressed; its encoding and "
                "compression take %.0f%% of the time (user manager alone: %.0f logins per "
                "second)\n",
        static_cast<long long>(statusBytes / kLogins), 100.0 * encoding / ours,
        kLogins / (ours - encoding));
    std::printf("resident memory: %.1f MiB before, %.1f MiB after, %.2f KiB per login "
                "(aim: below 10 KiB)\n",
        before / 1048576.0, after / 1048576.0, perLogin / 1024.0);
    std::printf("temporary accounts kept: %d of the owner's (the newest)\n",
        manager.cache().accountCount() - kCopies);
    std::printf("accounts with a copy of the group: %.1f KiB per login (%d logins)\n",
        copyPerLogin / 1024.0, kCopies);
    return 0;
}
