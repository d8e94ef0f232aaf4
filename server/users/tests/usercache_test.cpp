#include "server/users/usercache.h"

#include "server/users/passwordhash.h"

#include "core/app.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr qint64 kCacheStart = 1700000000000;

QString md5(const char *password)
{
    return QUserCache::passwordMd5(QString::fromUtf8(password));
}

QUserGroupInfo group(qint64 id, const QString &name = QStringLiteral("Operators"))
{
    QUserGroupInfo g;
    g.id = id;
    g.name = name;
    QUserGroupDevice device;
    device.device = QStringLiteral("dvr1");
    device.types = {QUserGroupDeviceType {QStringLiteral("video"), {true}}};
    g.devices = {device};
    return g;
}

QUserGroupInfo domainGroup(qint64 id, const QString &sid, qint32 priority)
{
    QUserGroupInfo g = group(id, QStringLiteral("AD %1").arg(id));
    g.domainAuth = true;
    g.domainGroupSid = sid;
    g.domainGroupMatchPriority = priority;
    return g;
}

QUserInfo user(
    const QString &login, qint32 authType, const char *password = "pw", qint64 groupId = 1)
{
    QUserInfo u;
    u.login = login;
    u.passwordMd5 = md5(password);
    u.groupId = groupId;
    u.authType = authType;
    u.sid = QStringLiteral("S-1-5-21-%1").arg(login);
    return u;
}

QUserCredentials passwordLogin(const QString &login, const QString &password, bool flag = false)
{
    QUserCredentials c;
    c.kind = QUserCredentials::Password;
    c.login = login;
    c.password = password;
    c.flag = flag;
    return c;
}

QUserCredentials domainLogin(
    const QString &login, const QString &sid, const QStringList &groupSids = {})
{
    QUserCredentials c;
    c.kind = QUserCredentials::Domain;
    c.login = login;
    c.sid = sid;
    c.groupSids = groupSids;
    return c;
}

class UserCacheTest : public ::testing::Test
{
protected:
    UserCacheTest()
        : cache([this] { return now.load(); })
    {
        cache.setGroup(group(1));
    }

    // The user object of a successful check, or null.
    QIfHolder<IfUserEx> password(const QString &login, const QString &pw, bool flag = false)
    {
        IfUserEx *out = nullptr;
        if (!cache.checkPassword(passwordLogin(login, pw, flag), &out))
            return {};
        return QIfHolder<IfUserEx>::adopt(out);
    }
    QIfHolder<IfUserEx> domain(const QUserCredentials &credentials)
    {
        IfUserEx *out = nullptr;
        if (!cache.checkDomain(credentials, &out))
            return {};
        return QIfHolder<IfUserEx>::adopt(out);
    }

    std::atomic<qint64> now {kCacheStart};
    QUserCache cache;
};

} // namespace

TEST_F(UserCacheTest, LoginMatrixOfAuthenticationTypeAndKind)
{
    struct Case
    {
        qint32 authType;
        bool password;
        bool domain;
    };
    const Case cases[] = {{QUserAuthType::Password, true, false},
        {QUserAuthType::Domain, false, true}, {QUserAuthType::Both, true, true}, {5, false, false}};
    for (const Case &c : cases) {
        const QString login = QStringLiteral("user%1").arg(c.authType);
        ASSERT_TRUE(cache.setUser(user(login, c.authType)));
        EXPECT_EQ(bool(password(login, QStringLiteral("pw"))), c.password) << c.authType;
        EXPECT_EQ(bool(domain(domainLogin(login, QStringLiteral("S-1-5-21-") + login))), c.domain)
            << c.authType;
    }
}

TEST_F(UserCacheTest, PasswordCheckComparesTheLowerCaseDigestExactly)
{
    QUserInfo upper = user(QStringLiteral("upper"), QUserAuthType::Password);
    upper.passwordMd5 = upper.passwordMd5.toUpper();
    ASSERT_TRUE(cache.setUser(upper));
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("bob"), QUserAuthType::Password, "Pässwort")));
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("nopw"), QUserAuthType::Password, "")));

    EXPECT_FALSE(password(QStringLiteral("upper"), QStringLiteral("pw")));
    EXPECT_TRUE(password(QStringLiteral("bob"), QString::fromUtf8("Pässwort")));
    EXPECT_FALSE(password(QStringLiteral("bob"), QString::fromUtf8("pässwort")));
    EXPECT_FALSE(password(QStringLiteral("Bob"), QString::fromUtf8("Pässwort")));
    EXPECT_FALSE(password(QStringLiteral("unknown"), QStringLiteral("pw")));
    EXPECT_TRUE(password(QStringLiteral("nopw"), QString()));
    // Without an out place the check fails.
    EXPECT_FALSE(cache.checkPassword(passwordLogin(QStringLiteral("bob"), "Pässwort"), nullptr));
    // A user whose group went is refused (the group's users go with it).
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("carol"), QUserAuthType::Password, "pw", 1)));
    EXPECT_TRUE(cache.removeGroup(1));
    EXPECT_FALSE(password(QStringLiteral("carol"), QStringLiteral("pw")));
    EXPECT_FALSE(cache.setUser(user(QStringLiteral("carol"), QUserAuthType::Password, "pw", 1)));
    EXPECT_TRUE(cache.userLogins().isEmpty());
}

// The check without texts agrees with comparing the digest's text, one
// password after the other on one thread.
TEST(UserCachePassword, MatchingAgreesWithTheDigestText)
{
    const QStringList passwords {QString(), QStringLiteral("pw"), QString::fromUtf8("Pässwort €"),
        QString(55, QLatin1Char('a')), QString(64, QLatin1Char('b')),
        QString(1000, QLatin1Char('c')), QStringLiteral("with:colon")};
    for (const QString &password : passwords) {
        SCOPED_TRACE(password.left(20).toStdString());
        const QString digest = QUserCache::passwordMd5(password);
        EXPECT_TRUE(QUserCache::passwordMatches(password, digest));
        EXPECT_FALSE(QUserCache::passwordMatches(password, digest.toUpper()));
        EXPECT_FALSE(QUserCache::passwordMatches(password + QLatin1Char('x'), digest));
        EXPECT_FALSE(QUserCache::passwordMatches(password, digest.left(31)));
        EXPECT_FALSE(QUserCache::passwordMatches(password, digest + QLatin1Char('0')));
        EXPECT_FALSE(QUserCache::passwordMatches(password, QString()));
        for (int at : {0, 17, 31}) {
            QString changed = digest;
            changed[at] = changed.at(at) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
            EXPECT_FALSE(QUserCache::passwordMatches(password, changed));
        }
    }
}

TEST_F(UserCacheTest, TemporaryAccountsAndRecorderAccountData)
{
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("alice"), QUserAuthType::Both)));
    QIfHolder<IfUserEx> alice = password(QStringLiteral("alice"), QStringLiteral("pw"));
    ASSERT_TRUE(alice);

    const QUserLoginData data = QUserCache::loginData(alice.get());
    EXPECT_EQ(data.dvrLogin.size(), 29);
    EXPECT_NE(data.dvrLogin, data.dvrPassword);
    EXPECT_EQ(data.user.login, data.dvrLogin);
    EXPECT_EQ(data.user.passwordMd5, QUserCache::passwordMd5(data.dvrPassword));
    EXPECT_EQ(data.user.groupId, -1);
    EXPECT_EQ(data.user.authType, 0);
    EXPECT_TRUE(data.user.sid.isEmpty());
    EXPECT_EQ(data.user.description, QStringLiteral("`alice` "));
    EXPECT_EQ(data.group.id, -1);
    EXPECT_FALSE(data.group.domainAuth);
    EXPECT_EQ(QUserCache::loginData(nullptr).dvrLogin, QString());

    ASSERT_TRUE(cache.addTemporaryAccount(data.user, data.group));
    EXPECT_FALSE(cache.addTemporaryAccount(data.user, group(9)));
    EXPECT_FALSE(cache.addTemporaryAccount(QUserInfo(), data.group));

    // The temporary account logs in by password, also where only temporary
    // accounts may pass; a permanent user does not pass there.
    EXPECT_TRUE(password(data.dvrLogin, data.dvrPassword));
    EXPECT_TRUE(password(data.dvrLogin, data.dvrPassword, true));
    EXPECT_FALSE(password(QStringLiteral("alice"), QStringLiteral("pw"), true));

    const QUserLoginData recorder
        = cache.dvrAccountData(QStringLiteral("dvr1"), data.dvrLogin, data.dvrPassword);
    EXPECT_EQ(recorder.dvrLogin, data.dvrLogin);
    EXPECT_EQ(recorder.dvrPassword, data.dvrPassword);
    EXPECT_EQ(recorder.user.passwordMd5, data.user.passwordMd5);
    ASSERT_EQ(recorder.group.devices.size(), 1);
    EXPECT_EQ(recorder.group.devices.at(0).device, QStringLiteral("pelk"));
    EXPECT_EQ(recorder.group.devices.at(0).types.size(), 1);

    EXPECT_TRUE(cache.dvrAccountData(QStringLiteral("dvr2"), data.dvrLogin, data.dvrPassword)
                    .dvrLogin.isEmpty());
    EXPECT_TRUE(cache.dvrAccountData(QStringLiteral("dvr1"), data.dvrLogin, QStringLiteral("wrong"))
                    .dvrLogin.isEmpty());
    EXPECT_TRUE(cache.dvrAccountData(QStringLiteral("dvr1"), QStringLiteral("alice"), "pw")
                    .dvrLogin.isEmpty());
}

TEST_F(UserCacheTest, DomainGroupsMatchByPriority)
{
    cache.setGroup(domainGroup(5, QStringLiteral("S-G-5"), 5));
    cache.setGroup(domainGroup(9, QStringLiteral("S-G-9"), 9));
    cache.setGroup(domainGroup(2, QStringLiteral("S-G-LOW"), -2));
    QUserGroupInfo off = domainGroup(3, QStringLiteral("S-G-OFF"), 100);
    off.domainAuth = false;
    cache.setGroup(off);

    QIfHolder<IfUserEx> dave = domain(domainLogin(QStringLiteral("dave"), QStringLiteral("S-U-1"),
        {QStringLiteral("S-G-5"), QStringLiteral("S-G-9"), QStringLiteral("S-G-OFF")}));
    ASSERT_TRUE(dave);
    EXPECT_EQ(dave->group()->name(), QStringLiteral("AD 9"));
    const QUserInfo entered = QUserEx::from(dave.get())->userInfo();
    EXPECT_EQ(entered.authType, QUserAuthType::Domain);
    EXPECT_EQ(entered.sid, QStringLiteral("S-U-1"));
    EXPECT_EQ(entered.description, QStringLiteral("`AD 9` Authorized AD group"));
    // The entry is a domain user now: the same SID logs in again, another does not.
    EXPECT_TRUE(domain(domainLogin(QStringLiteral("dave"), QStringLiteral("S-U-1"))));
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("dave"), QStringLiteral("S-U-2"))));

    // Priorities below -1 never win; groups without domain logins never match.
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("erin"), QStringLiteral("S-U-3"),
        {QStringLiteral("S-G-LOW"), QStringLiteral("S-G-OFF")})));
    EXPECT_FALSE(cache.hasUser(QStringLiteral("erin")));
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("frank"), QStringLiteral("S-U-4"))));
    EXPECT_FALSE(cache.hasUser(QStringLiteral("frank")));
}

TEST_F(UserCacheTest, SimpleAuthenticationLogsInByNameAlone)
{
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("gina"), QUserAuthType::Domain)));
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("gina"), QString())));
    cache.setSimpleAuthentication(true);
    EXPECT_TRUE(domain(domainLogin(QStringLiteral("gina"), QString())));
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("unknown"), QString())));
    // A stored permanent user does not pass where only temporary accounts may.
    QUserCredentials onlyTemporary = domainLogin(QStringLiteral("gina"), QString());
    onlyTemporary.flag = true;
    EXPECT_FALSE(domain(onlyTemporary));
}

TEST_F(UserCacheTest, KerberosPrincipalsMapToShortNamesOfTheirRealmOnly)
{
    cache.setDefaultRealm(QStringLiteral("TOLMARC.TEST"));
    QUserInfo local = user(QStringLiteral("henry"), QUserAuthType::Domain);
    QUserInfo partner = user(QStringLiteral("ida"), QUserAuthType::Domain);
    partner.domain = QStringLiteral("partner.example");
    QUserInfo whole = user(QStringLiteral("jack@OTHER.EXAMPLE"), QUserAuthType::Domain);
    for (const QUserInfo &u : {local, partner, whole})
        ASSERT_TRUE(cache.setUser(u));
    cache.setGroup(domainGroup(5, QStringLiteral("S-G-5"), 5));

    struct Case
    {
        const char *principal;
        const char *sid; // the stored user's SID, or empty
        const char *groupSid;
        bool ok;
        const char *login; // the login of the user object
    };
    const Case cases[] = {
        {"henry@TOLMARC.TEST", "henry", "", true, "henry"},
        {"henry@tolmarc.test", "henry", "", true, "henry"},
        {"henry", "henry", "", true, "henry"},
        {"henry@EVIL.EXAMPLE", "henry", "", false, ""},
        {"ida@PARTNER.EXAMPLE", "ida", "", true, "ida"},
        {"ida@TOLMARC.TEST", "ida", "", true, "ida"},
        {"ida@EVIL.EXAMPLE", "ida", "", false, ""},
        {"jack@OTHER.EXAMPLE", "jack@OTHER.EXAMPLE", "", true, "jack@OTHER.EXAMPLE"},
        {"jack@TOLMARC.TEST", "jack@OTHER.EXAMPLE", "", false, ""},
        // A group login of another realm is entered under the whole principal
        // and never takes the short name of a stored user.
        {"henry@EVIL.EXAMPLE", "x", "S-G-5", true, "henry@EVIL.EXAMPLE"},
        {"kate@TOLMARC.TEST", "x", "S-G-5", true, "kate"},
    };
    for (const Case &c : cases) {
        const QString sid = QStringLiteral("S-1-5-21-") + QString::fromLatin1(c.sid);
        QStringList groups;
        if (*c.groupSid)
            groups.append(QString::fromLatin1(c.groupSid));
        QIfHolder<IfUserEx> u = domain(domainLogin(QString::fromLatin1(c.principal), sid, groups));
        EXPECT_EQ(bool(u), c.ok) << c.principal;
        if (u && c.ok) {
            EXPECT_EQ(u->login(), QString::fromLatin1(c.login)) << c.principal;
        }
    }
    // The short name's SID is still checked after mapping.
    EXPECT_FALSE(domain(domainLogin(QStringLiteral("henry@TOLMARC.TEST"), QStringLiteral("S-X"))));
}

TEST_F(UserCacheTest, AGroupChangeReachesUsersAtTheirNextLogin)
{
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("liam"), QUserAuthType::Password)));
    QIfHolder<IfUserEx> before = password(QStringLiteral("liam"), QStringLiteral("pw"));
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->hasRight(QStringLiteral("dvr1"), QStringLiteral("video"), 0));

    QUserGroupInfo changed = group(1);
    changed.devices.clear();
    cache.setGroup(changed);
    EXPECT_TRUE(before->hasRight(QStringLiteral("dvr1"), QStringLiteral("video"), 0));
    QIfHolder<IfUserEx> after = password(QStringLiteral("liam"), QStringLiteral("pw"));
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_FALSE(after->hasAccess(QStringLiteral("dvr1")));
    // Without a change the same user object is handed out again.
    EXPECT_EQ(password(QStringLiteral("liam"), QStringLiteral("pw")).get(), after.get());

    EXPECT_TRUE(cache.removeUser(QStringLiteral("liam")));
    EXPECT_FALSE(cache.removeUser(QStringLiteral("liam")));
    EXPECT_FALSE(cache.removeGroup(42));
    cache.addRight(QStringLiteral("video"), QStringLiteral("Live video"));
    cache.clear();
    EXPECT_TRUE(cache.groupIds().isEmpty());
    EXPECT_EQ(cache.rights().value(QStringLiteral("video")), QStringLiteral("Live video"));
}

TEST_F(UserCacheTest, TemporaryEntriesExpireOnTheClockWithTheirLogLines)
{
    tolmarc::test::AppFixture fixture;
    QApp &app = fixture.build();
    QTestLogCapture capture;
    app.log()->setFilter(&capture);
    cache.setLog(app.log());
    cache.setExpirationTime1(1000);
    cache.setExpirationTime2(5000);

    auto account = [&](const QString &login) {
        QUserInfo u = user(login, QUserAuthType::Password);
        EXPECT_TRUE(cache.addTemporaryAccount(u, group(1)));
    };
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("permanent"), QUserAuthType::Password)));
    account(QStringLiteral("unused"));
    account(QStringLiteral("held"));
    account(QStringLiteral("swept"));
    // The first check sweeps at once (no sweep yet); nothing is due.
    EXPECT_TRUE(cache.hasUser(QStringLiteral("unused")));
    QIfHolder<IfUserEx> held = password(QStringLiteral("held"), QStringLiteral("pw"));
    ASSERT_TRUE(held);

    // Unused for more than expirationTime1: gone at the check of its login.
    now += 1001;
    EXPECT_FALSE(cache.hasUser(QStringLiteral("unused")));
    // Held elsewhere: it stays, and keeps working for its holder.
    EXPECT_TRUE(cache.hasUser(QStringLiteral("held")));
    // The sweep has not run again (600000 ms not passed), so "swept" is there.
    EXPECT_TRUE(cache.userLogins().contains(QStringLiteral("swept")));

    // The next sweep removes it while another login is checked.
    now += QUserCache::kSweepIntervalMs;
    EXPECT_TRUE(cache.hasUser(QStringLiteral("permanent")));
    EXPECT_FALSE(cache.userLogins().contains(QStringLiteral("swept")));
    // The held entry ends after expirationTime2 all the same; its holder keeps
    // the user object.
    EXPECT_FALSE(cache.hasUser(QStringLiteral("held")));
    EXPECT_TRUE(held->hasAccess(QStringLiteral("dvr1")));
    EXPECT_TRUE(cache.hasUser(QStringLiteral("permanent")));

    app.log()->setFilter(nullptr);
    // A check of one login names it; a sweep writes one line for all.
    EXPECT_EQ(capture.messages(QStringLiteral("UserCache"), QStringLiteral("Core")),
        QStringList({QStringLiteral("User unused expired (unused user)"),
            QStringLiteral("2 users expired (1 unused, 1 at the maximum login time)")}));
}

TEST_F(UserCacheTest, TemporaryAccountsLiveThroughTheirOwnerAndShareItsGroup)
{
    cache.setAccountLimits(3, 5);
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("alice"), QUserAuthType::Both)));
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("bob"), QUserAuthType::Both)));
    QIfHolder<IfUserEx> alice = password(QStringLiteral("alice"), QStringLiteral("pw"));
    QIfHolder<IfUserEx> bob = password(QStringLiteral("bob"), QStringLiteral("pw"));
    ASSERT_TRUE(alice && bob);
    auto account = [&](IfUserEx *owner) {
        now += 1;
        const QUserLoginData data = QUserCache::loginData(owner);
        return cache.addOwnedAccount(owner, data) ? data : QUserLoginData();
    };
    const QUserLoginData first = account(alice.get());
    ASSERT_FALSE(first.dvrLogin.isEmpty());
    QIfHolder<IfUserEx> temp = password(first.dvrLogin, first.dvrPassword, true);
    ASSERT_TRUE(temp);
    // One group object for the owner and its accounts.
    EXPECT_EQ(temp->group(), alice->group());
    // The recorder sees the account's view of the group, as loginData gives it.
    const QUserLoginData recorder
        = cache.dvrAccountData(QStringLiteral("dvr1"), first.dvrLogin, first.dvrPassword);
    EXPECT_EQ(recorder.group.id, -1);
    ASSERT_EQ(recorder.group.devices.size(), 1);
    EXPECT_EQ(recorder.group.devices.at(0).device, QStringLiteral("pelk"));
    // A temporary account makes none of its own.
    EXPECT_TRUE(account(temp.get()).dvrLogin.isEmpty());

    // Blocked by login (everywhere, or at the address asked from): refused
    // while the block lasts.
    QUserCredentials at = passwordLogin(first.dvrLogin, first.dvrPassword, true);
    at.address = QStringLiteral("192.0.2.5");
    IfUserEx *out = nullptr;
    struct Block
    {
        const char *address;
        qint64 endMs;
        bool refused;
    };
    for (const Block &b :
        {Block {"", kCacheStart + 1000, true}, Block {"192.0.2.5", kCacheStart + 1000, true},
            Block {"192.0.2.6", kCacheStart + 1000, false}, Block {"", kCacheStart, false}}) {
        cache.setBlockedUsers(
            {QNetBlockedUser {QStringLiteral("alice"), QString::fromLatin1(b.address), b.endMs}});
        EXPECT_EQ(cache.checkPassword(at, &out), !b.refused) << b.address;
        QIfHolder<IfUserEx>::adopt(out);
        out = nullptr;
        EXPECT_EQ(cache.dvrAccountData(QStringLiteral("dvr1"), first.dvrLogin, first.dvrPassword)
                      .dvrLogin.isEmpty(),
            b.refused && !*b.address)
            << b.address;
    }
    cache.setBlockedUsers({});

    // Bounded per owner (the newest stay) and in all.
    QList<QUserLoginData> made;
    for (int i = 0; i < 3; ++i)
        made.append(account(alice.get()));
    EXPECT_FALSE(password(first.dvrLogin, first.dvrPassword));
    for (const QUserLoginData &each : qAsConst(made))
        EXPECT_TRUE(password(each.dvrLogin, each.dvrPassword)) << each.dvrLogin.toStdString();
    EXPECT_EQ(cache.accountCount(), 3);
    QList<QUserLoginData> bobs;
    for (int i = 0; i < 3; ++i)
        bobs.append(account(bob.get()));
    EXPECT_EQ(cache.accountCount(), 5);
    EXPECT_FALSE(password(made.at(0).dvrLogin, made.at(0).dvrPassword));

    // Removing the owner takes its accounts along; a replaced table keeps
    // the accounts of owners that stay.
    EXPECT_TRUE(cache.removeUser(QStringLiteral("alice")));
    for (const QUserLoginData &each : qAsConst(made))
        EXPECT_FALSE(cache.hasUser(each.dvrLogin));
    EXPECT_EQ(cache.accountCount(), 3);
    cache.replaceStored({group(1)}, {user(QStringLiteral("bob"), QUserAuthType::Both)});
    EXPECT_TRUE(password(bobs.at(2).dvrLogin, bobs.at(2).dvrPassword));
    cache.replaceStored({group(1)}, {});
    EXPECT_FALSE(cache.hasUser(bobs.at(2).dvrLogin));
    EXPECT_EQ(cache.accountCount(), 0);
    // The owner's object, still held, keeps working.
    EXPECT_TRUE(bob->hasAccess(QStringLiteral("dvr1")));
}

// A stored user's bare MD5 digest (an older database) logs in; its first
// success notes the upgrade, which the sink is told of; the salted form handed
// back replaces the digest, and logs in from then on. A temporary account
// keeps its MD5 form: the recorders compare it.
TEST_F(UserCacheTest, AStoredDigestIsUpgradedToTheSaltedFormAfterTheFirstSuccessfulLogin)
{
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("olga"), QUserAuthType::Password, "old-pass")));
    // Without a sink nothing is noted.
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_TRUE(cache.takePasswordUpgrades().isEmpty());
    std::atomic<int> told {0};
    cache.setPasswordUpgradeSink([&] { ++told; });
    EXPECT_FALSE(password(QStringLiteral("olga"), QStringLiteral("wrong")));
    EXPECT_EQ(told.load(), 0);
    EXPECT_TRUE(cache.takePasswordUpgrades().isEmpty());

    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_EQ(told.load(), 1); // one upgrade per login while it is due
    const QList<QUserCache::PasswordUpgrade> upgrades = cache.takePasswordUpgrades();
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_EQ(upgrades.at(0).login, QStringLiteral("olga"));
    EXPECT_EQ(upgrades.at(0).digest, md5("old-pass"));
    const QString salted = QPasswordHash::fromDigest(upgrades.at(0).digest);
    EXPECT_FALSE(cache.applyPasswordUpgrade("olga", md5("other"), salted));
    EXPECT_FALSE(cache.applyPasswordUpgrade("olga", md5("old-pass"), md5("x")));
    ASSERT_TRUE(cache.applyPasswordUpgrade("olga", md5("old-pass"), salted));
    EXPECT_FALSE(cache.applyPasswordUpgrade("olga", md5("old-pass"), salted));
    // Once salted: the password passes, others do not, no further upgrade.
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_FALSE(password(QStringLiteral("olga"), QStringLiteral("wrong")));
    EXPECT_FALSE(password(QStringLiteral("olga"), QStringLiteral("old-pass"), true));
    EXPECT_EQ(told.load(), 1);

    // A new stored form drops the remembered password.
    QUserInfo changed = user(QStringLiteral("olga"), QUserAuthType::Password);
    changed.passwordMd5 = QPasswordHash::fromDigest(md5("new-pass"));
    ASSERT_TRUE(cache.setUser(changed));
    EXPECT_FALSE(password(QStringLiteral("olga"), QStringLiteral("old-pass")));
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("new-pass")));
    // A reload of the same form keeps it; a form that cannot be read never
    // passes.
    ASSERT_TRUE(cache.replaceStored({group(1)}, {changed}).isEmpty());
    EXPECT_TRUE(password(QStringLiteral("olga"), QStringLiteral("new-pass")));
    changed.passwordMd5 = QStringLiteral("pbkdf2-sha256$1$AAAA$AAAA");
    ASSERT_TRUE(cache.setUser(changed));
    EXPECT_FALSE(password(QStringLiteral("olga"), QStringLiteral("new-pass")));

    // A temporary account: MD5, never upgraded.
    ASSERT_TRUE(cache.setUser(user(QStringLiteral("alice"), QUserAuthType::Both)));
    const QUserLoginData data
        = QUserCache::loginData(password(QStringLiteral("alice"), QStringLiteral("pw")).get());
    cache.takePasswordUpgrades();
    told = 0;
    ASSERT_TRUE(cache.addTemporaryAccount(data.user, data.group));
    EXPECT_TRUE(password(data.dvrLogin, data.dvrPassword));
    EXPECT_EQ(told.load(), 0);
    EXPECT_EQ(cache.dvrAccountData(QStringLiteral("dvr1"), data.dvrLogin, data.dvrPassword)
                  .user.passwordMd5,
        QUserCache::passwordMd5(data.dvrPassword));
    cache.setPasswordUpgradeSink({});
}
