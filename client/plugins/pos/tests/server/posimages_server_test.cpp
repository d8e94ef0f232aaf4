// The POS pictures end to end: the console's images client against the real
// server's picture store, with the console logged in to the server.

#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/posimagesfiledialog.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kImages = QStringLiteral("object.pos.images..tolmarc");

class PosImagesServer : public TolmarcServerTest
{
protected:
    // The server's list, through the console's connection.
    QList<QPosImageInfo> serverList(KivFixture &console)
    {
        IfApp *app = console.shell().app();
        QIfHolder<QPosGetImageList> list = qIoCreate<QPosGetImageList>(app->ioManager());
        app->objectManager()->object<IfObjectProxy>(kImages)->request(list.get());
        EXPECT_TRUE(waitFor([&] { return list->isFinished(); }, 10000));
        return list->responseRecord().images;
    }

    // Adds through the dialog: the file chosen, the category and the name
    // typed, accepted. What the dialog showed is recorded.
    QDialog::DialogCode addThrough(
        QPosImagesClient &client, const QString &file, const QString &category, const QString &name)
    {
        QSize preview;
        QPopupRunner::setDialogResponder([&](QDialog *dialog) {
            auto *images = qobject_cast<QPosImagesFileDialog *>(dialog);
            if (!file.isEmpty())
                images->chooseFile(file);
            if (images->findChild<QComboBox *>(QStringLiteral("subdirComboBox"))->findText(category)
                < 0)
                images->findChild<QComboBox *>(QStringLiteral("subdirComboBox"))
                    ->addItem(category); // a third category
            images->findChild<QComboBox *>(QStringLiteral("subdirComboBox"))
                ->setCurrentText(category);
            images->nameEdit()->setText(name);
            preview = images->pixmap().size();
            return int(QDialog::Accepted);
        });
        client.addImage(name, QStringLiteral("products"));
        QPopupRunner::setDialogResponder({});
        m_preview = preview;
        return QDialog::Accepted;
    }

    QSize m_preview;
};

} // namespace

TEST_F(PosImagesServer, AddUpdateAndRemoveMirrorTheServersStore)
{
    QTemporaryDir cache;
    QTemporaryDir files;
    ASSERT_TRUE(cache.isValid() && files.isValid());
    KivFixture console({"-pos.imagesPath", cache.path()});
    registerPosMessages(console.shell().app()->ioManager());
    ASSERT_TRUE(logInLocally(console, *m_server));
    ASSERT_TRUE(waitFor([&] {
        QIfHolder<IfObjectProxy> proxy
            = console.shell().app()->objectManager()->object<IfObjectProxy>(kImages);
        return proxy && proxy->isAttached();
    }));

    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString wide = files.filePath("wide.png");
    ASSERT_TRUE(picture.save(wide));

    PromptRecorder prompts;
    QPosImagesClient client(QStringLiteral("tolmarc"), console.services());
    EXPECT_EQ(client.imageFilePath("Anna", "cashiers"), cache.path() + "/cashiers/Anna.png");

    // "Add image" sends the preview, 230 x 115, and caches it only when
    // its folder is there (no update ran yet).
    addThrough(client, wide, "products", "Milk");
    EXPECT_EQ(m_preview, QSize(230, 115));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text, QStringLiteral("Image was added."));
    EXPECT_FALSE(QFileInfo::exists(client.imageFilePath("Milk", "products")));
    addThrough(client, wide, "cashiers", "Anna");
    QList<QPosImageInfo> listed = serverList(console);
    ASSERT_EQ(listed.size(), 2);

    // A third category reaches the server and is refused with 5; accepting
    // without a file sends nothing.
    prompts.clear();
    addThrough(client, wide, "stock", "Crate");
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests().at(0).text.contains("Unable to add image!"));
    EXPECT_TRUE(prompts.requests().at(0).text.contains("PosAddImage"));
    prompts.clear();
    addThrough(client, QString(), "products", "Nothing");
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_EQ(serverList(console).size(), 2);

    // "Update images" mirrors the store under the two category folders; an
    // obsolete picture goes, a file of another folder stays.
    QDir().mkpath(cache.filePath("products"));
    QDir().mkpath(cache.filePath("other"));
    picture.save(cache.filePath("products/Bread.png"));
    picture.save(cache.filePath("other/Bread.png"));
    int looked = 0;
    QObject::connect(&client, &QPosImagesClient::updating, [&] { ++looked; });
    client.updateImages();
    EXPECT_EQ(looked, 2);
    for (const QPosImageInfo &image : listed) {
        const QFileInfo cached(client.imageFilePath(image.name, image.subdir));
        EXPECT_TRUE(cached.exists()) << image.name.toStdString();
        EXPECT_EQ(cached.size(), image.size) << image.name.toStdString();
        EXPECT_EQ(QImage(cached.filePath()).size(), QSize(230, 115));
    }
    EXPECT_FALSE(QFileInfo::exists(cache.filePath("products/Bread.png")));
    EXPECT_TRUE(QFileInfo::exists(cache.filePath("other/Bread.png")));

    // Nothing changed: the second update writes nothing.
    const QDateTime written = QFileInfo(client.imageFilePath("Milk", "products")).lastModified();
    client.updateImages();
    EXPECT_EQ(QFileInfo(client.imageFilePath("Milk", "products")).lastModified(), written);

    // "Remove image" picks the cached Milk and deletes it on both sides.
    prompts.clear();
    QString offered;
    QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        auto *remove = qobject_cast<QPosImagesFileDialog *>(dialog);
        offered = remove->imageName();
        return int(QDialog::Accepted);
    });
    client.removeImage("Milk", "products");
    QPopupRunner::setDialogResponder({});
    EXPECT_EQ(offered, QStringLiteral("Milk"));
    EXPECT_FALSE(QFileInfo::exists(client.imageFilePath("Milk", "products")));
    listed = serverList(console);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0).name, QStringLiteral("Anna"));
    console.shell().connection()->disconnect();
}
