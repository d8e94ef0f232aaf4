// The command wait dialog with commands that another thread completes: the
// synchronous wait, the modal dialog and its poll, cancel, the log line, the
// failure box, and commands for an object path.

#include "client/shell/apploginterface.h"
#include "client/widgets/cmddialog.h"
#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/cmdservermessages.h"
#include "media/objectproxy.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/recordinglog.h"
#include "tests/support/client/widgets/coreshell.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using tolmarc::test::CoreShell;
using tolmarc::test::PromptRecorder;

namespace {

using tolmarc::test::RecordingLog;

// Creates an unattached object proxy for every path under its prefix.
class ProxyFactory final : public IfObjectFactory
{
    Q_IF_COUNTED
public:
    explicit ProxyFactory(IfApp *app)
        : m_app(app)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfObjectFactory, IfUnknownObject>(this, id, out);
    }
    // Accepts whatever path it is given, so an object under the prefix is created and the command
    // fails later, for want of a destination, not at creation.
    bool createObject(const QString &path, IfUnknownObject **out) override
    {
        auto *proxy = new QObjectProxy(m_app, path);
        *out = static_cast<IfObjectProxy *>(proxy);
        // This reference belongs to the caller, who receives the pointer in *out.
        proxy->addRef();
        return true;
    }

private:
    IfApp *m_app;
};

// Over a started core whose shell keeps its own log.
class CmdDialogTest : public ::testing::Test
{
protected:
    // Lines for the shell's log land in m_shellLog, apart from m_log, which the wait tests pass to
    // the dialog themselves.
    CmdDialogTest() { m_core.shell.logService = &m_shellLog; }

    // A new command for each call, still pending. The message is created by its id and then
    // queried for IfCmd; the returned holder keeps it alive once the local one is gone.
    QIfHolder<IfCmd> command()
    {
        QIfHolder<IfMsgBase> created;
        m_core.app().ioManager()->createById(IfNetSetCmdClientInfo::kId, created.slot());
        return created.query<IfCmd>();
    }

    // While the wait dialog is up: records its title, then lets the action
    // run (on the GUI thread) once.
    void whenShown(std::function<void(QCmdDialog *)> action)
    {
        // runCommand blocks the test while the dialog is up, so the action has to come from a
        // timer that the dialog's own event loop serves. As a child of m_timers, a poll that finds
        // no dialog goes with the fixture.
        auto *poll = new QTimer(&m_timers);
        QObject::connect(poll, &QTimer::timeout, [this, poll, action] {
            auto *dialog = qobject_cast<QCmdDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_titles << dialog->windowTitle() + QStringLiteral(" / ") + dialog->labelText();
            // The timer is stopped before the action, which may close the dialog, so the action
            // runs once. Deletion is deferred because the timer's own handler is still running.
            poll->deleteLater();
            poll->stop();
            action(dialog);
        });
        poll->start(20);
    }

    // Finishes the command with the code on another thread.
    void finishLater(IfCmd *command, qint32 code)
    {
        // The copy captured by the thread keeps the command alive until finish has returned.
        QIfHolder<IfCmd> held(command);
        m_threads.emplace_back([held, code] { held->finish(code); });
    }

    void TearDown() override
    {
        // Catches the workers of a test that an ASSERT left early: destroying a std::thread that
        // is still joinable ends the program.
        for (std::thread &thread : m_threads)
            thread.join();
    }

    CoreShell m_core;
    RecordingLog m_shellLog;
    QObject m_timers;
    PromptRecorder m_prompts;
    RecordingLog m_log;
    QStringList m_titles;
    std::vector<std::thread> m_threads;
};

// The space at the end is part of the logged text.
const QString kSucceeded = QStringLiteral("Command 'NetSetCmdClientInfo', result code is The "
                                          "operation completed successfully. ");

TEST_F(CmdDialogTest, OutcomesOfTheWait)
{
    // The message decides the box of a failed command: with an empty one there is no box,
    // DEFAULT_MESSAGE shows the status text and the name alone, and other text goes above these
    // two. A success shows no box, whatever the message.
    const struct
    {
        const char *name;
        qint32 code; // the status the worker gives; 0: the user cancels
        bool slow; // completed only once the dialog is up
        bool finishedBefore;
        QString message;
        bool result;
        QString logged;
        QString box; // empty: no box
    } cases[] = {
        {"fast", 1, false, false, "Failed", true, kSucceeded, {}},
        {"already finished, failed", 4, false, true, "DEFAULT_MESSAGE", false,
            "Command 'NetSetCmdClientInfo', result code is Permission denied! ",
            "Permission denied!\r\n( `NetSetCmdClientInfo` )"},
        {"slow", 1, true, false, "Failed", true, kSucceeded, {}},
        {"slow, failed without a message", 2, true, false, {}, false,
            "Command 'NetSetCmdClientInfo', result code is Unknown error! ", {}},
        {"cancelled", 0, true, false, "Unable to apply changes!", false,
            "Command 'NetSetCmdClientInfo', result code is Command execution was cancelled! ",
            "Unable to apply changes!\r\nCommand execution was cancelled!\r\n( "
            "`NetSetCmdClientInfo` )"},
        {"cancelled without a message", 0, true, false, {}, false,
            "Command 'NetSetCmdClientInfo', result code is Command execution was cancelled! ", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.lines.clear();
        m_prompts.clear();
        m_titles.clear();
        QIfHolder<IfCmd> cmd = command();
        ASSERT_TRUE(cmd);
        // Three ways to finish: on this thread before the wait starts, on a worker that races with
        // the start of the wait, or from whenShown once the dialog is visible.
        if (c.finishedBefore)
            cmd->finish(c.code);
        else if (!c.slow)
            finishLater(cmd.get(), c.code);
        else
            whenShown([this, &cmd, code = c.code](QCmdDialog *dialog) {
                // The signal stands for the user's cancel. No worker is started in this case, so
                // the status 3 checked below comes from the cancel itself.
                if (code == 0)
                    emit dialog->canceled();
                else
                    finishLater(cmd.get(), code);
            });
        EXPECT_EQ(QCmdDialog::runCommand(cmd.get(), nullptr, &m_log, c.message), c.result);
        EXPECT_TRUE(cmd->isFinished());
        if (c.code == 0)
            EXPECT_EQ(cmd->status(), 3);
        // One line for each run, success or failure, and also where no box is shown.
        EXPECT_EQ(m_log.lines, QStringList {c.logged});
        if (c.slow)
            EXPECT_EQ(m_titles, QStringList {"NetSetCmdClientInfo / Please wait..."});
        if (c.finishedBefore)
            EXPECT_TRUE(m_titles.isEmpty());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(m_prompts.requests().isEmpty());
        } else {
            ASSERT_EQ(m_prompts.requests().size(), 1);
            const QPromptRequest &box = m_prompts.requests().first();
            EXPECT_EQ(box.icon, QMessageBox::Information);
            EXPECT_EQ(box.title, QStringLiteral("Information"));
            EXPECT_EQ(box.buttons, QMessageBox::Ok);
            EXPECT_EQ(box.text, c.box);
            // runCommand was given a null parent above, so a parent that is not null cannot be the
            // caller's.
            EXPECT_NE(box.parent, nullptr) << "the dialog is the box's parent";
        }
        // No worker outlives its command's case.
        for (std::thread &thread : m_threads)
            thread.join();
        // The joined threads must leave the list, or TearDown would join them a second time, which
        // throws.
        m_threads.clear();
    }
}

TEST_F(CmdDialogTest, NullCommandAndErrorTexts)
{
    // A null command gives false and leaves no trace, neither a log line nor a box, although a
    // message is given.
    EXPECT_FALSE(QCmdDialog::runCommand(nullptr, nullptr, &m_log, QStringLiteral("x")));
    EXPECT_TRUE(m_log.lines.isEmpty());
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    QIfHolder<IfCmd> cmd = command();
    cmd->finish(4);
    EXPECT_EQ(QCmdDialog::commandErrorText(cmd.get(), QStringLiteral("Unable to apply changes!")),
        QStringLiteral(
            "Unable to apply changes!\r\nPermission denied!\r\n( `NetSetCmdClientInfo` )"));
    EXPECT_EQ(QCmdDialog::commandErrorText(cmd.get(), QStringLiteral("DEFAULT_MESSAGE")),
        QStringLiteral("Permission denied!\r\n( `NetSetCmdClientInfo` )"));
    // The command has failed with 4, but an empty message asks for silence.
    QCmdDialog::showCommandError(cmd.get(), nullptr, QString());
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    // A request too large for one frame fails before it is sent; the text
    // says why.
    QIfHolder<IfCmd> large = command();
    // Held as UTF-16, 2200000 characters take 4400000 bytes, above the 4194260 that the expected
    // text names as the limit.
    qCmdRequest<QNetSetCmdClientInfo>(large.get())->info.address
        = QString(2200000, QLatin1Char('a'));
    // Finished by hand with the status for an unknown error; commandErrorText adds the sentence
    // about the size, with the figure that requestSize gives.
    large->finish(2);
    EXPECT_EQ(QCmdDialog::commandErrorText(large.get(), QStringLiteral("DEFAULT_MESSAGE")),
        QStringLiteral("Unknown error!\r\nThe command is too large to be sent: %1 bytes, at most "
                       "4194260 bytes fit.\r\n( `NetSetCmdClientInfo` )")
            .arg(large->requestSize()));
}

TEST_F(CmdDialogTest, ObjectCommands)
{
    QIfHolder<IfCmd> cmd = command();
    // No factory is registered for this prefix, so the run ends before the command is touched and
    // the same command can be used again below.
    EXPECT_FALSE(QCmdDialog::runObjectCommand(QStringLiteral("nowhere.object"), cmd.get(), nullptr,
        m_core.app(), &m_shellLog, QStringLiteral("DEFAULT_MESSAGE")));
    EXPECT_TRUE(cmd->isPending()) << "not sent";
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    // This failure goes to the log alone, as two lines: the caller's message as it stands, then
    // the path.
    EXPECT_EQ(m_shellLog.lines,
        (QStringList {
            QStringLiteral("DEFAULT_MESSAGE"), QStringLiteral("Can't create `nowhere.object`")}));

    // With a factory under "probe" the path "probe.object" gives a proxy, but nothing serves that
    // object. The command is therefore finished with status 10 and a box is shown, unlike the run
    // above.
    QIfHolder<ProxyFactory> factory(new ProxyFactory(&m_core.app()));
    ASSERT_TRUE(m_core.app().objectManager()->addObject(QStringLiteral("probe"), factory.get()));
    EXPECT_FALSE(QCmdDialog::runObjectCommand(QStringLiteral("probe.object"), cmd.get(), nullptr,
        m_core.app(), &m_shellLog, QStringLiteral("DEFAULT_MESSAGE")));
    EXPECT_EQ(cmd->status(), 10);
    ASSERT_EQ(m_prompts.requests().size(), 1);
    // DEFAULT_MESSAGE adds no text of its own, so the box starts with the status text.
    EXPECT_TRUE(m_prompts.requests().first().text.startsWith(
        QStringLiteral("Destination object does not exist!")));
}

} // namespace
