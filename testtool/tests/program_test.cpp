// The program Brantry itself, started offscreen: its names, its window and
// its command list, and its end when the window is closed.

#include "testtool/testtoolgroups.h"

#include "core/iomanager.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "tests/support/client/shell/offscreen.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Starts the built program as a child process in a temporary home and loads the windowprobe plugin
// into it, which is told where to write its report. The environment has to be complete and the
// suppression file written before the start. Once the child has ended, the report is split into
// lines, and each expected fact is looked up as a whole line. The type names come from registries
// filled here by the same registration functions, so a new message type needs no change in this
// code.
TEST(BrantryProgram, ShowsItsWindowWithEveryGroupsNamesAndEndsWhenItCloses)
{
    QTemporaryDir home;
    const QString report = home.filePath(QStringLiteral("window.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    // Qt's offscreen platform leaks its screens: the same suppression as the
    // test programs carry, with their fast unwinder.
    const QString suppressions = home.filePath(QStringLiteral("lsan.supp"));
    {
        // The inner scope closes the file, so its content is on disk before the child reads it.
        QFile file(suppressions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tolmarc::test::offscreenLeakSuppressions());
    }
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=") + suppressions + QStringLiteral(":print_suppressions=0"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TOLMARC_PROBE_PLUGIN_DIR));
    // Qt takes a generic plugin as its key, a colon and then a specification; here the
    // specification is the path of the report.
    environment.insert(
        QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("windowprobe:") + report);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TOLMARC_BRANTRY_PROGRAM), QStringList());
    // False stands for a failed start as well as for the 120 second limit.
    ASSERT_TRUE(program.waitForFinished(120000));
    // After a crash the exit code means nothing, so the kind of exit is checked too.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("application Brantry")));
    EXPECT_TRUE(lines.contains(QStringLiteral("organization Varnholtsystems")));
    EXPECT_TRUE(lines.contains(QStringLiteral("title Http API Test")));
    EXPECT_TRUE(lines.contains(QStringLiteral("size 879x588")));

    QIoManager groups;
    registerTestToolMessages(&groups);
    for (const QByteArray &name : groups.typeNames())
        EXPECT_TRUE(lines.contains(QStringLiteral("name ") + QString::fromLatin1(name)))
            << name.constData();
    QIoManager bolid;
    registerBolidMessages(&bolid);
    for (const QByteArray &name : bolid.typeNames())
        EXPECT_FALSE(lines.contains(QStringLiteral("name ") + QString::fromLatin1(name)))
            << name.constData();
}
