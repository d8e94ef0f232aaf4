// The persons register and the point-of-sale image store in a running
// application with the database manager, on an SQLite file and on the test
// program's PostgreSQL server.

#include "server/persons/persondatabase.h"
#include "server/persons/posimagesmanager.h"

#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/person_messages/personmessages.h"
#include "messages/pos_messages/posmessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <functional>

using namespace tolmarc::test;

namespace {

// The last part of each path is the owner, the same "tolmarc" that SetUp passes to the plug-ins.
const QString kPersons = QStringLiteral("object.persons..tolmarc");
const QString kPos = QStringLiteral("object.pos.images..tolmarc");
const QString kDatabase = QStringLiteral("object.database..tolmarc");

// Encodes a plain red picture. With another format, such as "JPG", it yields valid image data that
// is not PNG, for the cases where the stores must refuse it.
QByteArray png(int width, int height, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// With id 0 the record describes a new person, and the answer to SetPerson carries the id it was
// given. The fixed status 1 and extra data "x" are read back later to show that these columns are
// stored.
QPersonInfo person(const QString &card, const QString &plate, qint64 id = 0)
{
    QPersonInfo p;
    p.dbId = id;
    p.cardId = card;
    p.lprPlate = plate;
    p.firstName = QStringLiteral("Ann");
    p.lastName = QStringLiteral("Lee");
    p.lprStatus = 1;
    p.exData = QStringLiteral("x");
    return p;
}

// Starts a whole application for each test and each database kind. Tests talk to it through object
// commands and look at the picture files on disk directly, both to check results and to plant
// files the commands would not write.
class PersonsTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // The extra picture root is passed as an option here because the folder test expects it to
        // be accepted beside the settings root.
        m_app = m_fixture.make(
            {QStringLiteral("-database.kind"), QString::number(backendKind(GetParam())),
                QStringLiteral("-persons.imageRoots"), m_extraRoot.path()});
        // The persons plug-in hands over its database only when the database manager is there, so
        // the manager is added first and all plug-ins before initApplication.
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QDatabaseManager(QStringLiteral("tolmarc"), true)));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QPosImagesManager(QStringLiteral("tolmarc"))));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(
            new QCorePluginPersons(QStringLiteral("tolmarc"))));
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        // Tests count rows and expect their first person at index 0, so each one has to begin with
        // an empty register.
        ASSERT_TRUE(useFreshDatabase(*m_app, GetParam(), m_fixture.settingsPath()));
        m_notes = new NotifyRecorder;
        m_proxy = m_app->objectManager()->object<IfObjectProxy>(kPersons);
        ASSERT_TRUE(m_proxy);
        // From here the recorder counts the notifications of the persons object; tests reset it
        // just before the command they want to measure.
        m_proxy->messageNotify()->add(m_notes.get(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the proxy may not have been
        // fetched yet. The recorder is removed and the proxy dropped while the application still
        // runs.
        if (m_proxy)
            m_proxy->messageNotify()->remove(m_notes.get(), nullptr);
        m_proxy = nullptr;
        stopApplication(m_app);
    }

    // Runs one command and returns it with its status and response ready to read. A null fill
    // leaves the request at its defaults. Tests that are not about rights pass no user.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path, std::function<void(typename Cmd::Request &)> fill,
        IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user);
    }
    QIfHolder<QSetPerson> setPerson(const QPersonInfo &p, IfUserEx *user = nullptr)
    {
        return send<QSetPerson>(
            kPersons, [&](QSetPersonReq &r) { r.person = p; }, user);
    }
    QList<QPersonInfo> persons(bool images = false)
    {
        return send<QGetPersons>(kPersons, [&](QGetPersonsReq &r) { r.images = images; })
            ->responseRecord()
            .persons;
    }
    QString imagePath()
    {
        return send<QGetPersonImagesPath>(kPersons, nullptr)->responseRecord().path;
    }
    // Asks the running register for its folder on each call, so the result follows a changed
    // picture folder: id 7 gives "person7.png" in whatever folder is current.
    QString picture(qint64 id) { return imagePath() + QStringLiteral("/person%1.png").arg(id); }

    // Members are destroyed in reverse order: the proxy and the recorder go first, then the
    // application, and only then the fixture and the temporary folder that the application was
    // using.
    QTemporaryDir m_extraRoot;
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QIfHolder<NotifyRecorder> m_notes;
    QIfHolder<IfObjectProxy> m_proxy;
};

} // namespace

// The numbers compared with status() here and below are results of QCmdResult: 1 is Succeeded, 2
// Failed, 5 InvalidArgument, and 4 is the answer to a user who lacks the needed right.
TEST_P(PersonsTest, CardsAndPlatesBelongToOnePersonEach)
{
    EXPECT_EQ(imagePath(), m_fixture.settingsPath() + QStringLiteral("/Persons"));
    const qint64 a = setPerson(person("100", "AB1"))->responseRecord().personId;
    ASSERT_GT(a, 0);
    struct Row
    {
        const char *what;
        QPersonInfo person;
        int status;
    };
    // The order matters. The first row stores the person with id a + 1, which the sixth row then
    // uses as "another stored person"; this counts on ids being handed out one after the other.
    // The fifth row shows that a person does not collide with its own card and plate.
    const Row rows[] = {
        {"empty card and plate", person("", ""), 1},
        {"empty card and plate again", person("", ""), 1},
        {"a new person with a stored card", person("100", ""), 5},
        {"a new person with a stored plate", person("", "AB1"), 5},
        {"the stored person unchanged", person("100", "AB1", a), 1},
        {"another stored person taking the card", person("100", "", a + 1), 5},
        {"a database id without a row", person("555", "", a + 1000), 2},
    };
    for (const Row &row : rows) {
        m_notes->reset();
        auto set = setPerson(row.person);
        EXPECT_EQ(set->status(), row.status) << row.what;
        // A refused change must stay silent, an accepted one must notify exactly once.
        EXPECT_EQ(m_notes->count(), row.status == 1 ? 1 : 0) << row.what;
    }
    const QList<QPersonInfo> stored = persons();
    // Person a and the two rows with empty card and plate. Empty values are exempt from the
    // uniqueness rule, otherwise the second of them would have been refused.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].dbId, a);
    EXPECT_EQ(stored[0].lprPlate, QStringLiteral("AB1"));
    EXPECT_EQ(stored[0].lprStatus, 1);
    EXPECT_EQ(stored[0].exData, QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(picture(a + 1000)));
}

TEST_P(PersonsTest, PicturesAreScaledIntoTheBoxKeptAndDeletedWithThePerson)
{
    QPersonInfo p = person("1", "");
    p.image = png(1000, 500);
    const qint64 wide = setPerson(p)->responseRecord().personId;
    // The default box is 200 x 200, so 1000 x 500 shrinks by the factor 0.2 to 200 x 100 and keeps
    // its proportions.
    EXPECT_EQ(QImage(picture(wide)).size(), QSize(200, 100));
    p = person("2", "");
    p.image = png(100, 50);
    const qint64 small = setPerson(p)->responseRecord().personId;
    // A picture that already fits the box is not enlarged.
    EXPECT_EQ(QImage(picture(small)).size(), QSize(100, 50));

    // No picture data, JPEG data or an image over the decoding limit: the
    // person is stored and the stored picture stays.
    for (const QByteArray &data :
        {QByteArray(), png(300, 300, "JPG"), png(QPersonDatabase::kMaxDecodedSide + 1, 1)}) {
        // The oversized picture is 8193 x 1, far below the pixel limit, so it is the side limit
        // that refuses it.
        p = person("1", "", wide);
        p.image = data;
        EXPECT_EQ(setPerson(p)->status(), 1);
        EXPECT_EQ(QImage(picture(wide)).size(), QSize(200, 100));
    }
    // Image bytes come only on request; the same person is read without and with them.
    EXPECT_TRUE(persons(false)[0].image.isEmpty());
    EXPECT_EQ(QImage::fromData(persons(true)[0].image).size(), QSize(200, 100));

    auto del = send<QDelPerson>(kPersons, [&](QDelPersonReq &r) { r.personId = wide; });
    EXPECT_EQ(del->status(), 1);
    EXPECT_FALSE(QFile::exists(picture(wide)));
    EXPECT_EQ(persons().size(), 1);
    m_notes->reset();
    // Deleting an id without a row succeeds and still notifies once, so repeating a delete does no
    // harm to a client.
    EXPECT_EQ(
        send<QDelPerson>(kPersons, [&](QDelPersonReq &r) { r.personId = 99999; })->status(), 1);
    EXPECT_EQ(m_notes->count(), 1);
}

TEST_P(PersonsTest, AListTooLargeForOneMessageFails)
{
    const qint64 id = setPerson(person("1", ""))->responseRecord().personId;
    // The file is written past the command, since a picture sent through SetPerson would be scaled
    // down. Its bytes alone use up the whole limit, and the person's other fields push the answer
    // over it.
    QFile file(picture(id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(int(QPersonDatabase::kMaxResponseBytes), 'x'));
    file.close();
    auto withImages = send<QGetPersons>(kPersons, [](QGetPersonsReq &r) { r.images = true; });
    EXPECT_EQ(withImages->status(), 2);
    // The list is not cut short: it fails as a whole and carries no persons. Without pictures the
    // same register still lists.
    EXPECT_TRUE(withImages->responseRecord().persons.isEmpty());
    EXPECT_EQ(persons(false).size(), 1);
}

TEST_P(PersonsTest, PicturesComeByIdInTheRequestsOrderAsManyAsFitOneAnswer)
{
    QPersonInfo p = person("1", "");
    p.image = png(40, 50);
    const qint64 small = setPerson(p)->responseRecord().personId;
    const qint64 big = setPerson(person("2", ""))->responseRecord().personId;
    const qint64 bigger = setPerson(person("3", ""))->responseRecord().personId;
    const qint64 huge = setPerson(person("4", ""))->responseRecord().personId;
    // Two pictures of more than half an answer each, one larger than an answer.
    const int half = int(QPersonDatabase::kMaxResponseBytes / 2) + 1;
    for (const auto &[id, bytes] : {std::pair {big, half}, std::pair {bigger, half},
             std::pair {huge, int(QPersonDatabase::kMaxResponseBytes)}}) {
        // The persons were stored without pictures, and the files are planted directly to get
        // exact sizes. They need not be real PNG data, as the answers are compared by length only.
        QFile file(picture(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }
    // An answer that stops early still counts as a success, unlike the persons list above, so the
    // status is checked here for every call.
    auto images = [&](const QList<qint64> &ids) {
        auto command
            = send<QGetPersonImages>(kPersons, [&](QGetPersonImagesReq &r) { r.personIds = ids; });
        EXPECT_EQ(command->status(), 1);
        return command->responseRecord().images;
    };

    // The answer stops before the entry that would not fit.
    QList<QPersonImage> got = images({small, big, bigger, 0, 99999});
    // The small picture and one half fit. The second half does not: with a limit of 1000, half is
    // 501 and two of them need 1002. The answer ends there, although the ids 0 and 99999 behind it
    // would fit, so it is always the beginning of the request and the caller can ask again from
    // the third id.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].personId, small);
    EXPECT_EQ(QImage::fromData(got[0].image).size(), QSize(40, 50));
    EXPECT_EQ(got[1].personId, big);
    EXPECT_EQ(got[1].image.size(), half);
    // The rest when asked again: ids without a picture answer empty.
    got = images({bigger, 0, 99999, -5});
    // Each id gets an entry under its own number, even 0, a negative one or one without a person,
    // so entries can be matched to the request by position.
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].image.size(), half);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(got[i].image.isEmpty());
    EXPECT_EQ(got[3].personId, -5);
    // A picture too large for any answer comes empty, so the caller gets on.
    got = images({huge, small});
    // If the answer simply stopped before the huge picture, a caller asking again from that id
    // would receive nothing each time. The empty entry lets it move on to the next.
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].image.isEmpty());
    EXPECT_FALSE(got[1].image.isEmpty());
    EXPECT_TRUE(images({}).isEmpty());
}

TEST_P(PersonsTest, PictureFolderStaysBelowTheAllowedRoots)
{
    // A picture is stored in the default folder first; without it the last check of this test
    // would prove nothing.
    QPersonInfo p = person("1", "");
    p.image = png(10, 10);
    setPerson(p);
    const QString inside = m_fixture.settingsPath() + QStringLiteral("/elsewhere/pictures");
    const QString extra = m_extraRoot.path() + QStringLiteral("/pics");
    struct Row
    {
        QString path;
        int status;
    };
    // The path with "/../outside" begins with the text of the settings root but leads out of it,
    // so comparing beginnings without resolving the dots would let it through. The folder inside
    // is set twice to show that repeating it is accepted, and extra comes last because the check
    // after the loop expects it to be current.
    const Row rows[] = {{QString(), 5}, {QStringLiteral("/etc"), 5},
        {m_fixture.settingsPath() + QStringLiteral("/../outside"), 5},
        {QStringLiteral("relative/pictures"), 5}, {inside, 1}, {inside, 1}, {extra, 1}};
    for (const Row &row : rows) {
        auto set = send<QSetPersonImagesPath>(
            kPersons, [&](QSetPersonImagesPathReq &r) { r.path = row.path; });
        EXPECT_EQ(set->status(), row.status) << row.path.toStdString();
    }
    EXPECT_EQ(imagePath(), extra);
    EXPECT_TRUE(QDir(extra).exists());
    EXPECT_TRUE(persons(true)[0].image.isEmpty()); // pictures are not moved
}

TEST_P(PersonsTest, RightsGuardTheCommands)
{
    QIfHolder<DeviceUser> admin(new DeviceUser(DeviceUser::serverUser(true, {})));
    QIfHolder<DeviceUser> reader(
        new DeviceUser(DeviceUser::serverUser(false, {QStringLiteral("persons")})));
    QIfHolder<DeviceUser> other(
        new DeviceUser(DeviceUser::serverUser(false, {QStringLiteral("pos")})));
    // The right "persons" opens the list and the pictures, but neither changing a person nor
    // reading the folder path.
    EXPECT_EQ(setPerson(person("1", ""), admin.get())->status(), 1);
    EXPECT_EQ(setPerson(person("2", ""), reader.get())->status(), 4);
    EXPECT_EQ(send<QGetPersons>(kPersons, nullptr, reader.get())->status(), 1);
    EXPECT_EQ(send<QGetPersons>(kPersons, nullptr, other.get())->status(), 4);
    // The request names no ids, so the status depends on the right alone.
    EXPECT_EQ(send<QGetPersonImages>(kPersons, nullptr, reader.get())->status(), 1);
    EXPECT_EQ(send<QGetPersonImages>(kPersons, nullptr, other.get())->status(), 4);
    EXPECT_EQ(send<QGetPersonImagesPath>(kPersons, nullptr, reader.get())->status(), 4);
    // The image store: adding needs the device, reading the right "pos".
    auto add = [&](IfUserEx *user) {
        return send<QPosAddImage>(
            kPos,
            [&](QAddPosImageRequest &r) {
                r.name = "a";
                r.subdir = "cashiers";
                r.data = png(4, 4);
            },
            user)
            ->status();
    };
    // This user lacks "pos" and can still add, as the store asks only for device access there;
    // listing is then refused to the same user.
    EXPECT_EQ(add(reader.get()), 1);
    EXPECT_EQ(send<QPosGetImageList>(kPos, nullptr, reader.get())->status(), 4);
    EXPECT_EQ(send<QPosGetImageList>(kPos, nullptr, other.get())->status(), 1);
}

TEST_P(PersonsTest, PosImagesAreStoredAsPngInTheirSubFolders)
{
    const QString root = m_fixture.settingsPath() + QStringLiteral("/posImages");
    auto add = [&](const QString &name, const QString &subdir, const QByteArray &data) {
        return send<QPosAddImage>(kPos, [&](QAddPosImageRequest &r) {
            r.name = name;
            r.subdir = subdir;
            r.data = data;
        })->status();
    };
    struct Row
    {
        const char *name;
        const char *subdir;
        QByteArray data;
        int status;
    };
    // Data that cannot be stored answers 2, a name or sub-folder that is not allowed answers 5,
    // because the request is checked before the data is decoded. "a.b" shows that ".png" is
    // appended and does not replace what follows the dot.
    const Row rows[] = {
        {"anna", "cashiers", png(20, 10), 1},
        {"anna", "cashiers", png(30, 10), 1}, // replaces
        {"a.b", "products", png(5, 5), 1},
        {"jpeg", "cashiers", png(5, 5, "JPG"), 2},
        {"huge", "cashiers", png(QPosImagesManager::kMaxDecodedSide + 1, 1), 2},
        {"x", "other", png(5, 5), 5},
        {"../x", "cashiers", png(5, 5), 5},
        {"x\\y", "cashiers", png(5, 5), 5},
        {"c:x", "cashiers", png(5, 5), 5},
        {"", "cashiers", png(5, 5), 5},
    };
    for (const Row &row : rows)
        EXPECT_EQ(add(row.name, row.subdir, row.data), row.status) << row.name;
    // A NUL (which would end the file's name before ".png") or another
    // control character names no image.
    for (const QString &name : {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
             QStringLiteral("nul") + QChar(0), QStringLiteral("tab\t"), QStringLiteral("cr\r")})
        EXPECT_EQ(add(name, "cashiers", png(5, 5)), 5) << qPrintable(name.toUtf8().toHex());
    // One file is left of all these attempts, so no refused name was stored in a shortened form.
    // Its width of 30 shows that the second "anna" replaced the first, which was 20 wide.
    EXPECT_EQ(QDir(root + "/cashiers").entryList(QDir::Files), QStringList {"anna.png"});
    EXPECT_EQ(QImage(root + "/cashiers/anna.png").width(), 30);
    EXPECT_FALSE(QFile::exists(root + "/cashiers/jpeg.png"));
    // A folder made past the commands: listing walks whatever folders exist, while adding,
    // fetching and deleting take only "cashiers" and "products".
    QDir().mkpath(root + "/byhand");
    QFile::copy(root + "/products/a.b.png", root + "/byhand/z.png");

    auto list = send<QPosGetImageList>(kPos, nullptr)->responseRecord().images;
    QStringList listed;
    for (const QPosImageInfo &item : list)
        listed.append(item.subdir + "/" + item.name);
    // Folders are listed by name. Each holds a single file, so the order by time within a folder
    // cannot disturb the comparison.
    EXPECT_EQ(listed, (QStringList {"byhand/z", "cashiers/anna", "products/a.b"}));
    for (const QPosImageInfo &item : list) {
        if (item.subdir == "byhand")
            continue; // not a folder the commands take
        // Fetches each picture by exactly the name and folder the list gave; "a.b" would fail here
        // if listing cut names at their first dot.
        auto again = send<QPosGetImage>(kPos, [&](QGetPosImageRequest &r) {
            r.name = item.name;
            r.subdir = item.subdir;
        });
        EXPECT_EQ(again->status(), 1)
            << item.subdir.toStdString() << "/" << item.name.toStdString();
    }

    auto get = send<QPosGetImage>(kPos, [](QGetPosImageRequest &r) {
        r.name = "anna";
        r.subdir = "cashiers";
    });
    EXPECT_EQ(get->status(), 1);
    EXPECT_EQ(QImage::fromData(get->responseRecord().data, "PNG").width(), 30);
    auto del = [&](const QString &name, const QString &subdir) {
        return send<QPosDelImage>(kPos, [&](QDelPosImageRequest &r) {
            r.name = name;
            r.subdir = subdir;
        })->status();
    };
    // The second delete finds no file and fails, while "byhand" is refused as an argument even
    // though its picture exists and is listed.
    EXPECT_EQ(del("anna", "cashiers"), 1);
    EXPECT_EQ(del("anna", "cashiers"), 2);
    EXPECT_EQ(del("z", "byhand"), 5);
    // A deleted picture is a failed fetch, not an invalid request.
    EXPECT_EQ(send<QPosGetImage>(kPos,
                  [](QGetPosImageRequest &r) {
                      r.name = "anna";
                      r.subdir = "cashiers";
                  })
                  ->status(),
        2);
}

// Runs every test once per database kind. The image store uses no database, but its test shares
// the fixture and so runs twice as well.
INSTANTIATE_TEST_SUITE_P(
    Backends, PersonsTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);
