/*
 * Exercises writing and reading image files in a folder that is created fresh for each test below
 * a temporary directory. The tests build PNG data in memory, write it through the functions under
 * test and read it back to check scaling, unchanged copies and the refusal of names that point
 * elsewhere.
 */
#include "server/base/imagefiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Makes a valid PNG of the given size without touching the disk; the buffer writes straight into
// the returned bytes.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ImageFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Neither "persons" nor "images" exists yet, so the whole path has to be created.
        setImageFolder(m_folder, m_root.path() + QStringLiteral("/persons/images"));
    }

    // Measures the stored image by decoding the file again. An unreadable file gives an invalid
    // size, which matches no expected row.
    QSize writtenSize(const QString &name)
    {
        QByteArray bytes;
        if (!readImageFile(m_folder, name, bytes))
            return QSize();
        return QImage::fromData(bytes, "PNG").size();
    }

    QTemporaryDir m_root;
    QDir m_folder;
};

TEST_F(ImageFiles, SetFolderCreatesItWithItsParents)
{
    EXPECT_TRUE(m_folder.exists());
    EXPECT_EQ(m_folder.absolutePath(), m_root.path() + QStringLiteral("/persons/images"));
}

TEST_F(ImageFiles, ImagesAreScaledDownToFitButNeverUp)
{
    struct Row
    {
        QSize source;
        int maxWidth;
        int maxHeight;
        QSize written;
    };
    // The tighter limit sets one factor for both sides. 400 x 200 within 100 x 100 takes the
    // smaller of 1/4 and 1/2, giving 100 x 50; within 1000 x 50 the height decides, again 1/4. 50
    // x 40 already fits and stays.
    const Row rows[] = {
        {{400, 200}, 100, 100, {100, 50}},
        {{50, 40}, 100, 100, {50, 40}},
        {{200, 400}, 100, 100, {50, 100}},
        {{400, 200}, 1000, 50, {100, 50}},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(writeImageFile(m_folder, QStringLiteral("p.png"),
            pngOf(row.source.width(), row.source.height()), row.maxWidth, row.maxHeight));
        EXPECT_EQ(writtenSize(QStringLiteral("p.png")), row.written)
            << row.source.width() << "x" << row.source.height();
    }
}

TEST_F(ImageFiles, WithoutLimitsTheBytesAreWrittenAsTheyAre)
{
    // With both limits 0 the data is not decoded, so even text passes; the same bytes fail below
    // once limits call for scaling.
    const QByteArray notAnImage("plain bytes, no PNG");
    ASSERT_TRUE(writeImageFile(m_folder, QStringLiteral("raw.bin"), notAnImage, 0, 0));
    QByteArray back;
    ASSERT_TRUE(readImageFile(m_folder, QStringLiteral("raw.bin"), back));
    EXPECT_EQ(back, notAnImage);

    EXPECT_FALSE(writeImageFile(m_folder, QStringLiteral("empty.bin"), QByteArray(), 0, 0));
    EXPECT_FALSE(writeImageFile(m_folder, QStringLiteral("bad.png"), notAnImage, 100, 100))
        << "no PNG";
    EXPECT_FALSE(writeImageFile(m_folder, QStringLiteral("zero.png"), pngOf(40, 40), 0, 100))
        << "one limit 0 gives an empty image";
    EXPECT_FALSE(readImageFile(m_folder, QStringLiteral("missing.png"), back));
}

// A name is one file of the folder: nothing is written outside it, nothing
// outside it is read.
TEST_F(ImageFiles, NamesThatLeaveTheFolderAreRefused)
{
    // This is where "../secret.png" leads from the image folder, so a name that got through would
    // find a real file to read or overwrite.
    QFile outside(m_root.path() + QStringLiteral("/persons/secret.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();

    // Backslashes are refused too, although Linux treats them as ordinary characters in a file
    // name.
    const char *names[] = {
        "../secret.png", "..", ".", "", "sub/p.png", "/etc/passwd", "..\\secret.png", "a\\b.png"};
    for (const char *name : names) {
        QByteArray bytes;
        EXPECT_FALSE(readImageFile(m_folder, QString::fromLatin1(name), bytes)) << name;
        EXPECT_TRUE(bytes.isEmpty()) << name;
        EXPECT_FALSE(writeImageFile(m_folder, QString::fromLatin1(name), "x", 0, 0)) << name;
    }
    // Still the first content, so none of the writes of "x" reached it.
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("outside"));
    // Two leading dots alone do not make a name leave the folder.
    EXPECT_TRUE(isPlainImageFileName(QStringLiteral("..hidden.png")));
}

} // namespace
