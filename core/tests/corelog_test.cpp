/*
 * Checks a log that turns each entry into stamped, padded lines and passes them to a rotating set
 * of files, a list of recent lines, standard output if asked, and observers. Notifications are
 * logged as well and then go to a sink, or wait for one. Most tests open the log on a temporary
 * folder, write entries and compare the file's bytes with the recent lines. Small size limits
 * force rotations, and blocked paths force failures. Fake users, connections and commands stand in
 * for the objects that a configuration change names.
 */
#include "core/corelog.h"

#include "core/ifmsg.h"
#include "core/ifuserex.h"
#include "core/timefunctions.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

namespace {

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray readFile(const QDir &dir, int number)
{
    QFile file(dir.filePath(QCoreLog::fileName(number)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A failed ASSERT returns from this helper and not from the calling test; it also requires the
// helper to return void.
void writeFile(const QDir &dir, int number, const QByteArray &content)
{
    QFile file(dir.filePath(QCoreLog::fileName(number)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The part of a line after its time stamp; checks the stamp's form.
QString withoutTimeStamp(const QString &line)
{
    static const QRegularExpression stamp(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} "));
    EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    // The stamp takes 20 characters: 8 for the time, a blank, 10 for the date and another blank.
    return line.mid(20);
}

QStringList recentLines(QCoreLog &log)
{
    QStringList lines;
    log.lastEntries(&lines, 0);
    return lines;
}

struct LogFixture : ::testing::Test
{
    // Declared before dir, which is initialised with its path.
    QTemporaryDir tmp;
    QDir dir {tmp.path()};
};

using CountingCallback = NotifyRecorder;

// Keeps a copy of each record in the order of arrival, so the tests can look at them after
// receive() has returned.
struct RecordingSink : IfLogNotificationSink
{
    void receive(const QDvrEvent &record) override { records.push_back(record); }
    std::vector<QDvrEvent> records;
};

// Has just enough of a user for the log to look up: the login is the one answer that carries data.
struct FakeUser : IfUserEx
{
    Q_IF_COUNTED
public:
    explicit FakeUser(QString name)
        : m_name(std::move(name))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUserEx, IfUnknownObject>(this, id, out);
    }
    QString login() override { return m_name; }
    QString description() override { return QString(); }
    IfUserGroup *group() override { return nullptr; }
    bool hasAccess(const QString &) override { return false; }
    bool isAdmin(const QString &) override { return false; }
    bool hasChannelRight(const QString &, int, int) override { return false; }
    bool hasRight(const QString &, const QString &, int) override { return false; }

private:
    QString m_name;
};

// A context that is some other counted object, not a user.
struct FakeConnection : IfUnknownObject
{
    Q_IF_COUNTED
public:
    // Answers for the plain counted interface and refuses the rest, so asking it for a user fails.
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }
};

// Owns one reference to its context from setContext() until it is destroyed, which the reference
// counts checked further down rely on.
struct FakeCommand : IfMsgBase
{
    Q_IF_COUNTED
public:
    explicit FakeCommand(QString type)
        : m_type(std::move(type))
    { }
    ~FakeCommand() override
    {
        if (m_context)
            m_context->release();
    }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfMsgBase, IfUnknownObject>(this, id, out);
    }
    QIfId interfaceId() override { return QIfId(); }
    QString typeName() override { return m_type; }
    // A context can be set once; a second call is refused and leaves the first in place. Setting
    // null succeeds, takes no reference and leaves the context open to be set later.
    bool setContext(IfUnknownObject *context) override
    {
        if (m_context)
            return false;
        m_context = context;
        if (m_context)
            m_context->addRef();
        return true;
    }
    // Lends the pointer without adding a reference, so the caller must not release it.
    IfUnknownObject *context() override { return m_context; }
    bool setSource(const QString &) override { return false; }
    QString source() override { return QString(); }
    bool isCommand() override { return true; }
    bool isPending() override { return true; }
    void cancel() override { }
    void finish(qint32) override { }
    void setResult(bool) override { }

private:
    QString m_type;
    IfUnknownObject *m_context = nullptr;
};

} // namespace

TEST(CoreLogFormat, LineHasPaddedSourceAndCategoryAndCrLf)
{
    // The source is padded to 30 characters and the category to 20, so "Core" is followed by 16
    // blanks.
    const QString stamp = QStringLiteral("12:00:00 01.02.2024 ");
    EXPECT_EQ(QCoreLog::formatLine(
                  stamp, QString(), QStringLiteral("Core"), QStringLiteral("> Plugins init")),
        stamp + "| " + QString(30, ' ') + " | Core" + QString(16, ' ') + " | > Plugins init\r\n");

    // Texts wider than their column, here 35 and 22 characters, are written whole and push the
    // rest of the line to the right.
    const QString longSource(35, 'S');
    const QString longCategory(22, 'C');
    EXPECT_EQ(QCoreLog::formatLine(stamp, longSource, longCategory, QStringLiteral("m")),
        stamp + "| " + longSource + " | " + longCategory + " | m\r\n");
    // Placeholders inside the texts are written as they stand.
    EXPECT_EQ(QCoreLog::formatLine(
                  stamp, QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("%1")),
        stamp + "| %2" + QString(28, ' ') + " | %3" + QString(18, ' ') + " | %1\r\n");
}

TEST_F(LogFixture, EntriesGoToTheFileAsLatin1AndToRecentLines)
{
    QCoreLog log(false, tmp.path());
    EXPECT_EQ(log.folder(), QDir(tmp.path()).absolutePath());
    // An empty folder starts at file 1.
    EXPECT_EQ(log.currentFileNumber(), 1);
    log.log("> Plugins init", "", "Core");
    log.log(QString::fromUtf8("zażółć"), QString(40, 'x'), QStringLiteral("Net"));

    const QByteArray file = readFile(dir, 1);
    const QStringList lines = recentLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(withoutTimeStamp(lines[0]),
        "| " + QString(30, ' ') + " | Core" + QString(16, ' ') + " | > Plugins init\r\n");
    // The recent lines keep the full Unicode text; the loss of letters happens on the way to the
    // file alone.
    EXPECT_EQ(withoutTimeStamp(lines[1]),
        "| " + QString(40, 'x') + " | Net" + QString(17, ' ') + QString::fromUtf8(" | zażółć\r\n"));
    // Characters outside Latin-1 become "?"; "ó" is Latin-1.
    EXPECT_EQ(file, (lines[0] + lines[1]).toLatin1());
    EXPECT_TRUE(file.endsWith(QByteArray("| za?\xF3??\r\n")));
}

TEST_F(LogFixture, MultiLineMessageGivesOneLinePerPart)
{
    QCoreLog log(false, tmp.path());
    log.log(QStringLiteral("one\r\ntwo\nthree"), QStringLiteral("src"), QStringLiteral("cat"));
    log.log(QStringLiteral("end\n"), QStringLiteral("src"), QStringLiteral("cat"));
    log.log(QString(), QStringLiteral("src"), QStringLiteral("cat"));
    const QStringList lines = recentLines(log);
    const QString prefix = "| src" + QString(27, ' ') + " | cat" + QString(17, ' ') + " | ";
    // Both kinds of line end split a message. "end\n" gives "end" and an empty part, and an empty
    // message still gives one line, so three calls make 3 + 2 + 1 = 6 lines.
    const QStringList expected = {"one", "two", "three", "end", "", ""};
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(withoutTimeStamp(lines[i]), prefix + expected[i] + "\r\n") << i;
    EXPECT_EQ(readFile(dir, 1), lines.join(QString()).toLatin1());
}

// The stamp is the local time, also in a zone a quarter-hour off the hour,
// and follows the zone when it is changed.
TEST_F(LogFixture, TheTimeStampIsTheLocalTime)
{
    // A null result means the variable was not set, which the end of the test has to tell from a
    // variable set to nothing.
    const QByteArray savedZone = qgetenv("TZ");
    // The sign in these zone texts is the reverse of the usual one: "XYZ-5:45" is 5 hours 45
    // minutes ahead of UTC and "ABC+3" is 3 hours behind it.
    for (const char *zone : {"XYZ-5:45", "ABC+3"}) {
        qputenv("TZ", zone);
        // Makes the C library read the changed variable again.
        tzset();
        QCoreLog log(false, tmp.path());
        // A thread of its own: it has no offset kept from an earlier zone.
        std::thread writer([&] { log.log("tick", "src", "cat"); });
        writer.join();
        // Each log starts with an empty list of recent lines, so the first one is from this pass
        // although both passes use the same folder.
        const QString line = recentLines(log).value(0);
        const QDateTime stamped = QDateTime::fromString(line.left(19), "hh:mm:ss dd.MM.yyyy");
        ASSERT_TRUE(stamped.isValid()) << zone << " " << line.toStdString();
        const QDateTime local = QDateTime::currentDateTime();
        // Allows for the time between writing the line and reading the clock; a wrong zone would
        // be off by hours.
        EXPECT_LE(qAbs(stamped.secsTo(local)), 5) << zone << " " << line.toStdString();
    }
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    // Without this the C library would keep the last test zone for the tests that follow.
    tzset();
}

TEST_F(LogFixture, RotatesThroughFourFilesSkippingAMissingOne)
{
    // File 2 is left out on purpose, to leave a gap that the later renames have to step over.
    writeFile(dir, 1, "first\r\n");
    writeFile(dir, 3, "third\r\n");
    QCoreLog log(false, tmp.path());
    EXPECT_EQ(log.currentFileNumber(), 3); // continues the newest file

    log.log("A", "", "");
    // "third\r\n" is 7 bytes long, so the rest is the new line, stamp included.
    const QByteArray lineA = readFile(dir, 3).mid(7);
    EXPECT_EQ(readFile(dir, 3), "third\r\n" + lineA);
    EXPECT_TRUE(lineA.endsWith("| A\r\n"));

    log.setSizeLimit(1); // from now on every entry rotates first
    // Below the last number a rotation just moves on to the next file, here from 3 to 4, and the
    // older files keep their names.
    log.log("B", "", "");
    EXPECT_EQ(log.currentFileNumber(), 4);
    const QByteArray lineB = readFile(dir, 4);
    EXPECT_TRUE(lineB.endsWith("| B\r\n"));

    log.log("C", "", "");
    // File 1 removed, file 2 missing (its rename is skipped), 3 and 4 moved down.
    const QByteArray lineC = readFile(dir, 4);
    EXPECT_TRUE(lineC.endsWith("| C\r\n"));
    EXPECT_EQ(readFile(dir, 1), "<missing>");
    EXPECT_EQ(readFile(dir, 2), "third\r\n" + lineA);
    EXPECT_EQ(readFile(dir, 3), lineB);
    EXPECT_EQ(log.currentFileNumber(), 4);

    // Now file 1 is the missing one, so nothing is lost: 2, 3 and 4 become 1, 2 and 3, and D
    // starts a new file 4.
    log.log("D", "", "");
    EXPECT_EQ(readFile(dir, 1), "third\r\n" + lineA);
    EXPECT_EQ(readFile(dir, 2), lineB);
    EXPECT_EQ(readFile(dir, 3), lineC);
    EXPECT_TRUE(readFile(dir, 4).endsWith("| D\r\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("log5.txt"))));
}

TEST_F(LogFixture, WholeMessageStaysInOneFileAndTheNextEntryRotates)
{
    QCoreLog log(false, tmp.path());
    log.setSizeLimit(100);
    // Each line is 81 bytes: 20 for the stamp, 58 for the columns and their separators, 1 for the
    // letter and 2 for the line end. The second line already passes the limit of 100, yet the
    // third stays in the same file, because an entry is not split between files.
    log.log(QStringLiteral("a\nb\nc"), QString(), QString()); // about 240 bytes
    EXPECT_EQ(log.currentFileNumber(), 1);
    EXPECT_EQ(readFile(dir, 1).count("\r\n"), 3);
    log.log("d", "", "");
    EXPECT_EQ(log.currentFileNumber(), 2);
    EXPECT_EQ(readFile(dir, 2).count("\r\n"), 1);
}

// The lines of a file without their time stamps.
QStringList fileLines(const QDir &dir, int number)
{
    QStringList lines;
    // The text after the last line end is an empty piece and is skipped. A file that cannot be
    // opened comes back as "<missing>", which then fails the check of the stamp.
    for (const QString &line : QString::fromLatin1(readFile(dir, number)).split("\r\n"))
        if (!line.isEmpty())
            lines.append(withoutTimeStamp(line));
    return lines;
}

// Lines of logSoon reach the file without a further entry; a line of log()
// writes the waiting ones before its own; the destructor writes what waits.
TEST_F(LogFixture, SoonLinesReachTheFileInTheOrderOfTheEntries)
{
    const QString prefix = "| " + QString(30, ' ') + " | " + QString(20, ' ') + " | ";
    {
        // The inner scope ends the log before the last check, so that its destructor has written
        // by then.
        QCoreLog log(false, tmp.path());
        log.logSoon("a", "", "");
        log.logSoon("b", "", "");
        EXPECT_EQ(recentLines(log).size(), 2); // the list has them at once
        // Nothing more is logged while this waits, so the two lines have to reach the file by the
        // log's own doing.
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return fileLines(dir, 1).size() == 2; }));
        log.logSoon("c", "", "");
        log.log("d", "", "");
        // Read at once, without waiting: log() has both c and d in the file by the time it
        // returns.
        EXPECT_EQ(fileLines(dir, 1),
            QStringList({prefix + "a", prefix + "b", prefix + "c", prefix + "d"}));
        log.logSoon("e", "", "");
        // The line has to be in the file when flush() returns, as the count is checked directly
        // afterwards.
        log.flush();
        EXPECT_EQ(fileLines(dir, 1).size(), 5);
        log.logSoon("f", "", "");
    }
    EXPECT_EQ(fileLines(dir, 1).last(), prefix + "f");
}

// A waiting line counts towards the file's size: the files rotate at the same
// entries as with log(), and a rotation or a new folder writes what waits to
// the file it belongs to.
TEST_F(LogFixture, SoonLinesRotateAsWrittenLinesDo)
{
    QTemporaryDir written;
    QTemporaryDir soon;
    // A line takes 80 bytes plus its text, and the text is the index followed by this many
    // letters. The first two entries make 91 and 171 bytes, 262 together and past the limit of
    // 250. All twelve come to 1674 bytes, enough to go through the four files.
    const QList<int> messageSizes {10, 90, 5, 200, 1, 1, 150, 3, 60, 60, 60, 60};
    for (const bool useSoon : {false, true}) {
        QCoreLog log(false, useSoon ? soon.path() : written.path());
        log.setSizeLimit(250);
        for (int i = 0; i < messageSizes.size(); ++i) {
            const QString text = QString::number(i) + QString(messageSizes[i], 'x');
            if (useSoon)
                log.logSoon(text, "src", "cat");
            else
                log.log(text, "src", "cat");
        }
        log.setFolder(tmp.path()); // the last file gets its waiting lines first
    }
    // The stamps are left out of the comparison, since the two passes run at different times.
    for (int n = 1; n <= QCoreLog::kFileCount; ++n)
        EXPECT_EQ(fileLines(QDir(soon.path()), n), fileLines(QDir(written.path()), n)) << n;
    // Lines in the last file show that the entries really went through the whole set, so the
    // comparison above covered rotated files.
    EXPECT_FALSE(fileLines(QDir(soon.path()), QCoreLog::kFileCount).isEmpty());
}

// Threads mixing both kinds: every line reaches the file once, each thread's
// lines in the order it wrote them.
TEST_F(LogFixture, ThreadsMixingSoonAndWrittenLinesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        // The scope ends the log, and so writes the lines still waiting, before the file is read.
        QCoreLog log(false, tmp.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    const QString text = QStringLiteral("%1 %2").arg(t).arg(i);
                    // Entries 0, 3, 6 and so on are written directly and the two after each of
                    // them wait, so direct lines keep meeting waiting ones from the same thread
                    // and from others.
                    if (i % 3 == 0)
                        log.log(text, "", "");
                    else
                        log.logSoon(text, "", "");
                }
            });
        // The threads use the log by reference, so they have to end before it does.
        for (std::thread &thread : threads)
            thread.join();
    }
    // Holds the number expected next from each thread. With the total fixed at 4 * 300 = 1200
    // lines, a lost, repeated or swapped line breaks the count or the sequence.
    std::vector<int> next(kThreads, 0);
    const QStringList lines = fileLines(dir, 1);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (const QString &line : lines) {
        // The message follows the last separator: "2 17" is entry 17 of thread 2.
        const QStringList parts = line.split(" | ").last().split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]++) << line.toStdString();
    }
}

// A failed rotation used to leave the log writing to memory only for the rest
// of the run; now the next entry tries the folder again.
TEST_F(LogFixture, EntriesReachAFileAgainAfterAFailedRotation)
{
    QCoreLog log(false, tmp.path());
    CountingCallback *callback = new CountingCallback;
    // Keeps the recorder alive for the count checks, whatever the notifier does with its own
    // reference.
    QIfHolder<CountingCallback> hold(callback);
    log.notifier()->add(callback, nullptr);

    log.log("before", "", "");
    // File 1 already holds a line and is past this limit, so the next entry has to rotate.
    log.setSizeLimit(1);
    // A folder in place of the next file makes its opening fail.
    ASSERT_TRUE(dir.mkdir(QCoreLog::fileName(2)));

    log.log("lost", "", "");
    // Number 0 means that no file is open.
    EXPECT_EQ(log.currentFileNumber(), 0);
    EXPECT_EQ(recentLines(log).size(), 1); // the entry in hand is dropped
    EXPECT_EQ(callback->count(), 1); // and observers are not told

    log.log("memory", "", ""); // the file still cannot be opened
    EXPECT_EQ(log.currentFileNumber(), 0);
    // Unlike the entry that met the first failure, one that starts without a file is kept in the
    // recent lines.
    EXPECT_EQ(recentLines(log).size(), 2);

    ASSERT_TRUE(dir.rmdir(QCoreLog::fileName(2)));
    log.log("back", "", "");
    EXPECT_EQ(log.currentFileNumber(), 2);
    const QByteArray second = readFile(dir, 2);
    EXPECT_TRUE(second.endsWith("| back\r\n"));
    // A single line: the entries from the time without a file are not written to it later.
    EXPECT_EQ(second.count("\r\n"), 1);
    EXPECT_TRUE(readFile(dir, 1).endsWith("| before\r\n"));

    // A limit of 1 MiB keeps the next entry in file 2 instead of rotating again.
    log.setSizeLimit(1 << 20);
    log.log("more", "", "");
    EXPECT_TRUE(readFile(dir, 2).endsWith("| more\r\n"));
    // Four of the five entries were told: "before", "memory", "back" and "more", but not "lost".
    EXPECT_EQ(callback->count(), 4);
    log.notifier()->clear();
}

// A full disk: the current file still takes appends, but no new file can be
// made. After the first failed rotation every retry fails as well; those
// entries still reach the recent lines, the console and the observers.
TEST_F(LogFixture, EntriesReachMemoryAndTheEchoWhenNoNewFileCanBeMade)
{
    // Made with the echo on, so standard output can be compared with the recent lines.
    QCoreLog log(true, tmp.path());
    CountingCallback *callback = new CountingCallback;
    QIfHolder<CountingCallback> hold(callback);
    log.notifier()->add(callback, nullptr);
    log.log("before", "", "");
    log.setSizeLimit(1);
    // The next file is a link to a folder that does not exist: opening it
    // for writing fails, also for root, while log1.txt stays the newest file.
    const QString next = dir.filePath(QCoreLog::fileName(2));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone/log2.txt")), next));

    ::testing::internal::CaptureStdout();
    log.log("lost", "", ""); // the first failure loses the entry in hand
    log.log("kept 1", "", "");
    log.log("kept 2", "", "");
    // The capture began after "before" was written, so the text holds the echo of the later
    // entries alone.
    const QString echoed = QString::fromStdString(::testing::internal::GetCapturedStdout());

    const QStringList recent = recentLines(log);
    // "before" and the two kept entries; "lost" is not among them.
    ASSERT_EQ(recent.size(), 3);
    EXPECT_TRUE(recent[1].endsWith("| kept 1\r\n"));
    EXPECT_TRUE(recent[2].endsWith("| kept 2\r\n"));
    EXPECT_EQ(echoed, recent[1] + recent[2]);
    // The observers were told of the same three entries that the list holds.
    EXPECT_EQ(callback->count(), 3);
    EXPECT_EQ(log.currentFileNumber(), 0);
    EXPECT_EQ(readFile(dir, 1).count("\r\n"), 1) << "log1.txt keeps only what it had";

    // Once a file can be made again, the next entry goes there.
    ASSERT_TRUE(QFile::remove(next));
    log.log("back", "", "");
    EXPECT_EQ(log.currentFileNumber(), 2);
    EXPECT_TRUE(readFile(dir, 2).endsWith("| back\r\n"));
    EXPECT_EQ(callback->count(), 4);
    log.notifier()->clear();
}

TEST_F(LogFixture, UnusableFolderKeepsEntriesInMemory)
{
    // The plain file serves twice: it blocks the folder below it now, and it is the file that the
    // log continues later.
    writeFile(dir, 1, "x");
    // A folder below a plain file can never be created.
    QCoreLog log(false, dir.filePath(QStringLiteral("log1.txt/sub")));
    log.log("kept", "", "");
    EXPECT_EQ(log.currentFileNumber(), 0);
    ASSERT_EQ(recentLines(log).size(), 1);
    EXPECT_TRUE(recentLines(log)[0].endsWith("| kept\r\n"));

    log.setFolder(tmp.path()); // setting the folder again reopens
    log.log("file", "", "");
    // The line follows the "x" directly, so an existing file is appended to. "kept" stays in
    // memory and is not written when a folder becomes usable.
    EXPECT_EQ(readFile(dir, 1), "x" + recentLines(log)[1].toLatin1());
}

TEST_F(LogFixture, FolderDefaultsBesideTheExecutableAndIsMadeAbsolute)
{
    // With no folder given, the log uses "logs" beside the executable and creates it.
    QCoreLog log(false, QString());
    EXPECT_EQ(log.folder(), QCoreApplication::applicationDirPath() + "/logs");
    EXPECT_TRUE(QDir(log.folder()).exists());

    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back as soon as the relative
    // path has been used.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    log.setFolder(QStringLiteral("rel/logs"));
    QDir::setCurrent(saved);
    // The path was fixed when it was set; going back to the earlier current folder does not move
    // it.
    EXPECT_EQ(log.folder(), QDir(tmp.path()).absoluteFilePath(QStringLiteral("rel/logs")));
    EXPECT_TRUE(dir.exists(QStringLiteral("rel/logs")));
}

TEST_F(LogFixture, LastEntriesNumberLinesFromTheStart)
{
    QCoreLog log(false, tmp.path());
    // With the two-line message below this makes 105 lines. The log holds the last 100, so m0 to
    // m4 are dropped and m5 is the oldest one left.
    for (int i = 0; i < 103; ++i)
        log.log(QStringLiteral("m%1").arg(i), QString(), QString());
    log.log(QStringLiteral("m103\nm104"), QString(), QString());

    QStringList lines;
    EXPECT_EQ(log.lastEntries(&lines, 0), 105); // below the dropped count: all held lines
    ASSERT_EQ(lines.size(), 100);
    EXPECT_TRUE(lines.first().endsWith("| m5\r\n"));
    EXPECT_TRUE(lines.last().endsWith("| m104\r\n"));

    lines.clear();
    EXPECT_EQ(log.lastEntries(&lines, 103), 105);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("| m103\r\n"));

    // 105 is just past the last line and 500 far past it. The list passed in is added to and not
    // cleared, so its earlier content stays.
    for (int first : {105, 500}) {
        lines = QStringList {QStringLiteral("kept")};
        EXPECT_EQ(log.lastEntries(&lines, first), 105);
        EXPECT_EQ(lines, QStringList {QStringLiteral("kept")}); // appends nothing
    }
}

TEST_F(LogFixture, DebugAndCheckWriteOnlyWhenAsked)
{
    QCoreLog log(false, tmp.path());
    EXPECT_FALSE(log.isDebug());
    log.debug("hidden", "s", "c");
    // check() hands back its condition, so a caller can test and report in one step; a true
    // condition writes nothing.
    EXPECT_TRUE(log.check(true, "fine"));
    EXPECT_TRUE(recentLines(log).isEmpty());

    log.setDebug(true);
    EXPECT_TRUE(log.isDebug());
    log.debug("shown", "s", "c");
    EXPECT_FALSE(log.check(false, "broken"));
    const QStringList lines = recentLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(withoutTimeStamp(lines[0]),
        "| s" + QString(29, ' ') + " | c" + QString(19, ' ') + " | shown\r\n");
    // The report of a failed check has an empty source and the category "Core".
    EXPECT_EQ(withoutTimeStamp(lines[1]),
        "| " + QString(30, ' ') + " | Core" + QString(16, ' ') + " | broken\r\n");
    EXPECT_EQ(readFile(dir, 1), lines.join(QString()).toLatin1());
}

TEST_F(LogFixture, FilterDecidesAndObserversAreToldEveryEntry)
{
    // Notes each text it is asked about, which shows both what the log passes in and that it stops
    // asking once the filter is removed.
    struct Filter : IfLogFilter
    {
        bool accept(const QString &message, const QString &source, const QString &category) override
        {
            seen.append(message + '/' + source + '/' + category);
            return !message.startsWith(QLatin1String("drop"));
        }
        QStringList seen;
    } filter;
    QCoreLog log(false, tmp.path());
    QIfHolder<CountingCallback> callback(new CountingCallback);
    log.notifier()->add(callback.get(), nullptr);
    log.setFilter(&filter);
    log.log("keep", "s", "c");
    log.log("drop me", "s", "c");
    log.setFilter(nullptr);
    // Begins with "drop" as well, so it would have been refused if the filter were still in use.
    log.log("drop not filtered", "s", "c");

    EXPECT_EQ(filter.seen, (QStringList {"keep/s/c", "drop me/s/c"}));
    const QStringList lines = recentLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith("| drop not filtered\r\n"));
    // All three entries count, also the one the filter kept out of the lines: observers are told
    // regardless of its decision.
    EXPECT_EQ(callback->count(), 3);
    EXPECT_EQ(callback->lastParameter(), nullptr);
    EXPECT_EQ(callback->lastCode(), 0);
    log.notifier()->clear();
}

TEST_F(LogFixture, EchoWritesTheLineToStandardOutput)
{
    QCoreLog log(true, tmp.path());
    ::testing::internal::CaptureStdout();
    log.log("echoed", "src", "cat");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(out), recentLines(log).join(QString()));
}

TEST_F(LogFixture, NotificationsWaitForASinkUpTo250)
{
    QCoreLog log(false, tmp.path());
    EXPECT_FALSE(log.hasNotificationSink());
    // One more than the queue for a missing sink can hold.
    for (int i = 0; i < 251; ++i)
        log.postEvent(QStringLiteral("Camera 1"), QStringLiteral("n%1").arg(i), 2, 31);

    QStringList lines = recentLines(log);
    // A null list is allowed when just the number of lines is wanted.
    EXPECT_EQ(log.lastEntries(nullptr, 0), 251); // every one is logged
    // A notification is logged with "TMNotification" as its source, and the name of the notifying
    // source goes into the category column.
    EXPECT_EQ(withoutTimeStamp(lines.last()),
        "| TMNotification" + QString(16, ' ') + " | Camera 1" + QString(12, ' ') + " | n250\r\n");

    RecordingSink sink;
    // The waiting records are delivered before this call returns, so they can be counted right
    // after it.
    log.setNotificationSink(&sink);
    EXPECT_TRUE(log.hasNotificationSink());
    ASSERT_EQ(sink.records.size(), 250u);
    // The queue keeps the oldest records: n0 to n249 arrive in order, and n250 is in the log but
    // never reaches a sink.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(sink.records[i].message, QStringLiteral("n%1").arg(i));
    const QDvrEvent &r = sink.records.front();
    EXPECT_EQ(r.sourceName, "Camera 1");
    EXPECT_EQ(r.severity, 2);
    EXPECT_EQ(r.type, 31);
    // Fields that postEvent() has no argument for keep neutral values, with -1 as the source and 0
    // or empty text for the others.
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.source, -1);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.flags, 0);
    EXPECT_TRUE(
        r.dvrId.isEmpty() && r.sourceType.isEmpty() && r.user.isEmpty() && r.data.isEmpty());

    // Live records go straight to the sink; without one they wait again.
    log.postText(QStringLiteral("Server"), QStringLiteral("live"));
    ASSERT_EQ(sink.records.size(), 251u);
    // postText() takes no severity or type and fills in 3 and 2.
    EXPECT_EQ(sink.records.back().severity, 3);
    EXPECT_EQ(sink.records.back().type, 2);
    log.setNotificationSink(nullptr);
    log.postText(QStringLiteral("Server"), QStringLiteral("queued"));
    RecordingSink second;
    log.setNotificationSink(&second);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].message, "queued");
    // The count of the first sink has not moved, so a sink that was taken out receives nothing
    // more.
    EXPECT_EQ(sink.records.size(), 251u);
    log.setNotificationSink(nullptr);
}

TEST_F(LogFixture, SinkMayLogFromInsideReceive)
{
    // Calls back into the log while it is delivering. If the log held a non-recursive lock during
    // receive(), this test would hang.
    struct LoggingSink : IfLogNotificationSink
    {
        QCoreLog *log = nullptr;
        void receive(const QDvrEvent &record) override
        {
            log->log(QStringLiteral("got ") + record.message, QStringLiteral("sink"), QString());
        }
    } sink;
    QCoreLog log(false, tmp.path());
    sink.log = &log;
    log.postText(QStringLiteral("s"), QStringLiteral("waiting"));
    // Delivers the record that was waiting, so its reply is logged here, ahead of the live record:
    // waiting, got waiting, live, got live.
    log.setNotificationSink(&sink);
    log.postText(QStringLiteral("s"), QStringLiteral("live"));
    const QStringList lines = recentLines(log);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith("| got waiting\r\n"));
    EXPECT_TRUE(lines[3].endsWith("| got live\r\n"));
    log.setNotificationSink(nullptr);
}

TEST_F(LogFixture, MadeNotificationIsStampedNow)
{
    QCoreLog log(false, tmp.path());
    QDvrEvent record;
    // The fields are filled with values other than their neutral ones, so the checks below show
    // that makeNotification() resets the record and does not just add to it.
    record.id = 7;
    record.dvrId = QStringLiteral("dvr");
    record.data = QStringLiteral("d");
    record.value = 9;
    record.source = 3;
    // The two clock readings enclose the call, so the stamp can be checked without knowing its
    // exact value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    log.makeNotification(&record, 1, 1);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(record.time1, before);
    EXPECT_LE(record.time1, after);
    EXPECT_EQ(record.time2, record.time1);
    // The local time has to be derived from the same instant as the UTC time, not from a second
    // look at the clock.
    EXPECT_EQ(record.localTime1, msecsUtcToLocal(record.time1));
    EXPECT_EQ(record.localTime2, record.localTime1);
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.source, -1);
    EXPECT_EQ(record.value, 0);
    EXPECT_TRUE(record.dvrId.isEmpty());
    EXPECT_TRUE(record.data.isEmpty());
}

TEST_F(LogFixture, ConfigurationChangeNamesTheCommandAndItsUser)
{
    QCoreLog log(false, tmp.path());
    RecordingSink sink;
    log.setNotificationSink(&sink);

    QIfHolder<FakeUser> anna(new FakeUser(QStringLiteral("anna")));
    QIfHolder<FakeConnection> connection(new FakeConnection);
    QIfHolder<FakeCommand> byUser(new FakeCommand(QStringLiteral("DvrSet")));
    // The command takes its own reference, so anna has two from here on.
    byUser->setContext(anna.get());
    QIfHolder<FakeCommand> byConnection(new FakeCommand(QStringLiteral("DvrSet")));
    byConnection->setContext(connection.get());
    QIfHolder<FakeCommand> noContext(new FakeCommand(QStringLiteral("UserAdd")));

    // A user name passed in wins over the one from the command's context. Without it the context's
    // login is used if the context is a user, and the name stays empty for a connection or no
    // context. Without a command the message is the given text alone.
    const struct
    {
        IfMsgBase *command;
        QString user;
        QString expectedMessage;
        QString expectedUser;
    } cases[] = {
        {byUser.get(), QString(), "Saved. Configuration changed (DvrSet) ", "anna"},
        {byUser.get(), "bob", "Saved. Configuration changed (DvrSet) ", "bob"},
        {byConnection.get(), QString(), "Saved. Configuration changed (DvrSet) ", ""},
        {noContext.get(), QString(), "Saved. Configuration changed (UserAdd) ", ""},
        {nullptr, "carol", "Saved. ", "carol"},
    };
    for (const auto &c : cases) {
        log.postConfigurationChange(
            QStringLiteral("Server"), c.command, QStringLiteral("Saved. "), c.user);
        // back() on an empty vector is undefined, so the test stops here if nothing has arrived.
        ASSERT_FALSE(sink.records.empty());
        const QDvrEvent &r = sink.records.back();
        EXPECT_EQ(r.message, c.expectedMessage);
        EXPECT_EQ(r.user, c.expectedUser);
        EXPECT_EQ(r.sourceName, "Server");
        EXPECT_EQ(r.severity, 1);
        EXPECT_EQ(r.type, 1);
    }
    EXPECT_EQ(sink.records.size(), 5u);
    EXPECT_EQ(anna->refCount(), 2); // ours and the command's: the lookups were released
    EXPECT_EQ(connection->refCount(), 2);
    log.setNotificationSink(nullptr);
}

TEST_F(LogFixture, SizeOptionAppliesOnlyAPositiveNumber)
{
    // A text has to be a number as a whole: "2M" is refused rather than read as 2. Zero, negative
    // numbers and lists are refused too, and the default limit then stays in force.
    const struct
    {
        QVariant value;
        bool applied;
        qint64 limit;
    } cases[] = {
        {QStringLiteral("4096"), true, 4096},
        {QStringLiteral("10485760"), true, 10485760},
        {QVariant(qint64(5000)), true, 5000},
        {QStringLiteral("big"), false, QCoreLog::kDefaultSizeLimitBytes},
        {QStringLiteral("2M"), false, QCoreLog::kDefaultSizeLimitBytes},
        {QVariant(QString()), false, QCoreLog::kDefaultSizeLimitBytes}, // "-log_size" alone
        {QStringLiteral("0"), false, QCoreLog::kDefaultSizeLimitBytes},
        {QStringLiteral("-5"), false, QCoreLog::kDefaultSizeLimitBytes},
        {QStringList {"1", "2"}, false, QCoreLog::kDefaultSizeLimitBytes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        QCoreLog log(false, tmp.path());
        EXPECT_EQ(log.applySizeOption(c.value), c.applied);
        EXPECT_EQ(log.sizeLimit(), c.limit);
        QStringList lines;
        log.lastEntries(&lines, 0);
        // An accepted value writes nothing, so the number of lines tells the two outcomes apart.
        EXPECT_EQ(lines.size(), c.applied ? 0 : 1); // a rejected value is reported
    }
    // A rejected value does not make every entry rotate.
    QCoreLog log(false, dir.filePath(QStringLiteral("sub")));
    log.applySizeOption(QStringLiteral("big"));
    log.log("one", "", "");
    log.log("two", "", "");
    // If "big" had been taken as a limit of 0, these entries would have moved the log on to a
    // later file.
    EXPECT_EQ(log.currentFileNumber(), 1);
}

TEST(CoreLogInterface, AnswersItsInterfacesWithoutCounting)
{
    QTemporaryDir tmp;
    QCoreLog log(false, tmp.path());
    void *out = nullptr;
    ASSERT_TRUE(log.queryInterface(IfAppLog::kId, &out));
    EXPECT_EQ(out, static_cast<IfAppLog *>(&log));
    ASSERT_TRUE(log.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, static_cast<IfUnknownInterface *>(&log));
    // Refused, although the counted fakes above answer for it: the log is a local object here and
    // ends with its scope, not with a last reference.
    EXPECT_FALSE(log.queryInterface(IfUnknownObject::kId, &out));
}
