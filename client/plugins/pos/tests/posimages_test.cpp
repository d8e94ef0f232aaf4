// The POS images client and its dialog against a picture store that the test
// serves: which listed pictures are fetched, kept and removed, and what the
// dialog offers and previews.

#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/posimagesfiledialog.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tolmarc::test;

namespace {

// A PNG of the colour as Qt writes it, with a text chunk that Qt keeps only
// when the bytes are written unchanged.
QByteArray pngBytes(QColor colour, const QString &note = QString())
{
    // The same colour and note must give the same bytes on each call, as a test compares a cached
    // file with the result of a second call.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(colour);
    // The text also changes the length of the file. That lets a test make two pictures of one
    // colour that differ in size, which is what the update goes by.
    if (!note.isEmpty())
        image.setText(QStringLiteral("Comment"), note);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

// The server's picture store, served on "object.pos.images..tolmarc".
class Store
{
public:
    // The handler captures this, so a Store must stay where it was built. m_served is declared
    // after m_pictures: the map exists before the first command can arrive and is destroyed after
    // serving has ended.
    explicit Store(IfApp *app)
        : m_served(app, QStringLiteral("object.pos.images..tolmarc"),
            [this](IfMsgBase *command) { handle(command); })
    { }
    void put(const QString &subdir, const QString &name, const QByteArray &bytes)
    {
        // The key is folder and name together, so one name can stand in both folders. Putting the
        // same pair again replaces the bytes.
        m_pictures[{subdir, name}] = bytes;
    }
    // Holds "folder/name" for each picture asked for, in the order of asking and including those
    // that are not found. Tests clear it between updates.
    QStringList gets;
    int lists = 0;

private:
    // A cast to the wrong message type gives an empty holder, so the branches try one type after
    // the other. Every path finishes its message, since a command without an answer would leave
    // the client waiting.
    void handle(IfMsgBase *message)
    {
        if (auto list = QIfHolder<IfPosGetImageList>::adopt(qIfCast<IfPosGetImageList>(message))) {
            ++lists;
            auto &images = qCmdResponse<QPosGetImageList>(list.get())->images;
            // The map runs by folder and then by name, so the listing has a fixed order whatever
            // the order of put(). The entry takes the name first and the folder second, the
            // reverse of the key.
            for (const auto &[key, bytes] : m_pictures)
                images.append({key.second, key.first, qint64(bytes.size())});
            list->finish(QCmdResult::Succeeded);
        } else if (auto get = QIfHolder<IfPosGetImage>::adopt(qIfCast<IfPosGetImage>(message))) {
            const QGetPosImageRequest &asked = *qCmdRequest<QPosGetImage>(get.get());
            // Noted before the lookup, so a request that fails is still seen by the test.
            gets << asked.subdir + "/" + asked.name;
            auto found = m_pictures.find({asked.subdir, asked.name});
            if (found == m_pictures.end()) {
                get->finish(QCmdResult::Failed);
                return;
            }
            qCmdResponse<QPosGetImage>(get.get())->data = found->second;
            get->finish(QCmdResult::Succeeded);
        } else {
            // An explicit refusal for other commands, so that an unexpected one shows up as a
            // failed result and not as a wait.
            message->finish(QCmdResult::NotSupported);
        }
    }

    std::map<std::pair<QString, QString>, QByteArray> m_pictures;
    ServedObject m_served;
};

// The order of the members matters: the cache folder must exist before the fixture takes its path
// as an option, and the store needs the app of the fixture. The messages are registered in the
// constructor body, before a test builds a client.
class PosImages : public ::testing::Test
{
protected:
    PosImages() { registerPosMessages(fixture.shell().app()->ioManager()); }

    QString cached(const QString &relative) const { return cache.filePath(relative); }
    // Creates the folder on the way. A failed ASSERT leaves just this helper, not the calling
    // test, though the test is still marked as failed.
    void write(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(cached(relative)).path());
        QFile file(cached(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir cache;
    KivFixture fixture {{"-pos.imagesPath", cache.path()}};
    Store store {fixture.shell().app()};
    PromptRecorder prompts;
};

} // namespace

TEST_F(PosImages, UpdateFetchesWhatDiffersKeepsItsBytesAndStaysInItsTwoFolders)
{
    const QByteArray milk = pngBytes(Qt::white, "Milk");
    store.put("products", "Milk", milk); // same size cached: kept
    store.put("products", "Bread", pngBytes(Qt::yellow, "Bread, fresh")); // other size
    store.put("cashiers", "Anna", pngBytes(Qt::blue)); // missing
    store.put("cashiers", "Tea", pngBytes(Qt::green)); // Tea also a product below
    // Names the server itself would refuse, and a third category.
    store.put("products", "..", pngBytes(Qt::red));
    store.put("products", "a/b", pngBytes(Qt::red));
    store.put("products", "c:d", pngBytes(Qt::red));
    store.put("stock", "Crate", pngBytes(Qt::red));
    // The right length with the wrong content. Milk is missing from the downloads below because
    // the client compares sizes and does not look into the cached file.
    write("products/Milk.png", QByteArray(milk.size(), 'x'));
    // Lacks the note of the listed Bread and is therefore shorter, which marks it as changed.
    write("products/Bread.png", pngBytes(Qt::yellow));
    write("products/Tea.png", pngBytes(Qt::green)); // only a cashier Tea is listed
    write("products/Old.png", pngBytes(Qt::gray)); // obsolete
    write("products/notes.txt", "kept");
    write("other/Old.png", pngBytes(Qt::gray)); // not a category folder
    write("Old.png", pngBytes(Qt::gray));

    QPosImagesClient client(QStringLiteral("tolmarc"), fixture.services());
    EXPECT_EQ(client.imagesFolder(), cache.path());
    client.updateImages();
    EXPECT_EQ(store.lists, 1);
    // Sorted so that the comparison does not depend on the order of the downloads.
    store.gets.sort();
    // Milk has the listed size; "..", "a/b", "c:d" and the stock picture are in the listing but
    // must not even be asked for.
    EXPECT_EQ(store.gets, QStringList({"cashiers/Anna", "cashiers/Tea", "products/Bread"}));
    QFile bread(cached("products/Bread.png"));
    ASSERT_TRUE(bread.open(QIODevice::ReadOnly));
    EXPECT_EQ(bread.readAll(), pngBytes(Qt::yellow, "Bread, fresh"));
    // Tea is listed for cashiers alone, yet the product file stays: a listed name protects a file
    // in either folder.
    EXPECT_TRUE(QFileInfo::exists(cached("products/Tea.png")));
    EXPECT_FALSE(QFileInfo::exists(cached("products/Old.png")));
    EXPECT_TRUE(QFileInfo::exists(cached("products/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(cached("other/Old.png")));
    EXPECT_TRUE(QFileInfo::exists(cached("Old.png")));
    EXPECT_FALSE(QFileInfo::exists(cache.path() + "/stock"));
    // Taken as a path, "a/b" would have created this folder.
    EXPECT_FALSE(QFileInfo::exists(cache.path() + "/products/a"));
    EXPECT_TRUE(prompts.requests().isEmpty());

    // Nothing changed: the one list command and no download.
    store.gets.clear();
    // The names refused above are still listed, so an empty list of downloads also shows that they
    // are refused again.
    client.updateImages();
    EXPECT_EQ(store.lists, 2);
    EXPECT_TRUE(store.gets.isEmpty());

    // A picture that is no PNG is not written.
    store.put("products", "Broken", "not a picture");
    client.updateImages();
    // The picture is requested, since the listing gives its name and size but not its content; the
    // check can come only after the bytes have arrived.
    EXPECT_EQ(store.gets, QStringList({"products/Broken"}));
    EXPECT_FALSE(QFileInfo::exists(cached("products/Broken.png")));
}

TEST_F(PosImages, UpdateFollowsLinksLeavesHiddenFilesAndFetchesOverAFolder)
{
    // The cache is looked at as a file test would: a link counts as the file
    // it names, hidden files are no obsolete pictures, and a folder named as
    // a picture is no cached picture.
    QTemporaryDir elsewhere;
    const QByteArray jam = pngBytes(Qt::red, "Jam");
    const QByteArray tea = pngBytes(Qt::green, "Tea");
    // None.png is left out on purpose, which makes the Dangling link below point at nothing.
    for (const char *name : {"Linked.png", "Gone.png"}) {
        QFile target(elsewhere.filePath(name));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(tea);
    }
    store.put("products", ".Hidden", tea);
    store.put("products", "Linked", tea);
    store.put("products", "Jam", jam);
    // Has the size of the listed picture of that name, so it counts as cached although it is
    // hidden. The .Stale file next to it is in no listing and must still not be removed.
    write("products/.Hidden.png", tea);
    write("products/.Stale.png", tea);
    ASSERT_TRUE(QFile::link(elsewhere.filePath("Linked.png"), cached("products/Linked.png")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("Gone.png"), cached("products/Gone.png")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("None.png"), cached("products/Dangling.png")));
    // A folder in the place of the listed Jam picture. It does not count as cached, so Jam is
    // asked for, but the folder itself must survive the attempt to write.
    ASSERT_TRUE(QDir().mkpath(cached("products/Jam.png")));

    QPosImagesClient client(QStringLiteral("tolmarc"), fixture.services());
    client.updateImages();
    // Linked is absent because the size is read through the link: its target holds the same bytes
    // as the listed picture.
    EXPECT_EQ(store.gets, QStringList({"products/Jam"}));
    struct Case
    {
        const char *path;
        bool kept;
    } cases[] = {{"products/.Hidden.png", true}, {"products/.Stale.png", true},
        {"products/Linked.png", true}, {"products/Gone.png", false},
        {"products/Dangling.png", true}, {"products/Jam.png", true}};
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked as well.
    // With exists() alone the Dangling row would look removed.
    for (const Case &c : cases)
        EXPECT_EQ(
            QFileInfo(cached(c.path)).isSymLink() || QFileInfo::exists(cached(c.path)), c.kept)
            << c.path;
    EXPECT_TRUE(QFileInfo(cached("products/Jam.png")).isDir());
    // Removing an obsolete link takes away the link and leaves the file it names, which lies
    // outside the cache.
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("Gone.png")));
}

TEST_F(PosImages, CancellingStopsBeforeTheNextPictureAndKeepsTheWrittenOnes)
{
    for (const char *name : {"A", "B", "C", "D"})
        store.put("products", name, pngBytes(Qt::white, name));
    QPosImagesClient client(QStringLiteral("tolmarc"), fixture.services());
    // The signal arrives while updateImages() is still running, so the cancel is made from inside
    // the update. At index 2 it leaves A and B written; C is not asked for.
    QObject::connect(&client, &QPosImagesClient::updating, [&](int index) {
        if (index == 2)
            client.cancelUpdate();
    });
    client.updateImages();
    EXPECT_EQ(store.gets, QStringList({"products/A", "products/B"}));
    EXPECT_TRUE(QFileInfo::exists(cached("products/B.png")));
    EXPECT_FALSE(QFileInfo::exists(cached("products/C.png")));
}

TEST_F(PosImages, DialogPreviewsToTheOptionSizeAndOffersTheCachedPicturesNewestFirst)
{
    QTemporaryDir files;
    QImage square(400, 400, QImage::Format_RGB32);
    square.fill(Qt::cyan);
    ASSERT_TRUE(square.save(files.filePath("square.png")));
    {
        // The width option is read from the fixture's arguments, so this part needs a fixture of
        // its own. The scope ends it before the dialogs further down, which use the ordinary one.
        KivFixture narrow({"-pos.imageWidth", "100"});
        QPosImagesFileDialog add(narrow.services(), cache.path(), true, "Milk", "products");
        EXPECT_EQ(add.windowTitle(), QStringLiteral("Add image"));
        EXPECT_EQ(add.nameEdit()->text(), QStringLiteral("Milk"));
        EXPECT_EQ(add.category(), QStringLiteral("products"));
        EXPECT_TRUE(add.pixmap().isNull());
        // A path typed by hand is not loaded; a chosen file is previewed.
        add.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(files.filePath("square.png"));
        EXPECT_TRUE(add.pixmap().isNull());
        add.chooseFile(files.filePath("square.png"));
        // The 400 by 400 picture is scaled to the width of 100, and its shape is kept, so the
        // height is 100 too.
        EXPECT_EQ(add.pixmap().size(), QSize(100, 100));
    }
    write("products/Milk.png", pngBytes(Qt::white));
    write("products/Bread.png", pngBytes(Qt::yellow));
    QFile::remove(cached("products/Milk.png"));
    write("products/Milk.png", pngBytes(Qt::white)); // newest
    // Two writes in a row may get one time stamp: Bread is made a minute older.
    {
        QFile bread(cached("products/Bread.png"));
        ASSERT_TRUE(bread.open(QIODevice::ReadWrite));
        // The time can be set only on an open file, hence the open above without any write.
        ASSERT_TRUE(bread.setFileTime(
            QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // The entry must match exactly, including case: "Milk" is at 0 as the newest, "MILK" matches
    // nothing and gives index -1 with an empty name, and an empty name falls back to the first
    // entry.
    struct Case
    {
        const char *name;
        int selected;
        const char *offered;
    } cases[] = {{"Milk", 0, "Milk"}, {"MILK", -1, ""}, {"", 0, "Milk"}};
    for (const Case &c : cases) {
        QPosImagesFileDialog remove(fixture.services(), cache.path(), false, c.name, "products");
        EXPECT_EQ(remove.windowTitle(), QStringLiteral("Remove image"));
        // Both pictures are offered in each case; the name passed in decides the selection and
        // does not filter the list.
        ASSERT_EQ(remove.findChild<QComboBox *>(QStringLiteral("nameComboBox"))->count(), 2)
            << c.name;
        EXPECT_EQ(remove.findChild<QComboBox *>(QStringLiteral("nameComboBox"))->currentIndex(),
            c.selected)
            << c.name;
        EXPECT_EQ(remove.imageName(), QString::fromLatin1(c.offered)) << c.name;
        // Changing the folder must fill the name list again. This test puts nothing under
        // cashiers, so the list becomes empty.
        remove.findChild<QComboBox *>(QStringLiteral("subdirComboBox"))->setCurrentText("cashiers");
        EXPECT_EQ(remove.findChild<QComboBox *>(QStringLiteral("nameComboBox"))->count(), 0);
    }
}
