/*
 * Checks a blocking wait on a command object, and the start of an external player program. The
 * fixture gives the waiter a log whose filter captures the entries, so a test can check the
 * returned bool together with what was logged. Where something must happen during a wait, a second
 * thread holds back until the waiter has subscribed or has found the command pending, and is
 * joined before shared results are read. A command that finished before the call answers by its
 * result, while one that finishes during the wait gives true even on failure.
 */
#include "framework/cmdservermessages.h"
#include "framework/cmdwait.h"

#include "core/corelog.h"
#include "tests/support/logcapture.h"

#include "tests/support/waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tolmarc::test::waitFor;

namespace {

class CmdWaitTest : public ::testing::Test
{
protected:
    CmdWaitTest()
        : m_log(false, m_dir.path())
    {
        m_log.setFilter(&m_capture);
    }
    ~CmdWaitTest() override { m_log.setFilter(nullptr); }

    static QIfHolder<IfCmdBase> newCommand()
    {
        return QIfHolder<IfCmdBase>(new QNetGetCmdClientInfo);
    }
    // Runs work on another thread once the waiter has subscribed to the command.
    static std::thread whenWaiting(IfCmdBase *command, std::function<void()> work)
    {
        // The thread gets its own copy of work but a bare pointer to the command, so the caller
        // must keep the command alive until it has joined.
        return std::thread([command, work] {
            auto *notify = static_cast<QNotify *>(command->notify());
            // If nobody subscribes within the limit, work is skipped and the thread still ends, so
            // join() cannot hang here.
            if (waitFor([notify] { return notify->subscriberCount() > 0; }, 10000))
                work();
        });
    }

    // The declaration order matters: m_log takes the folder's path when it is built, and it is
    // destroyed first, while the folder and the capture still exist.
    QTemporaryDir m_dir;
    QTestLogCapture m_capture;
    QCoreLog m_log;
};

TEST_F(CmdWaitTest, FinishedBeforeTheCallAnswersAtOnceByItsResult)
{
    struct Case
    {
        qint32 code;
        bool expected;
        // Empty means that no log entry is expected for this case.
        QString logLine;
    };
    const Case cases[] = {
        {QCmdResult::Succeeded, true, QString()},
        {QCmdResult::PermissionDenied, false,
            QStringLiteral("Command 'NetGetCmdClientInfo' failed Permission denied! ")},
        {QCmdResult::Failed, false,
            QStringLiteral("Command 'NetGetCmdClientInfo' failed Unknown error! ")},
    };
    for (const Case &c : cases) {
        m_capture.clear();
        QIfHolder<IfCmdBase> command = newCommand();
        command->finish(c.code);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(waitForCmd(command.get(), &m_log, 60000), c.expected) << c.code;
        // Far below the limit of 60000, so a wait that slept out its time would show up here.
        EXPECT_LT(timer.elapsed(), 5000);
        const QStringList entries = m_capture.entries();
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(entries.isEmpty()) << entries.join('|').toStdString();
        } else {
            // ASSERT rather than EXPECT, because first() below needs a non-empty list.
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.first(), c.logLine);
            EXPECT_EQ(m_capture.categories().first(), QStringLiteral("Core"));
        }
    }
}

TEST_F(CmdWaitTest, TimeOutLeavesTheCommandPendingAndLogsTheUnknownCode)
{
    QIfHolder<IfCmdBase> command = newCommand();
    EXPECT_FALSE(waitForCmd(command.get(), &m_log, 20));
    EXPECT_TRUE(command->isPending());
    // The texts are compared exactly: a command still pending gives a blank before the exclamation
    // mark, which the text for Failed does not have.
    EXPECT_EQ(m_capture.entries(),
        QStringList {QStringLiteral("Command 'NetGetCmdClientInfo' failed Unknown error ! ")});
    // The waiter let go of the notifier.
    EXPECT_EQ(static_cast<QNotify *>(command->notify())->subscriberCount(), 0);

    // Without a log nothing is written.
    m_capture.clear();
    EXPECT_FALSE(waitForCmd(command.get(), nullptr, 1));
    // Once cancelled, the command is finished, yet the answer stays false because the result is
    // not a success.
    command->finish(QCmdResult::Cancelled);
    EXPECT_FALSE(waitForCmd(command.get(), nullptr, 1));
    EXPECT_TRUE(m_capture.entries().isEmpty());
}

// A command that tells when the waiter has first found it pending: a finish
// after that moment happens during the wait, not before it.
class WatchedCmd : public QNetGetCmdClientInfo
{
public:
    bool isPending() override
    {
        const bool pending = QNetGetCmdClientInfo::isPending();
        if (pending)
            m_seenPending = true;
        // Returns the value read before the flag was set. A finish that slips in between cannot
        // turn this answer into "not pending".
        return pending;
    }
    // Atomic because the waiting thread sets it while the finishing thread polls it.
    std::atomic<bool> m_seenPending {false};
};

TEST_F(CmdWaitTest, FailureDuringTheWaitEndsItWithTrueAndLogsNothing)
{
    QIfHolder<WatchedCmd> command(new WatchedCmd);
    std::thread finisher([&] {
        if (waitFor([&] { return command->m_seenPending.load(); }, 10000))
            command->finish(QCmdResult::PermissionDenied);
    });
    // The same code set before the call gives false and a log entry; set during the wait it gives
    // true and no entry, so the caller has to look at status() itself.
    EXPECT_TRUE(waitForCmd(command.get(), &m_log, 60000));
    finisher.join();
    EXPECT_EQ(command->status(), QCmdResult::PermissionDenied);
    EXPECT_TRUE(m_capture.entries().isEmpty());
}

TEST_F(CmdWaitTest, FinishWithZeroDoesNotEndTheWait)
{
    // finish(0) notifies and leaves the command pending: the waiter must not
    // report it as finished.
    QIfHolder<IfCmdBase> command = newCommand();
    std::thread finisher = whenWaiting(command.get(), [&] { command->finish(0); });
    // The notification arrives early, but the command is still pending, so the wait runs to its
    // limit of 300 and answers false.
    EXPECT_FALSE(waitForCmd(command.get(), &m_log, 300));
    finisher.join();
    EXPECT_TRUE(command->isPending());
}

TEST_F(CmdWaitTest, ASecondWaitOnTheSameWaiterIsRefused)
{
    QCmdWait waiter(&m_log);
    QIfHolder<IfCmdBase> first = newCommand();
    QIfHolder<IfCmdBase> second = newCommand();
    // Starts as true, so the check for false proves that the second wait ran and was refused.
    bool secondResult = true;
    std::thread other = whenWaiting(first.get(), [&] {
        // The first command is finished after this call returns. If the second wait blocked
        // instead of being refused, the first would run into its own limit and fail the test.
        secondResult = waiter.wait(second.get(), 60000);
        first->setResult(true);
    });
    EXPECT_TRUE(waiter.wait(first.get(), 60000));
    other.join();
    EXPECT_FALSE(secondResult);
    EXPECT_TRUE(second->isPending());
}

TEST(KivPlayer, StartsTheProgramDetachedWithItsThreeArguments)
{
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("backup")));
    const QString record = app.filePath(QStringLiteral("args.txt"));
    const QString program = app.filePath(QStringLiteral("backup/KivPlayer"));
    {
        // The scope flushes and closes the script before it is started.
        QFile stub(program);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // One argument per line; a folder with blanks and shell characters
        // must arrive as one argument, untouched.
        QTextStream(&stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                           << record << ".tmp\"\nmv \"" << record << ".tmp\" \"" << record
                           << "\"\n";
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // If the folder went through a shell, the part after the semicolon would run as a command and
    // create the file pwned, whose absence is checked below.
    const QString folder = QStringLiteral("/data/my backup; touch %1/pwned").arg(app.path());
    ASSERT_TRUE(startKivPlayer(folder, app.path()));
    // The program runs detached, so there is no exit to wait for. The script writes a .tmp file
    // and renames it, which means the record is complete as soon as it exists.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 10000));
    QFile result(record);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(result.readAll()), QStringLiteral("-path\n%1\n-play\n").arg(folder));
    EXPECT_FALSE(QFile::exists(app.filePath(QStringLiteral("pwned"))));

    EXPECT_FALSE(startKivPlayer(folder, app.filePath(QStringLiteral("missing"))));
}

} // namespace
