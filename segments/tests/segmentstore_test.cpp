// Segment files: cut at key pictures and read back across segments, a crash
// left open repaired at the next start without losing a whole record, the
// oldest segments of all channels going first beyond the size, and a folder
// that vanished.

#include "segments/segmentstore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kKey = QStringLiteral("video..live..0..pelk.one..1");
const qint64 kStart = 1700000000000;

// 25 pictures a second, a key picture every 10, 1000 bytes each.
QSegmentFrame picture(qint64 timeMs, int index)
{
    QSegmentFrame f;
    f.codec = 5;
    f.key = index % 10 == 0;
    f.timeMs = timeMs;
    f.width = 320;
    f.height = 240;
    f.data = QByteArray(1000, char(index));
    return f;
}

void record(QSegmentStore::Writer &writer, qint64 startMs, int pictures)
{
    for (int i = 0; i < pictures; ++i)
        ASSERT_TRUE(writer.write(picture(startMs + 40 * i, i)));
}

QList<qint64> readTimes(const IfSegmentIndex &index, const QString &key, qint64 from)
{
    QList<qint64> times;
    QSegmentReader reader(&index, key);
    if (!reader.seek(from))
        return times;
    QSegmentFrame f;
    while (reader.next(&f))
        times.append(f.timeMs);
    return times;
}

TEST(SegmentStore, CutAtKeyPicturesReadAcrossAndFromAKeyPicture)
{
    QTemporaryDir dir;
    QSegmentStore store(dir.path(), 0);
    {
        auto writer = store.writer(kKey, 1000);
        record(*writer, kStart, 100); // four seconds
    }
    const QStringList files
        = QDir(dir.filePath(segmentKeyFolder(kKey))).entryList({"*.seg"}, QDir::Files);
    EXPECT_EQ(files.size(), 4);
    const auto spans = store.spans(kKey, 0, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].startMs, kStart);
    EXPECT_EQ(spans[0].endMs, kStart + 99 * 40);
    // From the middle of a group: its key picture, then on to the end.
    const QList<qint64> times = readTimes(store, kKey, kStart + 45 * 40);
    ASSERT_FALSE(times.isEmpty());
    EXPECT_EQ(times.first(), kStart + 40 * 40);
    EXPECT_EQ(times.last(), kStart + 99 * 40);
    EXPECT_EQ(times.size(), 60);
    EXPECT_EQ(segmentFolderKey(segmentKeyFolder(kKey)), kKey);
    EXPECT_TRUE(segmentFolderKey(QStringLiteral("..")).isEmpty());
}

TEST(SegmentStore, ACrashLeftOpenIsRebuiltToItsLastWholeRecord)
{
    QTemporaryDir dir;
    // What a crash leaves: a segment under its open name, with half a record
    // at its end.
    const QString folder = dir.filePath(segmentKeyFolder(kKey));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QStringLiteral("%1/%2.seg").arg(folder).arg(kStart));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 30; ++i)
        file.write(segmentRecord(picture(kStart + 40 * i, i)));
    file.write(segmentRecord(picture(kStart + 30 * 40, 30)).left(500));
    file.close();

    QSegmentStore store(dir.path(), 0);
    ASSERT_TRUE(store.rebuild());
    const QList<qint64> times = readTimes(store, kKey, kStart);
    ASSERT_EQ(times.size(), 30);
    EXPECT_EQ(times.last(), kStart + 29 * 40);
    const QStringList files = QDir(folder).entryList({"*.seg"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first(), QStringLiteral("%1-%2.seg").arg(kStart).arg(kStart + 29 * 40));
    EXPECT_EQ(store.firstTime(), kStart);
    // A left-open file without one whole record goes.
    QFile empty(QStringLiteral("%1/%2.seg").arg(folder).arg(kStart + 5000));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("\x10\0", 2);
    empty.close();
    ASSERT_TRUE(store.rebuild());
    EXPECT_EQ(QDir(folder).entryList({"*.seg"}, QDir::Files).size(), 1);
}

TEST(SegmentStore, TheOldestOfAllChannelsGoesFirstBeyondTheSize)
{
    QTemporaryDir dir;
    const QString other = QStringLiteral("video..live..0..pelk.one..2");
    // Each one-second segment holds 25 records of about 1044 bytes.
    QSegmentStore store(dir.path(), 3 * 26500);
    {
        auto a = store.writer(kKey, 1000);
        auto b = store.writer(other, 1000);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(b->write(picture(kStart + 40 * i, i)));
            ASSERT_TRUE(a->write(picture(kStart + 20 + 40 * i, i)));
        }
    }
    EXPECT_LE(store.totalBytes(), 3 * 26500);
    // What is left is the newest of both channels.
    const auto left = store.spans(kKey, 0, 0);
    const auto leftOther = store.spans(other, 0, 0);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(leftOther.empty());
    EXPECT_GE(std::min(left.front().startMs, leftOther.front().startMs), kStart + 2000);
    // The same after a restart.
    QSegmentStore again(dir.path(), 3 * 26500);
    ASSERT_TRUE(again.rebuild());
    EXPECT_EQ(again.totalBytes(), store.totalBytes());
}

TEST(SegmentStore, AFolderThatVanishedFailsWithItsReasonAndKeepsNothingHalf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(path));
    QSegmentStore store(path, 0);
    auto writer = store.writer(kKey, 1000);
    record(*writer, kStart, 20);
    writer->close();
    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_FALSE(writer->write(picture(kStart + 2000, 50)));
    EXPECT_TRUE(writer->error().contains(QStringLiteral("does not exist")));
    EXPECT_FALSE(QDir(path).exists());
}

TEST(SegmentStore, PlainKeyFoldersStayInsideTheStore)
{
    QTemporaryDir dir;
    const QString unsafe = QStringLiteral("../camera1");
    {
        QSegmentStore store(dir.path(), 0, QSegmentStore::KeyFolders::Plain);
        for (const QString &key : {QStringLiteral("camera0"), unsafe, QStringLiteral("c_x")}) {
            auto writer = store.writer(key, 1000);
            record(*writer, kStart, 20);
        }
    }
    QStringList folders = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.sort();
    EXPECT_EQ(folders,
        QStringList({QStringLiteral("c_..%2Fcamera1"), QStringLiteral("c_c_x"),
            QStringLiteral("camera0")}));
    // Read back under the same keys, and only those asked for.
    QSegmentStore again(dir.path(), 0, QSegmentStore::KeyFolders::Plain);
    ASSERT_TRUE(again.rebuild(nullptr, {QStringLiteral("camera0"), unsafe}));
    QStringList keys = again.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({unsafe, QStringLiteral("camera0")}));
    EXPECT_EQ(readTimes(again, unsafe, kStart).size(), 20);
}

} // namespace
