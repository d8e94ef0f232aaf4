/*
 * Runs the user manager as a plug-in inside a real application and checks it through its interface
 * and, where the interface does not reach, through its cache. The fixture feeds it a clock that
 * moves when a test says so, and captures the log, so lock times and log lines can be compared
 * exactly. A test calls start() first, since the application, plug-in and interface pointers are
 * empty until then, and adds devices or users afterwards. The cases cover rights, the built-in
 * administrator, device names, the login throttle, the local configuration password and domain
 * logins.
 */
#include "server/users/usermanager.h"

#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/protectedvalue.h"
#include "media/mediaappmodule.h"
#include "server/base/scrambledtext.h"
#include "server/users/localconfpassword.h"
#include "server/users/userdevicelist.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The value the test clock starts from. It stands still unless a test adds to it, so a lock of 60
// seconds reads back as exactly 60000.
constexpr qint64 kManagerStart = 1700000000000;

// Holds one application per test. A test passes command-line options to start() when it needs
// other settings than the defaults.
class UserManagerTest : public ::testing::Test
{
protected:
    void start(const QStringList &options = {})
    {
        // The rights file has to lie beside the application before initApplication runs, because
        // the plug-in reads it while starting.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLMARC_ACCESS_RIGHTS_FILE),
            fixture.applicationPath() + QStringLiteral("/access_rights.xml")));
        app = fixture.make(options);
        app->log()->setFilter(&capture);
        // The plug-in reads its time through this lambda, which refers to the fixture's own
        // member; the fixture must therefore outlive the plug-in.
        plugin = new QUserManager(QStringLiteral("tolmarc"), [this] { return now.load(); });
        ASSERT_TRUE(app->pluginManagerObject().addPlugin(plugin));
        app->initApplication();
        void *face = nullptr;
        // queryPlugin answers through a void pointer, so the cast back is right only if an
        // IfUserManager pointer went in. The comparison below checks that against the compiler's
        // own conversion from the plug-in class.
        ASSERT_TRUE(app->pluginManager()->queryPlugin(
            QStringLiteral("UserManager"), IfUserManager::kId, &face));
        manager = static_cast<IfUserManager *>(face);
        ASSERT_EQ(manager, static_cast<IfUserManager *>(plugin));
    }
    // The filter and the clock are members declared after app and would be destroyed before it.
    // Ending the application and detaching the filter here keeps it from reaching either once they
    // are gone. The test for null covers a start() that failed early.
    void TearDown() override
    {
        if (app) {
            app->exitApplication();
            app->log()->setFilter(nullptr);
            app.reset();
        }
    }
    // Relies on device() making an entry for an id it has not seen before, then marks that entry
    // active.
    void addDevice(const QString &id)
    {
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(app->deviceManager()->device(id, info.slot()));
        info->setActive(true);
    }
    // The group goes in first because setUser refuses a user whose group id is unknown. A second
    // call replaces group 1, and the cache then rebuilds its members' user objects at their next
    // login.
    void addUser(const QString &login, const QString &password)
    {
        QUserGroupInfo group;
        group.id = 1;
        group.name = QStringLiteral("Operators");
        plugin->cache().setGroup(group);
        QUserInfo user;
        user.login = login;
        user.passwordMd5 = QUserCache::passwordMd5(password);
        user.groupId = 1;
        ASSERT_TRUE(plugin->cache().setUser(user));
    }
    // Returns just the verdict. The user object handed out carries a reference for the caller;
    // adopt takes it over and the temporary holder releases it at the end of the statement. After
    // a refusal out is still null.
    bool authorise(const QString &login, const QString &password, const QString &address,
        qint32 kind = QUserCredentials::Password)
    {
        QUserCredentials credentials;
        credentials.kind = kind;
        credentials.login = login;
        credentials.password = password;
        credentials.address = address;
        IfUserEx *out = nullptr;
        const bool ok = manager->authorise(credentials, &out);
        QIfHolder<IfUserEx>::adopt(out);
        return ok;
    }

    tolmarc::test::AppFixture fixture {{qMediaAppModule()}};
    std::unique_ptr<QApp> app;
    QTestLogCapture capture;
    // Atomic because the plug-in may ask for the time from another thread than the test's.
    std::atomic<qint64> now {kManagerStart};
    QUserManager *plugin = nullptr; // owned by the plug-in manager
    IfUserManager *manager = nullptr;
};

} // namespace

TEST_F(UserManagerTest, StartReadsTheShippedRightsAndOthersAddTheirOwn)
{
    start();
    // A copy taken before the additions, so its size serves below as the starting count: DvrEvents
    // is replaced and custom is new, which makes one more and not two.
    const QHash<QString, QString> rights = plugin->cache().rights();
    for (const char *name : {"video", "video.arch", "audio", "audio.arch", "input", "output", "ptz",
             "pos", "door", "report", "persons", "DvrEvents", "DvrConfirmAlarm"})
        EXPECT_TRUE(rights.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(rights.value(QStringLiteral("DvrEvents")), QStringLiteral("Browse DVR events"));
    manager->addRight(QStringLiteral("DvrEvents"), QStringLiteral("Ereignisse"));
    manager->addRight(QStringLiteral("custom"), QStringLiteral("Custom"));
    EXPECT_EQ(
        plugin->cache().rights().value(QStringLiteral("DvrEvents")), QStringLiteral("Ereignisse"));
    EXPECT_EQ(plugin->cache().rights().size(), rights.size() + 1);

    // A missing or malformed file adds nothing and says nothing.
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("broken.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name is complete but its elements are left open. The right must not be added, so a file
    // that breaks off midway counts for nothing, including the part that was read before the
    // break.
    broken.write("<rights><right><name>x</name>");
    broken.close();
    EXPECT_FALSE(plugin->readRights(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(plugin->readRights(broken.fileName()));
    EXPECT_FALSE(plugin->cache().rights().contains(QStringLiteral("x")));
}

TEST_F(UserManagerTest, TheAdministratorOwnsTheDevicesKnownWhenItIsMade)
{
    start();
    addDevice(QStringLiteral("dvr1"));
    addDevice(QStringLiteral("tolmarc"));
    QIfHolder<IfUserEx> admin;
    manager->administrator(admin.slot());
    ASSERT_TRUE(admin);
    // Added after the administrator object was made, so the object must not know it: its device
    // list is fixed at that moment.
    addDevice(QStringLiteral("dvr2"));

    EXPECT_EQ(admin->login(), QStringLiteral("Administrator"));
    EXPECT_EQ(admin->group()->name(), QStringLiteral("Administrators"));
    EXPECT_EQ(QUserEx::from(admin.get())->userInfo().authType, QUserAuthType::Both);
    for (const char *device : {"dvr1", "tolmarc"}) {
        EXPECT_TRUE(admin->hasAccess(QString::fromLatin1(device))) << device;
        EXPECT_TRUE(admin->isAdmin(QString::fromLatin1(device))) << device;
        // The right's name is one that no rights file here defines, which shows that the
        // administrator's answer does not depend on the list of rights.
        EXPECT_TRUE(admin->hasRight(QString::fromLatin1(device), QStringLiteral("any"), 99));
    }
    EXPECT_FALSE(admin->hasAccess(QStringLiteral("dvr2")));
    EXPECT_FALSE(admin->isAdmin(QStringLiteral("dvr2")));
    // Nothing entered the cache.
    EXPECT_FALSE(manager->hasUser(QStringLiteral("Administrator")));
}

TEST_F(UserManagerTest, TheDeviceListAnswersKnownDevicesOnly)
{
    start();
    addDevice(QStringLiteral("dvr1"));
    {
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(app->deviceManager()->device(QStringLiteral("dvr1"), info.slot()));
        info->setName(QStringLiteral("Gate camera"));
    }
    QDeviceManagerListHelper list(app->deviceManager());
    const QHash<QString, QString> names = list.deviceNames();
    EXPECT_EQ(names.value(QStringLiteral("dvr1")), QStringLiteral("Gate camera"));
    EXPECT_EQ(names.size(), 1);
    EXPECT_TRUE(list.deviceSchema(QStringLiteral("dvr1")).contains(QStringLiteral("Gate camera")));
    // An unknown name answers nothing and stays unknown.
    EXPECT_EQ(list.deviceSchema(QStringLiteral("nosuch")), QString());
    // Asking for a schema must not go through a call that makes the device, as addDevice does on
    // purpose; otherwise each mistyped name would add an entry.
    EXPECT_FALSE(app->deviceManager()->isDeviceActive(QStringLiteral("nosuch")));
    EXPECT_EQ(list.deviceNames().size(), 1);
}

TEST_F(UserManagerTest, OneThrottleServesEveryEntryWithATableEach)
{
    // Two failures lock a login for 60 seconds. The steps below count on these numbers.
    start({QStringLiteral("-users.loginFailureLimit"), QStringLiteral("2"),
        QStringLiteral("-users.loginLockoutSec"), QStringLiteral("60")});
    addUser(QStringLiteral("alice"), QStringLiteral("right"));
    addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    const QString attacker = QStringLiteral("198.51.100.9");
    const QString other = QStringLiteral("198.51.100.10");

    // Refused domain logins guess no password and are not counted.
    EXPECT_FALSE(authorise(QStringLiteral("alice"), QString(), attacker, QUserCredentials::Domain));
    EXPECT_FALSE(authorise(QStringLiteral("alice"), QStringLiteral("guess1"), attacker));
    // One counted failure against a limit of two: no lock yet. Had the domain refusal above been
    // counted, this would already be the second.
    EXPECT_EQ(manager->loginLockedMs(QLoginEntry::Command, attacker, QStringLiteral("alice")), 0);
    // A success of another name in between clears nothing.
    EXPECT_TRUE(authorise(QStringLiteral("bob"), QStringLiteral("bob-pw"), attacker));
    // The second counted failure for alice from this address reaches the limit and starts the
    // lock.
    EXPECT_FALSE(authorise(QStringLiteral("alice"), QStringLiteral("guess2"), attacker));
    // Locked: even the right password is refused; bob and the other address pass.
    EXPECT_FALSE(authorise(QStringLiteral("alice"), QStringLiteral("right"), attacker));
    // The clock has not moved since the lock began, so the full 60 x 1000 milliseconds remain.
    EXPECT_EQ(
        manager->loginLockedMs(QLoginEntry::Command, attacker, QStringLiteral("alice")), 60000);
    EXPECT_TRUE(authorise(QStringLiteral("bob"), QStringLiteral("bob-pw"), attacker));
    // The lock belongs to the pair of address and login: the same login passes from the second
    // address.
    EXPECT_TRUE(authorise(QStringLiteral("alice"), QStringLiteral("right"), other));
    // Another entry keeps its own table.
    EXPECT_EQ(manager->loginLockedMs(QLoginEntry::Http, attacker, QStringLiteral("alice")), 0);
    // Entries without credentials (message proxy, event server) report
    // through the same service.
    manager->loginResult(QLoginEntry::Proxy, other, QStringLiteral("alice"), false);
    manager->loginResult(QLoginEntry::Proxy, other, QStringLiteral("alice"), false);
    // Two reported failures lock here too, with the same limit but in the proxy's own table; the
    // earlier success from this address was on the command entry.
    EXPECT_GT(manager->loginLockedMs(QLoginEntry::Proxy, other, QStringLiteral("alice")), 0);

    // Moves the clock exactly to the end of the lock, which pins the boundary: at 60000
    // milliseconds the login is free again.
    now += 60000;
    EXPECT_TRUE(authorise(QStringLiteral("alice"), QStringLiteral("right"), attacker));

    // These are plain substring searches over the whole captured log. A new log line with the
    // letters "right" in it, even inside "rights", would fail the test.
    bool passwordLogged = false;
    bool refusalLogged = false;
    for (const QString &entry : capture.entries()) {
        passwordLogged = passwordLogged || entry.contains(QStringLiteral("guess"))
            || entry.contains(QStringLiteral("right"));
        refusalLogged = refusalLogged
            || entry.startsWith(QStringLiteral(
                "UserManager: Login `alice` from 198.51.100.9 refused on the command port"));
    }
    EXPECT_FALSE(passwordLogged);
    EXPECT_TRUE(refusalLogged);
    // login() checks without the throttle; the caller asks loginLockedMs.
    QIfHolder<IfUserEx> user;
    EXPECT_TRUE(manager->login(QStringLiteral("alice"), QStringLiteral("right"), user.slot()));
    // The description is built as the login in backquotes, a space and the user's own description.
    // Alice has none, so the space is left at the end.
    EXPECT_EQ(manager->loginData(user.get()).user.description, QStringLiteral("`alice` "));
}

TEST_F(UserManagerTest, LocalConfigurationPasswordReadsEveryFormAndIsStoredProtected)
{
    start();
    EXPECT_EQ(manager->localConfigurationPassword(), QString());

    // The umlaut and the space make the test fail if a step on the way narrows the text to Latin-1
    // or trims it.
    const QString password = QString::fromUtf8("Lokal-Pässwort 1");
    ASSERT_TRUE(plugin->cache().storeLocalConfigurationPassword(password).ok());
    const QString file = fixture.settingsPath() + QStringLiteral("/TM/NetworkServer.ini");
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray content = stored.readAll();
    EXPECT_TRUE(content.contains("tpv1:"));
    EXPECT_FALSE(content.contains(password.toUtf8()));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(manager->localConfigurationPassword(), password);

    QString read;
    EXPECT_EQ(manager->localConfigurationPasswordState(&read), QLocalPasswordState::Set);
    EXPECT_EQ(read, password);
    // Kept aside because the cases below write over the same key; the key file test needs the
    // genuine protected value again.
    const QByteArray protectedValue
        = QSettings(file, QSettings::IniFormat).value(QStringLiteral("parameter1")).toByteArray();

    // One stored form with the text and the state that reading it must give.
    struct Case
    {
        const char *name;
        QByteArray value;
        QString expected;
        QLocalPasswordState state;
    };
    const Case cases[] = {
        {"scrambled", scrambleText(password), password, QLocalPasswordState::Set},
        {"plain", password.toUtf8(), password, QLocalPasswordState::Set},
        {"protected but damaged", QByteArray("tpv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
            QString(), QLocalPasswordState::Unreadable},
        {"nothing", QByteArray(), QString(), QLocalPasswordState::None},
    };
    for (const Case &c : cases) {
        {
            // The inner scope matters: QSettings writes its changes to the file when it is
            // destroyed, and the manager reads the file right after.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("parameter1"), c.value);
        }
        EXPECT_EQ(manager->localConfigurationPassword(), c.expected) << c.name;
        // read still holds the password from the case before when the damaged value comes up, so
        // expecting an empty text also proves that the call overwrites its output on failure.
        EXPECT_EQ(manager->localConfigurationPasswordState(&read), c.state) << c.name;
        EXPECT_EQ(read, c.expected) << c.name;
    }

    // The key file lost, or replaced by another: the stored value no longer
    // opens, and the log says how to reset it.
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("parameter1"), protectedValue);
    }
    // Shows that the restored value opens while the key file is there, so the failure after its
    // removal can come from the key alone.
    EXPECT_EQ(manager->localConfigurationPasswordState(&read), QLocalPasswordState::Set);
    // The next start, without the key file.
    const QString keyFile = QProtectedValues::keyFilePath(fixture.settingsPath());
    ASSERT_TRUE(QFile::remove(keyFile));
    // A fresh object stands for the next start: it has read nothing yet, so it cannot open the
    // value with a key kept in memory.
    QLocalConfigurationPassword restarted(fixture.settingsPath(), app->log());
    EXPECT_EQ(restarted.read(&read), QLocalPasswordState::Unreadable);
    EXPECT_EQ(read, QString());
    // One and the same entry has to name the effect, the key file and the setting; three entries
    // with one part each would not do.
    bool resetLogged = false;
    for (const QString &entry : capture.entries())
        resetLogged = resetLogged
            || (entry.contains(QStringLiteral("every local login is refused"))
                && entry.contains(keyFile) && entry.contains(QStringLiteral("parameter1")));
    EXPECT_TRUE(resetLogged);
    for (const QString &entry : capture.entries())
        EXPECT_FALSE(entry.contains(password)) << entry.toStdString();
}

TEST_F(UserManagerTest, DomainLoginsMapPrincipalsOfTheConfiguredDefaultRealm)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("krb5.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[libdefaults]\n  default_realm = HOME.TEST\n");
    config.close();
    // KRB5_CONFIG names the Kerberos configuration file, so the realm comes from this test's file
    // and not from the machine. It is set before start() so that the manager finds it there.
    qputenv("KRB5_CONFIG", config.fileName().toLocal8Bit());
    EXPECT_EQ(QUserManager::kerberosDefaultRealm(), QStringLiteral("HOME.TEST"));

    start();
    // Needed for group 1. The password user mia it also adds is replaced a few lines down, because
    // the cache keeps one entry per login.
    addUser(QStringLiteral("mia"), QStringLiteral("pw"));
    QUserInfo domainUser;
    domainUser.login = QStringLiteral("mia");
    domainUser.groupId = 1;
    domainUser.authType = QUserAuthType::Domain;
    domainUser.sid = QStringLiteral("S-1-5-21-9");
    ASSERT_TRUE(plugin->cache().setUser(domainUser));
    // The SID sent matches the stored one, so the mapping of the principal to a login alone
    // decides the result.
    auto domainLogin = [&](const char *principal) {
        QUserCredentials credentials;
        credentials.kind = QUserCredentials::Domain;
        credentials.login = QString::fromLatin1(principal);
        credentials.sid = QStringLiteral("S-1-5-21-9");
        IfUserEx *out = nullptr;
        const bool ok = manager->authorise(credentials, &out);
        QIfHolder<IfUserEx>::adopt(out);
        return ok;
    };
    // The realm equals the default one, so the principal is cut to "mia" and finds the stored
    // domain user.
    EXPECT_TRUE(domainLogin("mia@HOME.TEST"));
    // A foreign realm keeps the whole principal as the key. No such entry exists, and without
    // group SIDs none is made, so the login is refused.
    EXPECT_FALSE(domainLogin("mia@ELSEWHERE.TEST"));
    // The environment belongs to the whole process; left set, it would point later tests at a file
    // that is deleted with this directory.
    qunsetenv("KRB5_CONFIG");
}
