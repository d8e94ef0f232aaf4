// The recorder stand-in's recording: segments cut at key pictures, spans,
// reading across segments from a key picture, retention by size and age,
// and a recording that cannot write.

#include "recorder/recorderarchive.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// 25 pictures a second, a key picture every 10, 1000 bytes each.
QRecorderPacketPtr picture(qint64 timeMs, int index)
{
    auto p = std::make_shared<QRecorderPacket>();
    p->codec = 5;
    p->key = index % 10 == 0;
    p->timeMs = timeMs;
    p->width = 320;
    p->height = 240;
    p->data = QByteArray(1000, char(index));
    return p;
}

void record(IfRecorderPacketSink *writer, qint64 startMs, int pictures)
{
    for (int i = 0; i < pictures; ++i)
        writer->offer(0, picture(startMs + 40 * i, i));
}

struct Fixture
{
    QTemporaryDir dir;
    QStringList lines;
    QList<QPair<int, bool>> recording;
    std::unique_ptr<QRecorderArchive> archive;

    explicit Fixture(double maxGiB = 10, int maxDays = 30, int retryMs = 30000)
    {
        archive = std::make_unique<QRecorderArchive>(
            dir.path(), maxGiB, maxDays, 1, [this](const QString &line) { lines << line; },
            [this](int camera, bool stopped) { recording << qMakePair(camera, stopped); }, retryMs);
        archive->rebuildIndex(2);
    }
};

const qint64 kNow = QDateTime::currentMSecsSinceEpoch() - 600000;

TEST(RecorderArchive, SegmentsAreCutAtKeyPicturesAndReadAcross)
{
    Fixture f;
    record(f.archive->writer(0), kNow, 100); // four seconds
    f.archive->closeAll();
    const QStringList files
        = QDir(f.dir.filePath(QStringLiteral("camera0"))).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString();
    const auto spans = f.archive->spans(0, 0, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].startMs, kNow);
    EXPECT_EQ(spans[0].endMs, kNow + 99 * 40);

    QRecorderArchiveReader reader(f.archive.get(), 0);
    ASSERT_TRUE(reader.seek(kNow + 1234));
    EXPECT_EQ(reader.position(), kNow + 30 * 40); // the key picture before
    int read = 0;
    qint64 last = 0;
    while (QRecorderPacketPtr p = reader.next()) {
        EXPECT_GT(p->timeMs, last);
        last = p->timeMs;
        ++read;
    }
    EXPECT_EQ(read, 70);
    EXPECT_FALSE(f.archive->keyAt(1, kNow)); // nothing of camera 1
    EXPECT_TRUE(f.archive->keyAt(0, kNow + 500)->key);
}

TEST(RecorderArchive, ReadsTheSegmentsOfEarlierRecordings)
{
    // What the recorder wrote before: camera<N> folders of records of an
    // int32 little-endian length and the packet's media frame body of
    // stream 0, one segment closed, one left open by a crash.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("camera1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto write = [&](const QString &name, qint64 startMs, int pictures) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < pictures; ++i) {
            const QByteArray body = picture(startMs + 40 * i, i)->frameBody(0, 0);
            char head[4];
            qToLittleEndian<qint32>(body.size(), head);
            file.write(head, 4);
            file.write(body);
        }
    };
    write(QStringLiteral("%1-%2.seg").arg(kNow).arg(kNow + 24 * 40), kNow, 25);
    write(QStringLiteral("%1.seg").arg(kNow + 1000), kNow + 1000, 25);
    QRecorderArchive archive(dir.path(), 10, 30, 1, [](const QString &) {}, {});
    archive.rebuildIndex(2);
    const auto spans = archive.spans(1, 0, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].startMs, kNow);
    EXPECT_EQ(spans[0].endMs, kNow + 1000 + 24 * 40);
    QRecorderArchiveReader reader(&archive, 1);
    ASSERT_TRUE(reader.seek(kNow));
    int read = 0;
    while (QRecorderPacketPtr p = reader.next()) {
        EXPECT_EQ(p->data, picture(p->timeMs, read % 25)->data);
        ++read;
    }
    EXPECT_EQ(read, 50);
}

TEST(RecorderArchive, RetentionDeletesTheOldestSegmentsFirst)
{
    {
        // About 100 KB a camera against a limit of 150 KB.
        Fixture f(150.0 / (1024 * 1024));
        record(f.archive->writer(0), kNow, 100);
        record(f.archive->writer(1), kNow + 4000, 100);
        f.archive->closeAll();
        EXPECT_LE(f.archive->totalBytes(), 150 * 1024);
        EXPECT_TRUE(
            f.archive->spans(0, 0, 0).empty() || f.archive->spans(0, 0, 0)[0].startMs > kNow);
        const auto newest = f.archive->spans(1, 0, 0);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0].endMs, kNow + 4000 + 99 * 40);
    }
    {
        // Age: what ended before maxDays goes, at once and at the next start.
        Fixture f(10, 1);
        const qint64 old = kNow - 3 * 86400000LL;
        record(f.archive->writer(0), old, 60);
        record(f.archive->writer(0), kNow, 60);
        f.archive->closeAll();
        const auto spans = f.archive->spans(0, 0, 0);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].startMs, kNow);
    }
}

TEST(RecorderArchive, AFolderThatTakesNothingStopsOnlyThatCameraOnce)
{
    Fixture f;
    QFile blocker(f.dir.filePath(QStringLiteral("camera1")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    record(f.archive->writer(1), kNow, 50);
    record(f.archive->writer(0), kNow, 50);
    f.archive->closeAll();
    EXPECT_EQ(f.lines.filter(QStringLiteral("Camera 1: recording stopped")).size(), 1);
    ASSERT_EQ(f.recording.size(), 1);
    EXPECT_EQ(f.recording[0], qMakePair(1, true));
    EXPECT_EQ(f.archive->spans(0, 0, 0).size(), 1u);
    EXPECT_TRUE(f.archive->spans(1, 0, 0).empty());
}

TEST(RecorderArchive, AStoppedRecordingIsTriedAgainAndResumes)
{
    Fixture f(10, 30, 0); // try again at once
    QFile blocker(f.dir.filePath(QStringLiteral("camera1")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    record(f.archive->writer(1), kNow, 20);
    ASSERT_TRUE(QFile::remove(blocker.fileName())); // room again
    record(f.archive->writer(1), kNow + 2000, 20);
    f.archive->closeAll();
    ASSERT_EQ(f.recording.size(), 2);
    EXPECT_EQ(f.recording[0], qMakePair(1, true));
    EXPECT_EQ(f.recording[1], qMakePair(1, false));
    const auto spans = f.archive->spans(1, 0, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].startMs, kNow + 2000);
    EXPECT_EQ(f.lines.filter(QStringLiteral("Camera 1: recording stopped")).size(), 1);
    EXPECT_EQ(f.lines.filter(QStringLiteral("Camera 1: recording again")).size(), 1);
}

} // namespace
