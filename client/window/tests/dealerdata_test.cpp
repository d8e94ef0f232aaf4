// The dealer branding data with branding packages built by rcc -binary: the
// built-in branding, a package with one picture, a package document with a
// server section, tag expansion, and a file that is no resource file.

#include "client/window/dealerdata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how branding is put together from a built-in set and an optional resource package named
// system.dll. A test first writes the package into its own temporary folder, or leaves the folder
// empty, and then constructs QDealerData on that folder. The mode set afterwards selects between
// client and server values, so tests that compare both modes use two objects on the same folder.
// Pictures are recognised by their size, texts by their wording.
class DealerData : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a folder that
    // could not be created.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Builds "system.dll" beside the executable from the files (name, content).
    void package(const QList<QPair<QString, QByteArray>> &files)
    {
        // The sources need to live only until rcc has run, because the binary package carries
        // their content; this folder goes when the helper returns.
        QTemporaryDir source;
        ASSERT_TRUE(source.isValid());
        QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
        for (const auto &file : files) {
            // The name is used twice, as the file beside package.qrc and as the entry in it, since
            // rcc resolves entries relative to the qrc file. The file is closed at the end of each
            // turn of the loop, before rcc reads it.
            QFile out(source.filePath(file.first));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.second);
            qrc += QStringLiteral("<file>%1</file>").arg(file.first);
        }
        qrc += QStringLiteral("</qresource></RCC>");
        QFile qrcFile(source.filePath(QStringLiteral("package.qrc")));
        ASSERT_TRUE(qrcFile.open(QIODevice::WriteOnly));
        qrcFile.write(qrc.toUtf8());
        // rcc is a separate process, so the buffered text must be on disk before it starts.
        qrcFile.close();
        QProcess rcc;
        rcc.setWorkingDirectory(source.path());
        rcc.start(QStringLiteral(TOLMARC_RCC),
            {QStringLiteral("-binary"), QStringLiteral("package.qrc"), QStringLiteral("-o"),
                m_folder.filePath(QStringLiteral("system.dll"))});
        // False after 60 seconds, and also when rcc could not be started at all.
        ASSERT_TRUE(rcc.waitForFinished(60000));
        ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
    }

    static QByteArray png(int width, int height)
    {
        // A new QImage has undefined pixels, hence the fill. The colour does not matter to the
        // tests, which look at the size.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QTemporaryDir m_folder;
};

TEST_F(DealerData, BuiltInBrandingByMode)
{
    QDealerData dealer(m_folder.path());
    EXPECT_FALSE(dealer.isPackageRegistered());
    EXPECT_EQ(dealer.name(), QStringLiteral("Varnholtsystems"));
    EXPECT_EQ(dealer.longName(), QStringLiteral("KIV Professional"));
    EXPECT_EQ(dealer.shortName(), QStringLiteral("KIV"));
    // A tag without a value answers with its own name; the tag expansion further down relies on
    // the same rule.
    EXPECT_EQ(dealer.string(QStringLiteral("unknownTag")), QStringLiteral("unknownTag"));
    dealer.setServerMode(false);
    EXPECT_EQ(dealer.brandingImage().size(), QSize(640, 480));
    // The same proportions at a height of 160: 640 * 160 / 480 = 213.3, which gives a width of
    // 213.
    EXPECT_EQ(dealer.smallBrandingImage().size(), QSize(213, 160));
    // Images of different formats can compare unequal even when they show the same picture, so the
    // reference is first converted to the format that the pixmap yields.
    EXPECT_EQ(dealer.cameraBitmap(true).toImage(),
        QImage(QStringLiteral(":/icons/dealer/camera_bitmap_client_dark.png"))
            .convertToFormat(dealer.cameraBitmap(true).toImage().format()));
    EXPECT_EQ(dealer.splashScreen().size(), QSize(640, 360));
    EXPECT_FALSE(dealer.logo().isNull());
    EXPECT_FALSE(dealer.dealerBitmap().isNull());
    EXPECT_TRUE(dealer.pixmap(QStringLiteral("missing.png")).isNull());
    // The built-in pictures are drawn ones: the background darkens towards
    // its corners, and the logos lie on a transparent ground.
    const QImage background = dealer.brandingImage();
    // Compares a corner with the centre; a background of one flat colour would fail here.
    EXPECT_NE(background.pixelColor(0, 0),
        background.pixelColor(background.width() / 2, background.height() / 2));
    EXPECT_EQ(dealer.logo().toImage().pixelColor(0, 0).alpha(), 0);
    const QImage header = dealer.pixmap(QStringLiteral("logo_header")).toImage();
    EXPECT_EQ(header.pixelColor(0, 0).alpha(), 0);
    EXPECT_GE(header.height(), 52) << "not scaled up in the 52 pixel header";

    QDealerData server(m_folder.path());
    server.setServerMode(true);
    EXPECT_EQ(server.longName(), QStringLiteral("Dunmere"));
    EXPECT_EQ(server.shortName(), QStringLiteral("DUN"));
    EXPECT_EQ(server.name(), QStringLiteral("Varnholtsystems"));
    EXPECT_NE(server.brandingImage(), dealer.brandingImage());

    // Both {longName} tags are replaced, not just the first. {nothing} has the form of a tag but
    // no value, so its bare name remains, while {not a tag} contains spaces and keeps its braces.
    EXPECT_EQ(dealer.replaceTaggedStrings(
                  QStringLiteral("{longName} by {name}: {longName}, {nothing} {not a tag}")),
        QStringLiteral(
            "KIV Professional by Varnholtsystems: KIV Professional, nothing {not a tag}"));
}

TEST_F(DealerData, APackageWithOnlyTheLogoOverridesTheLogoAlone)
{
    package({{QStringLiteral("logo.png"), png(10, 10)}});
    QDealerData dealer(m_folder.path());
    EXPECT_TRUE(dealer.isPackageRegistered());
    EXPECT_EQ(dealer.logo().size(), QSize(10, 10));
    // Pictures that the package lacks still come from the built-in set, at their built-in sizes.
    EXPECT_EQ(dealer.splashScreen().size(), QSize(640, 360));
    EXPECT_EQ(dealer.cameraBitmap(false).size(), QSize(640, 480));
    EXPECT_EQ(dealer.name(), QStringLiteral("Varnholtsystems")) << "the built-in document";
}

TEST_F(DealerData, APackageDocumentWithAServerSection)
{
    package({{QStringLiteral("dealer.xml"),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><dealer>"
                   "<client><longName>Client Pro</longName></client>"
                   "<server><longName>Server Pro</longName><name>Server Dealer</name></server>"
                   "<name>Dealer Ltd</name><url>https://dealer.example/</url></dealer>")}});
    QDealerData client(m_folder.path());
    client.setServerMode(false);
    EXPECT_EQ(client.longName(), QStringLiteral("Client Pro"));
    // The client section has no name element, so the value comes from the top level of the
    // document.
    EXPECT_EQ(client.name(), QStringLiteral("Dealer Ltd"));
    // The built-in document does have a short name, but a package document replaces it as a whole.
    // The missing value therefore falls back to the tag itself, not to KIV.
    EXPECT_EQ(client.shortName(), QStringLiteral("shortName")) << "not in the package's document";
    EXPECT_EQ(client.replaceTaggedStrings(QStringLiteral("{name} {url}")),
        QStringLiteral("Dealer Ltd https://dealer.example/"));
    QDealerData server(m_folder.path());
    server.setServerMode(true);
    EXPECT_EQ(server.longName(), QStringLiteral("Server Pro"));
    // Here the section does have a name, and it wins over the top-level Dealer Ltd.
    EXPECT_EQ(server.name(), QStringLiteral("Server Dealer"));
}

TEST_F(DealerData, AFileThatIsNoResourceFileLeavesTheBuiltInBranding)
{
    QFile file(m_folder.filePath(QStringLiteral("system.dll")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ not a resource file");
    // Closing flushes the text, so the constructor below finds the full content and not an empty
    // file.
    file.close();
    QDealerData dealer(m_folder.path());
    // The refused file must count as no package at all, with texts and pictures both falling back.
    EXPECT_FALSE(dealer.isPackageRegistered());
    EXPECT_EQ(dealer.longName(), QStringLiteral("KIV Professional"));
    EXPECT_FALSE(dealer.logo().isNull());
}

} // namespace
