// Every place in client/ that runs a menu, dialog, question, wait, drag,
// picker or counted loop (the list that scripts/check-popups --list walks)
// has a row in loopsites.h: a new place without a row, or a row whose place
// has gone, fails, so that whoever adds one looks at what its code touches
// once the loop has returned. A lost server ends every such loop and tears
// the connection down only once the outermost has returned
// (QPopupRunner::endLoopsThen). Each row says how it is reached with the
// server lost under it: the loop drive of this program (loopdrive_test.cpp)
// over a view type, or a case of VideoLoopsTest (the GL program), which
// loses the real recorder stand-in and then the server under the video
// tiles' loops; or why no drive reaches it.

#include "client/program/tests/server/loopsites.h"

#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

using namespace tolmarc::test;

TEST(LoopCallSites, EveryPlaceThatRunsALoopHasARow)
{
    QProcess list;
    list.start("/usr/bin/python3",
        {TOLMARC_SOURCE_DIR "/scripts/check-popups", "--root", TOLMARC_SOURCE_DIR, "--list"});
    ASSERT_TRUE(list.waitForFinished(60000));
    ASSERT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    QSet<QString> found;
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
        if (!line.isEmpty())
            found.insert(line);
    ASSERT_GT(found.size(), 100);
    QSet<QString> rows;
    for (const LoopSite &site : kLoopSites)
        rows.insert(QString::fromLatin1(site.file) + '\t' + QString::fromLatin1(site.function));
    QStringList missing = (found - rows).values();
    QStringList gone = (rows - found).values();
    missing.sort();
    gone.sort();
    EXPECT_TRUE(missing.isEmpty()) << "places without a row:\n" << missing.join('\n').toStdString();
    EXPECT_TRUE(gone.isEmpty()) << "rows without their place:\n" << gone.join('\n').toStdString();
}

TEST(LoopCallSites, EveryRowSaysHowTheServerIsLostUnderIt)
{
    int driven = 0;
    for (const LoopSite &site : kLoopSites) {
        const QString how = QString::fromLatin1(site.how);
        const bool drive = (how.startsWith("view ") || how.startsWith("video ")) && how.size() > 6;
        const bool reason = how.startsWith("not: ") && how.size() > 12;
        EXPECT_TRUE(drive || reason)
            << site.file << " " << site.function << ": \"" << site.how << "\"";
        driven += drive ? 1 : 0;
    }
    fprintf(stderr, "%d of %d rows driven\n", driven, int(std::size(kLoopSites)));
}
