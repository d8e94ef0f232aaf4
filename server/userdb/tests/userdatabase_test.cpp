// The user database on an SQLite file and on the test program's PostgreSQL
// server: the user commands with their results and rights, the stored
// records checked by an independent decoder, the load into the user cache
// when the connection comes up, and the backup with its stop.

#include "server/userdb/userblob.h"
#include "server/userdb/userdatabase.h"

#include "server/accounts/wmicreader.h"
#include "server/database/databasebackend.h"
#include "server/database/databasemanager.h"
#include "server/users/localconfpassword.h"
#include "server/users/passwordhash.h"
#include "server/users/usercache.h"
#include "server/users/userdevicelist.h"
#include "server/users/userex.h"
#include "server/users/usergroup.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/user_messages/usermessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <atomic>
#include <functional>

using namespace tolmarc::test;

namespace {

// Paths that send() addresses. Both end in the owner name "tolmarc", which the fixture also gives
// to the QDatabaseManager and the QUserDatabase; with another owner name there, these paths would
// have to change too.
const QString kDatabase = QStringLiteral("object.database..tolmarc");
const QString kUsers = QStringLiteral("object.users.manager..tolmarc");

// A group with every kind of field filled, so a lost or swapped field shows in a comparison. The
// domain holds a backslash and ends in a space, and both must survive storing. `admin` sets the
// right on the device "tolmarc", which decides in the rights test whether a member gets status 1
// or 4.
QUserGroupInfo makeGroup(qint64 id, const QString &name, bool admin = true)
{
    QUserGroupInfo group;
    group.id = id;
    group.name = name;
    group.description = name + QStringLiteral(" desc");
    group.domain = QStringLiteral("Corp\\Dom ");
    group.domainAuth = true;
    group.domainGroupSid = QStringLiteral("S-1-22-2-150000");
    group.domainGroupMatchPriority = 3;
    group.defaultRights = QStringList {QStringLiteral("ptz")};
    QUserGroupDevice device;
    device.device = QStringLiteral("tolmarc");
    device.admin = admin;
    device.types = {{QStringLiteral("video"), {true, false}}};
    group.devices = {device};
    return group;
}

// The counterpart of makeGroup() for users. An empty password gives an empty digest instead of the
// MD5 of an empty text: that is the form in which QUserGetUser answers a user, and in QUserSetUser
// it means that the stored password stays. The umlaut and the sharp s check that text outside
// ASCII survives the blob and the column.
QUserInfo makeUser(const QString &login, qint64 groupId, const QString &password)
{
    QUserInfo user;
    user.login = login;
    user.passwordMd5 = password.isEmpty() ? QString() : QUserCache::passwordMd5(password);
    user.description = QStringLiteral("Grüße ") + login;
    user.groupId = groupId;
    user.ipList = {16777343};
    user.timeAccess = {true, false, true};
    user.data = {{QStringLiteral("k"), QStringLiteral("v")}};
    user.authType = QUserAuthType::Both;
    user.domain = QStringLiteral("CORP");
    user.sid = QStringLiteral("S-1-22-1-1001");
    return user;
}

// Two fixed devices, of which "dvr1" alone has a schema. The names come from a QHash, which has no
// order, so the sorted ids expected from QUserGetDeviceList have to be sorted by the command
// itself.
class FixedDevices : public QUserDeviceListHelper
{
public:
    QHash<QString, QString> deviceNames() override
    {
        return {{QStringLiteral("tolmarc"), QStringLiteral("Server")},
            {QStringLiteral("dvr1"), QStringLiteral("Recorder 1")}};
    }
    QString deviceSchema(const QString &device) override
    {
        return device == QLatin1String("dvr1") ? QStringLiteral("<device/>") : QString();
    }
};

// Runs the independent decoder over the column texts.
QJsonArray pythonDecode(const QString &kind, const QList<QByteArray> &columns)
{
    // A program that fails ends in an empty array here, since text that is no JSON gives a null
    // document. The callers check the size before they read the first record.
    QProcess process;
    process.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_USERBLOB_PEER), QStringLiteral("decode"), kind});
    for (const QByteArray &column : columns)
        process.write(column + '\n');
    // End of file on the program's standard input tells it that no further column follows; without
    // it a program reading to the end would wait until the time limit.
    process.closeWriteChannel();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

QByteArray pythonEncode(const QString &kind, const QJsonObject &record)
{
    // The record goes out as a JSON array of one element, and the line end after the answer is
    // trimmed so that the bytes can be compared directly with those of QUserBlob::encode().
    QProcess process;
    process.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_USERBLOB_PEER), QStringLiteral("encode"), kind});
    process.write(QJsonDocument(QJsonArray {record}).toJson());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.readAllStandardOutput().trimmed();
}

// Runs the plug-in in a whole application. Commands go in by send(), tables are looked at by
// query(), and logins are tried on the cache by passwordLogin(), so each test can compare the
// three views of the same record. The cache, the clock and m_info belong to the fixture and not to
// the application, so they live on when the database is taken away or the application is replaced.
class UserDatabaseTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // The 7200 is the lifetime of a recorder account in seconds. The credentials test counts
        // on it when it moves the clock, which runs in milliseconds, by 7200000 less the margin.
        m_app = m_fixture.make(
            {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam())),
                QStringLiteral("-user.expirationTime2"), QStringLiteral("7200")});
        m_app->log()->setFilter(&m_log);
        // The user manager's init registers them in the server.
        registerUserMessages(m_app->ioManager());
        m_password = std::make_unique<QLocalConfigurationPassword>(m_fixture.settingsPath());
        cache.setPasswordStore(m_password.get());
        // The one right the cache knows, so QUserGetDefaultRights has exactly one entry with its
        // description to answer. It is also the default right makeGroup() gives its groups.
        cache.addRight(QStringLiteral("ptz"), QStringLiteral("Camera control"));
        // Held as a plain pointer: addPlugin() below hands the manager to the application's
        // plug-in manager, and deleting it here as well would free it twice.
        manager = new QDatabaseManager(QStringLiteral("tolmarc"), true);
        // A stand-in for getent that answers the entries of its folder once
        // the file "hold" is gone.
        writeFile("getent",
            "#!/bin/sh\ncd '" + m_getent.path()
                + "'\nwhile [ -e hold ]; do sleep 0.05; done\n"
                  "if [ \"$1\" = -s ]; then cat local; else cat entries; fi\n");
        // A file written by QFile has no execute permission, and without it the script could not
        // be started. The owner's write permission goes too, so the script is written once; what
        // it answers is changed through the files "local" and "entries".
        QFile::setPermissions(m_getent.filePath("getent"), QFile::ReadOwner | QFile::ExeOwner);
        writeFile("local", "root:x:0:\n");
        writeFile("entries", "root:x:0:\n");
        // The plug-in shares the cache and the clock with the test: moving `now` ages its recorder
        // accounts and those of the cache by the same amount.
        plugin = new QUserDatabase(
            m_app.get(), QStringLiteral("tolmarc"), &cache, &m_devices,
            [this] { return now.load(); },
            std::make_unique<QWmicReader>(m_getent.filePath("getent"), 60000, "TOLMARC.TEST"));
        // The plug-in is attached before the manager joins the application, so it is in place when
        // initApplication() runs and when the first database is set by reconnect().
        manager->addDatabasePlugin(plugin.get());
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(manager));
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // PostgreSQL needs a database made on the server beforehand. For SQLite a file name is
        // enough, since opening a file that does not exist creates it.
        if (GetParam() == Backend::PostgreSql) {
            QString error;
            ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &m_info, &error))
                << error.toStdString();
        } else {
            m_info.name = m_fixture.settingsPath() + QStringLiteral("/tolmarcDatabase");
        }
        // The first call finds no database to stop and brings it up for the first time. From here
        // on the tables exist and the cache has been filled from them.
        reconnect();
    }
    // The schema test calls this by hand in the middle of its body and the framework calls it once
    // more at the end, so it has to work for the first application as well as for the second. It
    // leaves the database, m_info and the content of the cache alone.
    void TearDown() override
    {
        m_app->connectionManagerObject()->disconnect();
        m_app->exitApplication();
        m_app->log()->setFilter(nullptr);
        plugin = nullptr;
        // The cache is a member declared before m_password and is therefore destroyed after it.
        // Clearing the pointer here keeps the cache from holding the address of a password store
        // that is gone.
        cache.setPasswordStore(nullptr);
        m_app.reset();
    }
    // The database goes down and comes up again: stop, then start.
    void reconnect()
    {
        // Setting the same m_info again is what restarts the database. The error text of the
        // answer is printed, because a failed connection would otherwise show merely as missing
        // rows later.
        auto set
            = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = m_info; });
        ASSERT_TRUE(set->responseRecord().result)
            << set->responseRecord().errorString.toStdString();
    }
    // A request left at its defaults names no database, which takes the present one down without
    // bringing up another. m_info keeps the old one, so reconnect() can return to it.
    void disconnectDatabase()
    {
        EXPECT_EQ(send<QDbSetDatabase>(kDatabase, [](QSetDatabaseRequest &) {})->status(), 1);
    }

    // Writes into the folder the getent script reads from. Truncating makes a second call replace
    // the content, as the account test does with "entries".
    void writeFile(const QString &name, const QString &content)
    {
        QFile file(m_getent.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.toUtf8());
    }

    // Sends one command and gives back its holder with the answer. Without `fill` the request goes
    // out with its default values; without `user` the command carries no user context, which the
    // user commands accept but QUserGetDvrCredentials answers with 5. With `wait` false the time
    // limit is 0, and the caller has to look at isFinished() before it reads the answer.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path,
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr,
        bool wait = true)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user, wait ? 60000 : 0);
    }
    int setGroup(const QUserGroupInfo &group)
    {
        return send<QUserSetGroup>(kUsers, [&](QUserSetGroupReq &r) { r.group = group; })->status();
    }
    int setUser(const QUserInfo &user)
    {
        return send<QUserSetUser>(kUsers, [&](QUserSetUserReq &r) { r.user = user; })->status();
    }
    // SQL on the database thread over the manager's connection.
    QStringList query(const QString &statement, const QVariantList &values = {})
    {
        // Qt allows a database connection to be used only in the thread that created it, so the
        // statement goes to the manager's scheduler and the test waits for the rows. Each row
        // comes back as one string with its columns joined by a bar.
        return runOn(manager->taskScheduler(),
            [&] { return rows(*manager->database(), statement, values); });
    }
    bool run(const QString &statement, const QVariantList &values = {})
    {
        return runOn(manager->taskScheduler(),
            [&] { return exec(*manager->database(), statement, values); });
    }
    // For statements that select a single column, since a joined row would not be a valid blob.
    // The encoded blobs are plain ASCII text, so Latin-1 carries them unchanged.
    QList<QByteArray> column(const QString &statement)
    {
        QList<QByteArray> result;
        for (const QString &row : query(statement))
            result.append(row.toLatin1());
        return result;
    }
    // Logs in directly at the cache, without a command and without SQL. That is why it also
    // answers while the database is away, and why it shows whether a change in the table has
    // reached the cache.
    bool passwordLogin(const QString &login, const QString &password)
    {
        QUserCredentials credentials;
        credentials.kind = QUserCredentials::Password;
        credentials.login = login;
        credentials.password = password;
        IfUserEx *out = nullptr;
        const bool ok = cache.checkPassword(credentials, &out);
        // checkPassword() hands out a reference that the caller has to give back. The temporary
        // holder takes it over and releases it at the end of the statement; `out` starts as null,
        // so a refused login leaves nothing to release.
        QIfHolder<IfUserEx>::adopt(out);
        return ok;
    }
    QStringList logged(const QString &text) { return m_log.entries().filter(text); }

    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QTestLogCapture m_log;
    QTemporaryDir m_getent;
    // Milliseconds. Atomic because the test thread moves the clock while the threads of the
    // application read it through the lambdas.
    std::atomic<qint64> now {1000000};
    QUserCache cache {[this] { return now.load(); }};
    FixedDevices m_devices;
    std::unique_ptr<QLocalConfigurationPassword> m_password;
    QDatabaseManager *manager = nullptr; // owned by the plug-in manager
    QIfHolder<QUserDatabase> plugin;
    // Filled once in SetUp() and reused by each reconnect(), so a test finds the rows it wrote
    // before the interruption.
    QDatabaseInfo m_info;
};

TEST_P(UserDatabaseTest, CommandsStoreTheRecordsAndKeepTheCacheInStep)
{
    // An empty table gives an empty cache; the load adds no group of its own.
    EXPECT_EQ(cache.groupIds(), QList<qint64>());
    struct Refused
    {
        const char *what;
        QUserGroupInfo group;
    };
    // A group needs a positive id and a name. Each entry breaks one of these rules and keeps the
    // other, so a failure points at the rule that was lost.
    for (const Refused &r : {Refused {"id 0", makeGroup(0, "zero")},
             Refused {"id -1", makeGroup(-1, "minus")}, Refused {"empty name", makeGroup(5, "")}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(setGroup(r.group), 5);
    }
    EXPECT_EQ(setUser(makeUser("", 1, "pw")), 5);
    // The refused commands must not have reached the tables either: a status of 5 with a row left
    // behind would bring the record into the cache at the next load.
    EXPECT_EQ(query("SELECT id FROM netUsersGroups"), QStringList());
    EXPECT_EQ(query("SELECT login FROM netUsersList"), QStringList());

    const QUserGroupInfo operators = makeGroup(7, "Operators");
    EXPECT_EQ(setGroup(operators), 1);
    EXPECT_EQ(setGroup(makeGroup(8, "Viewers", false)), 1);
    QUserGroupInfo renamed = operators;
    renamed.name = "Operators 2";
    EXPECT_EQ(setGroup(renamed), 1); // the row exists: an update
    EXPECT_EQ(setUser(makeUser("anna", 7, "secret")), 1);
    EXPECT_EQ(setUser(makeUser("bob", 8, "pw")), 1);

    auto groups = send<QUserGetGroupList>(kUsers);
    ASSERT_EQ(groups->status(), 1);
    // The records become text and are sorted, because the command promises no order. The three
    // names go into one arg() call, which fills their places at once, so a percent sign in a name
    // could not be taken for a place marker. A true flag prints as 1.
    QStringList groupRows;
    for (const QUserGroupListItem &g : groups->responseRecord().groups)
        groupRows << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(g.id)
                         .arg(g.name, g.description, g.domain)
                         .arg(g.domainAuth);
    groupRows.sort();
    EXPECT_EQ(groupRows,
        (QStringList {
            "7|Operators 2|Operators desc|Corp\\Dom |1", "8|Viewers|Viewers desc|Corp\\Dom |1"}));
    auto group = send<QUserGetGroup>(kUsers, [](QUserGetGroupReq &r) { r.id = 7; });
    EXPECT_EQ(group->status(), 1);
    // Compares the whole record, devices and rights included, with the renamed group. The update
    // therefore has to replace the blob and not just the name column that the list shows.
    EXPECT_TRUE(qIoEqual(group->responseRecord().group, renamed));
    EXPECT_EQ(send<QUserGetGroup>(kUsers, [](QUserGetGroupReq &r) { r.id = 99; })->status(), 2);

    auto users = send<QUserGetUserList>(kUsers);
    ASSERT_EQ(users->status(), 1);
    QStringList userRows;
    for (const QUserListItem &u : users->responseRecord().users)
        userRows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(u.login, u.description)
                        .arg(u.authType)
                        .arg(u.domain)
                        .arg(u.groupId);
    userRows.sort();
    // The 2 in the third place is QUserAuthType::Both as a number.
    EXPECT_EQ(userRows, (QStringList {"anna|Grüße anna|2|CORP|7", "bob|Grüße bob|2|CORP|8"}));

    // The digest stays on the server; sending back what was read keeps it.
    auto anna = send<QUserGetUser>(kUsers, [](QUserGetUserReq &r) { r.login = "anna"; });
    ASSERT_EQ(anna->status(), 1);
    EXPECT_EQ(anna->responseRecord().user.passwordMd5, QString());
    // Built with an empty password, so the comparison covers every field and expects the digest to
    // be missing.
    QUserInfo expected = makeUser("anna", 7, "");
    EXPECT_TRUE(qIoEqual(anna->responseRecord().user, expected));
    QUserInfo edited = anna->responseRecord().user;
    edited.description = "edited";
    // The record goes back with the empty digest it was read with. Were that stored as it is, the
    // login with "secret" below would fail.
    EXPECT_EQ(setUser(edited), 1);
    EXPECT_TRUE(passwordLogin("anna", "secret"));
    // A digest that is not empty replaces the password, and the cache follows before the command
    // is answered: the old password is refused at once, without a reconnection.
    edited.passwordMd5 = QUserCache::passwordMd5("new");
    EXPECT_EQ(setUser(edited), 1);
    EXPECT_FALSE(passwordLogin("anna", "secret"));
    EXPECT_TRUE(passwordLogin("anna", "new"));
    EXPECT_EQ(
        send<QUserGetUser>(kUsers, [](QUserGetUserReq &r) { r.login = "nobody"; })->status(), 2);

    EXPECT_EQ(send<QUserDelUser>(kUsers, [](QUserDelUserReq &r) { r.login = "bob"; })->status(), 1);
    EXPECT_FALSE(cache.hasUser("bob"));
    EXPECT_EQ(query("SELECT login FROM netUsersList"), QStringList {"anna"});

    auto devices = send<QUserGetDeviceList>(kUsers);
    // The two lists belong together by position: "dvr1" goes with "Recorder 1" and "tolmarc" with
    // "Server".
    EXPECT_EQ(devices->responseRecord().ids, (QStringList {"dvr1", "tolmarc"}));
    EXPECT_EQ(devices->responseRecord().names, (QStringList {"Recorder 1", "Server"}));
    EXPECT_EQ(
        send<QUserGetDeviceSchema>(kUsers, [](QUserGetDeviceSchemaReq &r) { r.deviceId = "dvr1"; })
            ->responseRecord()
            .schema,
        "<device/>");
    auto rights = send<QUserGetDefaultRights>(kUsers);
    EXPECT_EQ(rights->responseRecord().defaultRights, QStringList {"ptz"});
    EXPECT_EQ(rights->responseRecord().descriptions, QStringList {"Camera control"});

    // The rescue password is stored protected; an empty one removes it.
    EXPECT_EQ(send<QUserSetRescuePassword>(
                  kUsers, [](QUserSetRescuePasswordReq &r) { r.password = "r3scue"; })
                  ->status(),
        1);
    EXPECT_EQ(m_password->read(), "r3scue");
    QFile file(m_password->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // read() above returns the clear text, so it has to be undone from the protected form; the raw
    // file must not contain it anywhere.
    EXPECT_FALSE(file.readAll().contains("r3scue"));
    file.close();
    EXPECT_EQ(
        send<QUserSetRescuePassword>(kUsers, [](QUserSetRescuePasswordReq &) {})->status(), 1);
    EXPECT_FALSE(QSettings(m_password->filePath(), QSettings::IniFormat).contains("parameter1"));
}

TEST_P(UserDatabaseTest, OnlyAdministratorsOfTheServerRunTheCommands)
{
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    ASSERT_EQ(setGroup(makeGroup(8, "Viewers", false)), 1);
    // These user objects are built by hand and do not come from a login. The rights are thus
    // judged by the group inside the object, here by its admin flag on "tolmarc".
    QIfHolder<QUserEx> admin(
        new QUserEx(makeUser("anna", 7, "pw"), new QUserGroup(makeGroup(7, "Operators"))));
    QIfHolder<QUserEx> viewer(
        new QUserEx(makeUser("bob", 8, "pw"), new QUserGroup(makeGroup(8, "Viewers", false))));
    for (IfUserEx *user :
        {static_cast<IfUserEx *>(admin.get()), static_cast<IfUserEx *>(viewer.get())}) {
        // 1 is success and 4 the refusal for want of rights. The same requests are sent for both
        // users, so nothing but the user can make the difference.
        const int expected = user == admin.get() ? 1 : 4;
        SCOPED_TRACE(user->login().toStdString());
        EXPECT_EQ(send<QUserGetUserList>(kUsers, nullptr, user)->status(), expected);
        EXPECT_EQ(send<QUserGetGroupList>(kUsers, nullptr, user)->status(), expected);
        // The administrator comes first and stores "eve"; the viewer then sends the same record
        // and is refused. The check after the loop sees that the first one took effect.
        EXPECT_EQ(send<QUserSetUser>(
                      kUsers, [](QUserSetUserReq &r) { r.user = makeUser("eve", 7, "x"); }, user)
                      ->status(),
            expected);
        // No group has the id 99, and deleting it still counts as success for the administrator.
        // The groups 7 and 8 stay as they are for the second round.
        EXPECT_EQ(send<QUserDelGroup>(
                      kUsers, [](QUserDelGroupReq &r) { r.id = 99; }, user)
                      ->status(),
            expected);
        EXPECT_EQ(send<QUserSetRescuePassword>(kUsers, nullptr, user)->status(), expected);
        // Every user may ask for a recorder account.
        EXPECT_EQ(send<QUserGetDvrCredentials>(kUsers, nullptr, user)->status(), 1);
    }
    EXPECT_TRUE(cache.hasUser("eve"));
}

TEST_P(UserDatabaseTest, StoredRecordsDecodeWithTheIndependentDecoder)
{
    const QUserGroupInfo group = makeGroup(7, "Operators");
    const QUserInfo user = makeUser("anna", 7, "secret");
    ASSERT_EQ(setGroup(group), 1);
    ASSERT_EQ(setUser(user), 1);
    // The version column tells the layout of the blob. The commands write layout 2, the one
    // QUserGetGroup and QUserGetUser rely on.
    EXPECT_EQ(query("SELECT version FROM netUsersList"), QStringList {"2"});

    const QJsonArray users = pythonDecode("UserInfo", column("SELECT data FROM netUsersList"));
    ASSERT_EQ(users.size(), 1);
    const QJsonObject u = users.at(0).toObject();
    EXPECT_EQ(u["login"].toString(), "anna");
    // The password in its salted form, never the bare digest.
    EXPECT_TRUE(QPasswordHash::matchesSalted("secret", u["passwordMd5"].toString()));
    EXPECT_EQ(u["description"].toString(), QStringLiteral("Grüße anna"));
    EXPECT_EQ(u["groupId"].toInt(), 7);
    EXPECT_EQ(u["timeAccess"].toArray(), (QJsonArray {true, false, true}));
    EXPECT_EQ(u["sid"].toString(), "S-1-22-1-1001");
    const QJsonArray groups
        = pythonDecode("UserGroupInfo", column("SELECT data FROM netUsersGroups"));
    ASSERT_EQ(groups.size(), 1);
    const QJsonObject g = groups.at(0).toObject();
    EXPECT_EQ(g["name"].toString(), "Operators");
    EXPECT_EQ(g["domainGroupSid"].toString(), "S-1-22-2-150000");
    // Follows the nesting to its deepest point: the first device, its first type "video", and the
    // two flags makeGroup() gave it. A shift by one byte anywhere before would spoil these values.
    EXPECT_EQ(g["devices"]
                  .toArray()
                  .at(0)
                  .toObject()["types"]
                  .toArray()
                  .at(0)
                  .toObject()["mask"]
                  .toArray(),
        (QJsonArray {true, false}));

    // The other way: a record encoded by the decoder's own encoder reads back.
    QJsonObject other = u;
    other["login"] = "carl";
    other["passwordMd5"] = QUserCache::passwordMd5("c");
    QUserInfo decoded;
    ASSERT_TRUE(QUserBlob::decode(pythonEncode("UserInfo", other), &decoded));
    EXPECT_EQ(decoded.login, "carl");
    EXPECT_EQ(decoded.data.size(), 1);
    // Both encoders have to give the same bytes, which is stricter than reading each other's
    // records: a differing order or length form would show here.
    EXPECT_EQ(QUserBlob::encode(decoded), pythonEncode("UserInfo", other));
}

// A password set through the commands is stored salted (each with a salt of
// its own); a row of an older database holds the bare MD5 digest, which still
// logs in and is replaced by the salted form at the first successful login.
TEST_P(UserDatabaseTest, PasswordsAreStoredSaltedAndOldDigestsAreUpgradedAtTheNextLogin)
{
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    ASSERT_EQ(setUser(makeUser("anna", 7, "secret")), 1);
    ASSERT_EQ(setUser(makeUser("bert", 7, "secret")), 1);
    // Reads the password from the table and not from the cache, as the two may differ until a
    // change has been written. A missing or unreadable row gives a text that equals no password
    // form, so the comparison fails with a readable value.
    const auto storedForm = [&](const QString &login) {
        const QStringList rows = query("SELECT data FROM netUsersList WHERE login = ?", {login});
        QUserInfo user;
        if (rows.size() != 1 || !QUserBlob::decode(rows.first().toLatin1(), &user))
            return QStringLiteral("(no row)");
        return user.passwordMd5;
    };
    const QString anna = storedForm("anna");
    EXPECT_TRUE(QPasswordHash::isSalted(anna)) << anna.toStdString();
    EXPECT_NE(anna, storedForm("bert")); // salted apart
    EXPECT_TRUE(passwordLogin("anna", "secret"));
    EXPECT_FALSE(passwordLogin("anna", "Secret"));
    EXPECT_EQ(send<QUserGetUser>(kUsers, [](QUserGetUserReq &r) { r.login = "anna"; })
                  ->responseRecord()
                  .user.passwordMd5,
        QString());

    // A new password comes as the MD5 digest: anything else is refused and
    // changes nothing.
    for (const QString &wrong : {QStringLiteral("secret"), QUserCache::passwordMd5("x").toUpper(),
             anna, QUserCache::passwordMd5("x") + "0"}) {
        QUserInfo user = makeUser("anna", 7, QString());
        user.passwordMd5 = wrong;
        EXPECT_EQ(setUser(user), 5) << wrong.toStdString();
    }
    EXPECT_EQ(storedForm("anna"), anna);
    EXPECT_FALSE(logged("not an MD5 digest").isEmpty());

    // A row as an older server wrote it, with the bare digest.
    QUserInfo old = makeUser("olga", 7, "old-pass");
    // Written by SQL, past the command, which would have salted the password or refused the
    // record. The cache does not know of the row until reconnect() loads it.
    ASSERT_TRUE(run("INSERT INTO netUsersList(login, description, version, groupId, data, "
                    "authType, domain) VALUES(?, ?, 2, 7, ?, 2, ?)",
        {old.login, old.description, QString::fromLatin1(QUserBlob::encode(old)), old.domain}));
    reconnect();
    ASSERT_TRUE(waitFor([&] { return cache.hasUser("olga"); }));
    EXPECT_FALSE(passwordLogin("olga", "wrong"));
    EXPECT_EQ(storedForm("olga"), QUserCache::passwordMd5("old-pass")); // only a success upgrades
    EXPECT_TRUE(passwordLogin("olga", "old-pass"));
    // The login is answered from the cache, and the row may be rewritten a moment later on the
    // database thread. The test therefore polls the table and does not read it once.
    ASSERT_TRUE(waitFor([&] { return QPasswordHash::isSalted(storedForm("olga")); }))
        << storedForm("olga").toStdString();
    EXPECT_TRUE(QPasswordHash::matchesSalted("old-pass", storedForm("olga")));
    EXPECT_FALSE(logged("The password of user olga is now stored salted").isEmpty());
    // The rest of the record is as it was.
    QUserInfo upgraded;
    ASSERT_TRUE(QUserBlob::decode(
        query("SELECT data FROM netUsersList WHERE login = ?", {"olga"}).value(0).toLatin1(),
        &upgraded));
    // The original digest is put back into the upgraded record, so the comparison covers all the
    // other fields and leaves out the one that had to change.
    upgraded.passwordMd5 = old.passwordMd5;
    EXPECT_TRUE(qIoEqual(upgraded, old));
    // Read back from the row, the salted form logs in.
    reconnect();
    EXPECT_TRUE(passwordLogin("olga", "old-pass"));
    EXPECT_FALSE(passwordLogin("olga", "wrong"));
}

TEST_P(UserDatabaseTest, ALoadReplacesTheCacheSkipsBadRowsAndKeepsItWhileTheDatabaseIsAway)
{
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    ASSERT_EQ(setUser(makeUser("anna", 7, "secret")), 1);
    ASSERT_EQ(setUser(makeUser("bob", 7, "pw")), 1);

    // Rows written by others: a version-1 group, a blob that does not
    // decode, a user of a missing group.
    const QJsonObject oldGroup {{"id", 3}, {"name", "Old"}, {"description", ""}, {"domain", ""},
        {"domainAuth", false}, {"domainGroupSid", ""}, {"domainGroupMatchPriority", 0},
        {"defaultRights", QJsonArray {}}, {"devices", QJsonArray {}}, {"data", QJsonArray {}}};
    // Version 1 here is just the number in the column; the blob comes from the independent
    // encoder. The load is expected to take this group in, while the single read further down
    // answers 2 for it.
    ASSERT_TRUE(run("INSERT INTO netUsersGroups (id, name, version, data) VALUES (?, ?, ?, ?)",
        {3, "Old", 1, pythonEncode("UserGroupInfo", oldGroup)}));
    ASSERT_TRUE(run("INSERT INTO netUsersGroups (id, name, version, data) VALUES (?, ?, ?, ?)",
        {4, "Broken", 2, QByteArray("zz00")}));
    // Group 7 exists and the version is right, so the blob is the sole reason for leaving this
    // user out.
    ASSERT_TRUE(run("INSERT INTO netUsersList (login, version, groupId, data) VALUES (?, ?, ?, ?)",
        {"broken", 2, 7, QByteArray("0000000a78")}));
    // The reverse case: a blob that decodes well, with a group id that is in no table.
    QUserInfo orphan = makeUser("orphan", 42, "o");
    ASSERT_TRUE(run("INSERT INTO netUsersList (login, version, groupId, data) VALUES (?, ?, ?, ?)",
        {"orphan", 2, 42, QUserBlob::encode(orphan)}));
    // Deleted behind the back of the cache, which goes on admitting bob until the next load
    // replaces its content.
    ASSERT_TRUE(run("DELETE FROM netUsersList WHERE login = ?", {"bob"}));

    // Away: logins go on.
    disconnectDatabase();
    EXPECT_TRUE(passwordLogin("anna", "secret"));
    EXPECT_TRUE(passwordLogin("bob", "pw"));
    // The lists are read from the database, so the command fails with 2, although the cache still
    // knows both users.
    EXPECT_EQ(send<QUserGetUserList>(kUsers)->status(), 2);

    // The counts of exactly one message below have to come from the load that follows, not from
    // anything logged earlier.
    m_log.clear();
    reconnect();
    QList<qint64> ids = cache.groupIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64> {3, 7})); // never an empty group 0
    EXPECT_TRUE(passwordLogin("anna", "secret"));
    EXPECT_FALSE(passwordLogin("bob", "pw")); // gone from the table, gone from the cache
    EXPECT_FALSE(cache.hasUser("broken"));
    EXPECT_FALSE(cache.hasUser("orphan"));
    EXPECT_EQ(logged("Invalid group data 4").size(), 1);
    EXPECT_EQ(logged("Invalid user data broken").size(), 1);
    EXPECT_EQ(logged("Invalid user data orphan").size(), 1);
    // Only layout 2 is read by the single reads.
    EXPECT_EQ(send<QUserGetGroup>(kUsers, [](QUserGetGroupReq &r) { r.id = 3; })->status(), 2);

    // A row the cache left out is updated, not inserted again.
    orphan.groupId = 7;
    // The cache has no "orphan", so a decision made from the cache would be to insert, and the
    // existing row would collide. The update has to go by the table.
    EXPECT_EQ(setUser(orphan), 1);
    EXPECT_TRUE(passwordLogin("orphan", "o"));
    EXPECT_EQ(
        query("SELECT groupId FROM netUsersList WHERE login = ?", {"orphan"}), QStringList {"7"});
}

TEST_P(UserDatabaseTest, DeletingAGroupDeletesItsUsersBeforeTheAnswer)
{
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    ASSERT_EQ(setGroup(makeGroup(8, "Viewers")), 1);
    ASSERT_EQ(setUser(makeUser("anna", 7, "a")), 1);
    ASSERT_EQ(setUser(makeUser("bob", 8, "b")), 1);
    EXPECT_EQ(send<QUserDelGroup>(kUsers, [](QUserDelGroupReq &r) { r.id = 7; })->status(), 1);
    // Read directly after the answer, with no waiting: the command may not be answered while the
    // users of the group are still to be deleted.
    EXPECT_EQ(query("SELECT login FROM netUsersList"), QStringList {"bob"});
    EXPECT_EQ(query("SELECT id FROM netUsersGroups"), QStringList {"8"});
    EXPECT_FALSE(cache.hasUser("anna"));
    EXPECT_TRUE(cache.hasUser("bob"));

    // When the users cannot be deleted the group stays and the failure is
    // answered.
    if (GetParam() == Backend::Sqlite) {
        // The trigger sits on the table of the users alone. Deleting the group row by itself would
        // succeed, so the group survives only if the failure with its users holds it back.
        ASSERT_TRUE(run("CREATE TRIGGER refuse BEFORE DELETE ON netUsersList "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    } else {
        // PostgreSQL keeps the body of a trigger in a function, which has to exist before the
        // trigger can name it.
        ASSERT_TRUE(run("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                        "'refused'; END $$ LANGUAGE plpgsql"));
        ASSERT_TRUE(run("CREATE TRIGGER refuse BEFORE DELETE ON netUsersList FOR EACH ROW "
                        "EXECUTE FUNCTION refuse()"));
    }
    EXPECT_EQ(send<QUserDelGroup>(kUsers, [](QUserDelGroupReq &r) { r.id = 8; })->status(), 2);
    EXPECT_EQ(query("SELECT id FROM netUsersGroups"), QStringList {"8"});
    EXPECT_EQ(query("SELECT login FROM netUsersList"), QStringList {"bob"});
    // The cache has to agree with the tables after the failure. Had it dropped group 8 early, bob
    // could not log in although his row is still there.
    EXPECT_EQ(cache.groupIds(), QList<qint64> {8});
    EXPECT_TRUE(cache.hasUser("bob"));
}

TEST_P(UserDatabaseTest, RecorderCredentialsAreReusedWhileTheirAccountLives)
{
    EXPECT_EQ(send<QUserGetDvrCredentials>(kUsers)->status(), 5); // no user context
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    // Anna is not in the table and never logs in here. The command needs her just as the context
    // for whom the account is made.
    QIfHolder<QUserEx> anna(
        new QUserEx(makeUser("anna", 7, "a"), new QUserGroup(makeGroup(7, "Operators"))));
    auto first = send<QUserGetDvrCredentials>(kUsers, nullptr, anna.get());
    ASSERT_EQ(first->status(), 1);
    const QString login = first->responseRecord().login;
    EXPECT_FALSE(login.isEmpty());
    EXPECT_TRUE(passwordLogin(login, first->responseRecord().password));
    // The same login each time shows that the account is kept per user; otherwise every request
    // would leave another temporary account in the cache.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send<QUserGetDvrCredentials>(kUsers, nullptr, anna.get())->responseRecord().login,
            login);

    // Ten minutes before its end a new account is made.
    now += 7200000 - QUserDatabase::kCredentialsMarginMs;
    auto later = send<QUserGetDvrCredentials>(kUsers, nullptr, anna.get());
    EXPECT_NE(later->responseRecord().login, login);
    EXPECT_TRUE(passwordLogin(later->responseRecord().login, later->responseRecord().password));
    // The temporary accounts outlive a reconnection of the database.
    reconnect();
    EXPECT_TRUE(passwordLogin(later->responseRecord().login, later->responseRecord().password));
    EXPECT_EQ(send<QUserGetDvrCredentials>(kUsers, nullptr, anna.get())->responseRecord().login,
        later->responseRecord().login);

    // Another user gets an account of its own.
    QIfHolder<QUserEx> bob(
        new QUserEx(makeUser("bob", 7, "b"), new QUserGroup(makeGroup(7, "Operators"))));
    EXPECT_NE(send<QUserGetDvrCredentials>(kUsers, nullptr, bob.get())->responseRecord().login,
        later->responseRecord().login);
}

TEST_P(UserDatabaseTest, AccountListsAreReadOffTheDatabaseThreadAndMatchADomainLogin)
{
    // The script loops as long as this file exists, which holds the account list open for as long
    // as the test needs. It has to be there before the command is sent.
    writeFile("hold", "");
    writeFile("entries", "root:x:0:\nstaff@tolmarc.test:*:150000:jsmith\n");
    // The last argument keeps send() from waiting. With it the test would block here, as the file
    // is removed by this same thread further down.
    auto list = send<QUserGetDomainGroupList>(kUsers, nullptr, nullptr, false);
    // While the program runs the SQL commands are served.
    EXPECT_EQ(send<QUserGetUserList>(kUsers)->status(), 1);
    // Checked after the SQL command has been answered: the list was still running then, so it
    // cannot have been occupying the database thread.
    EXPECT_FALSE(list->isFinished());
    QFile::remove(m_getent.filePath("hold"));
    ASSERT_TRUE(waitFor([&] { return list->isFinished(); }, 60000));
    ASSERT_EQ(list->status(), 1);
    // The group root is in both outputs of the script and does not appear in the list. Of the
    // entry for staff, the part after the at sign comes back in capitals as the domain, and the id
    // 150000 becomes the end of the SID.
    ASSERT_EQ(list->responseRecord().groupList.size(), 1);
    const QDomainGroupInfo staff = list->responseRecord().groupList.first();
    EXPECT_EQ(QStringList({staff.name, staff.domain, staff.sid}),
        (QStringList {"staff", "TOLMARC.TEST", "S-1-22-2-150000"}));

    // The group chosen from the list admits a Kerberos login of the realm
    // whose groups carry that id, as the command server gives them.
    QUserGroupInfo mapped = makeGroup(7, "Staff");
    mapped.domainGroupSid = staff.sid;
    ASSERT_EQ(setGroup(mapped), 1);
    // The login carries the realm, and since it is the default one the user is known by the short
    // name "jsmith" afterwards.
    cache.setDefaultRealm("TOLMARC.TEST");
    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Domain;
    credentials.login = "jsmith@TOLMARC.TEST";
    credentials.sid = qAccountUserSid("150001");
    // What admits the user is this SID alone: qAccountGroupSid() has to form from 150000 the same
    // text that the list gave and that was stored in the group. No user "jsmith" was ever set.
    credentials.groupSids = QStringList {qAccountGroupSid("150000")};
    IfUserEx *out = nullptr;
    ASSERT_TRUE(cache.checkDomain(credentials, &out));
    QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(out);
    EXPECT_EQ(user->login(), "jsmith");
    // The administrator right comes from the mapped group, which makeGroup() creates with admin on
    // "tolmarc".
    EXPECT_TRUE(user->isAdmin("tolmarc"));
}

TEST_P(UserDatabaseTest, RecreatingTheSchemaLeavesEmptyTables)
{
    ASSERT_EQ(setGroup(makeGroup(7, "Operators")), 1);
    // Takes the first application down but leaves the database and the cache with group 7 in them.
    // Both have to be empty at the end, so the new start must clear the tables and the load must
    // replace what the cache held.
    TearDown();
    // A second application on the same database with the option set.
    m_app = m_fixture.make(
        {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam())),
            QStringLiteral("-users.createDatabaseSchema"), QStringLiteral("1")});
    m_app->log()->setFilter(&m_log);
    registerUserMessages(m_app->ioManager());
    manager = new QDatabaseManager(QStringLiteral("tolmarc"), true);
    plugin = new QUserDatabase(m_app.get(), QStringLiteral("tolmarc"), &cache, &m_devices);
    manager->addDatabasePlugin(plugin.get());
    ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(manager));
    m_app->initApplication();
    ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    // m_info still names the database of the first application. The tables are dropped and made
    // anew while this connection comes up.
    reconnect();
    EXPECT_EQ(query("SELECT id FROM netUsersGroups"), QStringList());
    EXPECT_EQ(cache.groupIds(), QList<qint64>());
    EXPECT_FALSE(logged("REMOVING ALL DATABASE TABLES!").isEmpty());
}

// Runs each test of the suite once on SQLite and once on PostgreSQL, with the backend as part of
// the test name.
INSTANTIATE_TEST_SUITE_P(Backends, UserDatabaseTest,
    ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);

} // namespace

namespace {

// The database manager as the backup sees it: the source connection, the
// progress messages, and a stop asked for after a given number of polls.
class BackupManager : public IfDatabaseManagerEx
{
public:
    BackupManager(QSqlDatabase source, QDatabaseDialect dialect)
        : m_source(source)
        , m_dialect(dialect)
    { }
    bool queryInterface(const QIfId &, void **) override { return false; }
    QString ownerName() override { return QStringLiteral("tolmarc"); }
    IfTaskScheduler *taskScheduler() override { return nullptr; }
    QSqlDatabase *database() override { return &m_source; }
    bool isFileBased() override { return false; }
    bool isReadOnly() override { return false; }
    void setBackupState(const QString &message, qint32 progress) override
    {
        // The progress number goes in front of the text. The expected messages, and the section()
        // call that cuts the number off, depend on this form.
        messages.append(QStringLiteral("%1 %2").arg(progress).arg(message));
    }
    // With stopAfter at -1 the first condition fails, so nothing is stopped and no poll is
    // counted. With 2, the first and second poll answer no, the third yes, and so does each one
    // after it, since the counter goes on.
    bool isBackupStopped() override { return stopAfter >= 0 && ++polls > stopAfter; }
    void runReportQuery(IfCmd *, const QString &) override { }
    // Collects the driver's error texts, so that a test can tell a backup that was stopped from
    // one that failed in SQL.
    void logSqlError(const QSqlQuery &query, const QString &) override
    {
        sqlErrors.append(query.lastError().text());
    }
    const QDatabaseDialect &dialect() override { return m_dialect; }
    bool reopenDatabase() override { return false; }
    void reportBackup(const QString &, qint64, const QString &) override { }

    int stopAfter = -1;
    int polls = 0;
    QStringList messages;
    QStringList sqlErrors;

private:
    QSqlDatabase m_source;
    QDatabaseDialect m_dialect;
};

// Calls the plug-in's backup directly between two databases, without an application, a scheduler
// or commands. Everything runs on the test thread, which makes the number of polls in a run
// repeatable.
class UserBackupTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        for (const char *name : {"source", "target"}) {
            QDatabaseInfo info;
            QString error;
            ASSERT_TRUE(freshDatabase(GetParam(), m_dir.path(), &info, &error))
                << error.toStdString();
            // Qt keeps connections in a table by name, and opening a second one under the same
            // name would replace the first. Source and target therefore get names of their own.
            const QString connection = QStringLiteral("userbackup-%1").arg(QLatin1String(name));
            ASSERT_TRUE(openConnection(GetParam(), info, connection, &error))
                << error.toStdString();
            m_connections.append(connection);
        }
        source = QSqlDatabase::database(m_connections[0]);
        target = QSqlDatabase::database(m_connections[1]);
        manager = std::make_unique<BackupManager>(
            source, QDatabaseBackend::dialect(backendKind(GetParam())));
        plugin = new QUserDatabase(nullptr, QStringLiteral("tolmarc"), &cache, nullptr);
        plugin->init(manager.get());
        // The target gets no tables here. The first backup has to create them, so a test can add
        // rows to the target only after one has run.
        plugin->start(); // the tables of the source
    }
    void TearDown() override
    {
        // The plug-in was given the manager in init() and has to leave while it still exists.
        plugin->exit();
        plugin = nullptr;
        source = QSqlDatabase();
        target = QSqlDatabase();
        for (const QString &connection : m_connections)
            QSqlDatabase::removeDatabase(connection);
    }
    void addGroup(QSqlDatabase db, qint64 id, const QString &name)
    {
        const QUserGroupInfo group = makeGroup(id, name);
        // No column names are given, so the values have to follow the order of the columns in the
        // table: id, name, version, blob, description, the domain flag, domain. A change of the
        // schema has to be repeated here and in addUser().
        exec(db, "INSERT INTO netUsersGroups VALUES(?, ?, ?, ?, ?, ?, ?)",
            {id, name, 2, QUserBlob::encode(group), group.description, 1, group.domain});
    }
    void addUser(QSqlDatabase db, const QString &login, qint64 groupId, const QString &description)
    {
        QUserInfo user = makeUser(login, groupId, login);
        // Set before encoding, so the column and the blob hold the same description. The failure
        // test relies on the column for its unique index.
        user.description = description;
        exec(db, "INSERT INTO netUsersList VALUES(?, ?, ?, ?, ?, ?, ?)",
            {login, description, 2, groupId, QUserBlob::encode(user), 2, user.domain});
    }
    // The content of both tables as comparable text. ORDER BY is needed because SQL gives rows no
    // order by itself; for users the blob is included, so a damaged copy shows.
    QStringList snapshot(QSqlDatabase db)
    {
        QStringList all = rows(db, "SELECT id, name, description FROM netUsersGroups ORDER BY id")
            + rows(db, "SELECT login, description, groupId, data FROM netUsersList ORDER BY login");
        return all;
    }
    // One backup with its messages. The counter and the messages start afresh each time, while
    // sqlErrors keeps collecting over all the runs of a test.
    QStringList backup(int stopAfter)
    {
        manager->stopAfter = stopAfter;
        manager->polls = 0;
        manager->messages.clear();
        plugin->backup(&target, 0, 0);
        return manager->messages;
    }

    QTemporaryDir m_dir;
    QStringList m_connections;
    QSqlDatabase source;
    QSqlDatabase target;
    QUserCache cache;
    std::unique_ptr<BackupManager> manager;
    QIfHolder<QUserDatabase> plugin;
};

TEST_P(UserBackupTest, AStopAtAnyPointLeavesTheTargetAsItWas)
{
    addGroup(source, 1, "One");
    addGroup(source, 2, "Two");
    addUser(source, "anna", 1, "a");
    addUser(source, "bob", 2, "b");
    const QStringList first = backup(-1);
    EXPECT_EQ(first,
        (QStringList {"1 Preparing user groups backup", "2 Starting user groups backup",
            "3 User groups backed up", "4 Preparing users backup", "5 Starting users backup",
            "6 Users backed up"}));
    EXPECT_EQ(snapshot(target), snapshot(source));
    // A row of the target only stays.
    addGroup(target, 9, "Target only");

    // After the first full backup the source gets one changed, one deleted and one new row. A run
    // that wrote some of its rows before stopping would therefore leave a visible trace in the
    // target.
    exec(source, "UPDATE netUsersGroups SET name = ? WHERE id = ?", {"One changed", 1});
    exec(source, "DELETE FROM netUsersList WHERE login = ?", {"bob"});
    addUser(source, "carl", 2, "c");
    const QStringList before = snapshot(target);
    int stops = 0;
    // Round 0 stops at the first poll, round 1 at the second, and so on, until a round allows more
    // polls than the backup makes and it runs to its end. Since a stopped run changes nothing,
    // `before` stays valid for the next round. The limit of 100 ends the test if the backup never
    // finishes.
    for (int polls = 0; polls < 100; ++polls) {
        SCOPED_TRACE(polls);
        const QStringList messages = backup(polls);
        if (!messages.isEmpty() && messages.last().endsWith("Users backed up"))
            break;
        ++stops;
        EXPECT_EQ(snapshot(target), before);
        // A stop at an early poll may come before the first message. Otherwise the notice is the
        // last message and carries the next number: after two progress messages it is number 3,
        // which equals the size of the list.
        if (!messages.isEmpty())
            EXPECT_EQ(messages.last(),
                QStringLiteral("%1 User backup stopped; the backup database is unchanged")
                    .arg(messages.size()));
    }
    EXPECT_GE(stops, 9); // every row of both walks
    // The source's rows replace theirs in the target; rows of the target
    // alone (group 9, the user bob deleted since) stay.
    QStringList expected = snapshot(source) + before.filter(QRegularExpression("^(9|bob)\\|"));
    expected.sort();
    QStringList copied = snapshot(target);
    copied.sort();
    EXPECT_EQ(copied, expected);
    // Four rows of the source, the groups 1 and 2 with anna and carl, and two that the target
    // alone has. The count guards against a filter that finds nothing.
    EXPECT_EQ(expected.size(), 6);
    // Covers the stopped runs as well: a stop has to be a clean end of the work and not the result
    // of a failing statement.
    EXPECT_TRUE(manager->sqlErrors.isEmpty()) << manager->sqlErrors.join('\n').toStdString();
}

TEST_P(UserBackupTest, ARowThatCannotBeWrittenFailsTheBackupAndLeavesTheTarget)
{
    addGroup(source, 1, "One");
    addUser(source, "anna", 1, "same");
    backup(-1);
    addUser(source, "bob", 1, "same");
    // Made after the first backup, because the table exists in the target only since then. Anna is
    // already there with the description "same", so the two users of the source cannot both be
    // stored. The groups are copied before the users, so the failure comes in the middle of the
    // work.
    exec(target, "CREATE UNIQUE INDEX descriptions ON netUsersList (description)");
    const QStringList before = snapshot(target);
    const QStringList messages = backup(-1);
    ASSERT_FALSE(messages.isEmpty());
    // Leaves out the progress number and compares the text alone. It has to differ from the notice
    // of a stop, since here nobody asked for one.
    EXPECT_EQ(
        messages.last().section(' ', 1), "User backup failed; the backup database is unchanged");
    EXPECT_EQ(snapshot(target), before);
    // The cause has to be reported through logSqlError() too; the message itself does not name it.
    EXPECT_FALSE(manager->sqlErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, UserBackupTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);

} // namespace
