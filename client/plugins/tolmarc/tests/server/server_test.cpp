// The command server page and the server console against the real server
// `Tolmarc -c` on loopback, with the console logged in on the local port (so
// the command port can change under it) and an independent client on the
// command port: logged users, blockades that keep it out until removed, the
// move to new ports, the live log and the download of the log files.

#include "client/plugins/tolmarc/blockuserdialog.h"
#include "client/plugins/tolmarc/cmdserverconfigview.h"
#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "client/plugins/tolmarc/tolmarcconsoleview.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::TolmarcServer;
using tolmarc::test::waitFor;

namespace {

// The part before the first dot selects the view and the rest is the object's path. As it contains
// "object.network.server", the page shows the proxy port and the user management.
const QString kPage = QStringLiteral("CmdServerConfigView.object.network.server..tolmarc");

// An answer for the prompt recorder that presses the given button.
QPromptAnswer button(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

// The independent client of the command port (tests/peers/loginpeer.py).
class LoginPeer
{
public:
    // Starts the script and waits up to 10 seconds for the process. A failed start is not reported
    // here; it shows later, when the expected output does not come.
    LoginPeer(int port, const QString &login, const QString &password, bool hold)
    {
        QStringList arguments {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/loginpeer.py")};
        if (hold)
            arguments << "--hold";
        arguments << QString::number(port) << login << password;
        m_process.start(QStringLiteral(TOLMARC_PYTHON), arguments);
        m_process.waitForStarted(10000);
    }
    ~LoginPeer()
    {
        // A peer started with --hold may still be connected, so it is ended here instead of
        // outliving the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reading drains the process's buffer, so the bytes are collected in m_output and earlier
    // lines can still be searched. Decoding the whole collection keeps a character that arrived in
    // two pieces intact.
    QString output()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    bool waitFor(const QString &text, int timeoutMs = 20000)
    {
        // Needs the full name, because the member function hides the free one inside the class.
        return tolmarc::test::waitFor([&] { return output().contains(text); }, timeoutMs);
    }
    bool finished(int timeoutMs = 20000)
    {
        return tolmarc::test::waitFor(
            [&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The blockade dialogs of a run, answered in turn.
struct Dialogs : tolmarc::test::DialogQueue
{
    // Queues an answer for the next blockade dialog. It has to be queued before the click that
    // opens the dialog, since the click returns only after the dialog is closed.
    void then(std::function<void(QBlockUserDialog *)> answer)
    {
        thenAs<QBlockUserDialog>(std::move(answer));
    }
};

// A console of the test's own, logged in on the server's local port, with
// the plug-in initialised.
struct Console
{
    // Sets up in a fixed order: the fixture on the local port, the plug-in, then the login. The
    // result of the login is kept in "connected" for the test to assert, as a constructor cannot
    // use the ASSERT macros.
    Console(const TolmarcServer &server, const QStringList &extra = {})
        : fixture(
            QStringList {"-serverManager.localPort", QString::number(server.localPort())} + extra)
    {
        QIfHolder<IfDeviceInfo> own;
        fixture.app().deviceManager()->device("kiv", own.slot());
        if (own)
            own->setActive(false);
        plugin.initialize(QString(), &fixture.shell());
        connected = tolmarc::test::logInLocally(fixture, server);
    }
    // Creates a view by its registered name and gives it to the caller. The result is null if no
    // view was created or it has another class, so the tests assert it before use. Views are
    // declared after the console and are therefore destroyed before it.
    template <class View> std::unique_ptr<View> open(const QString &name)
    {
        return std::unique_ptr<View>(qobject_cast<View *>(
            fixture.shell().viewManager()->createView(nullptr, name, nullptr, nullptr, {})));
    }

    // Declared first and so destroyed last, after the plug-in and the prompt recorder.
    KivFixture fixture;
    QKivPluginTolmarc plugin;
    PromptRecorder prompts;
    bool connected = false;
};

// Tells whether something listens on the loopback port, giving the connection up to 2 seconds.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    const bool connected = socket.waitForConnected(2000);
    socket.abort();
    return connected;
}

// A port Q with Q + 1 free as well.
int freePortPair()
{
    // Lets the system pick a port, then tries the one after it: if 40000 is given, 40001 must be
    // free too. A pick of 65534 or above is skipped, and after 50 failed attempts the result is 0.
    // Both sockets close on return, which frees the ports for the server.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0) || first.serverPort() >= 65534)
            continue;
        QTcpServer second;
        if (second.listen(QHostAddress::LocalHost, first.serverPort() + 1))
            return first.serverPort();
    }
    return 0;
}

// Finds the server's log folder by searching its home for log1.txt; empty if there is none yet.
QString serverLogFolder(const TolmarcServer &server)
{
    QDirIterator it(server.homePath(), {"log1.txt"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? QFileInfo(it.next()).path() : QString();
}

// The real server on a command port of the test's choosing, its proxy on the
// port after it, as a site runs it (the console's page shows both).
class CmdServerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = freePortPair();
        ASSERT_NE(m_port, 0);
        m_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM),
            QStringLiteral("tolmarc.port=%1\ntolmarc.proxyPort=-1\n").arg(m_port).toUtf8());
        ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
        // Makes sure that the server runs on the chosen port, since the tests derive the proxy
        // port from it.
        ASSERT_EQ(m_server->commandPort(), m_port);
    }
    void TearDown() override
    {
        if (m_server->isRunning())
            EXPECT_EQ(m_server->stop(), 0);
    }

    int m_port = 0;
    std::unique_ptr<TolmarcServer> m_server;
};

} // namespace

// Takes one user through a blockade's whole life: logged in, thrown out, refused, end time
// changed, let in again. The peer's output shows what the server does, the tables what the page
// makes of it.
TEST_F(CmdServerPageTest, LoggedUsersAreBlockedUntilTheBlockadeIsRemoved)
{
    Console console(*m_server);
    ASSERT_TRUE(console.connected);
    ASSERT_TRUE(tolmarc::test::createServerUser(console.fixture, "ann", "Ann-pw-1", false));
    auto pane = console.open<QTolmarcConsoleView>("TmeConsoleView");
    ASSERT_TRUE(pane);
    // Polls often, so that the log line awaited further down arrives soon.
    pane->setPollInterval(50);

    LoginPeer held(m_server->commandPort(), "ann", "Ann-pw-1", true);
    // The page reads the sessions once, when it is created, so the peer must be logged in before
    // the view is opened.
    ASSERT_TRUE(held.waitFor("schema ")) << held.output().toStdString();
    EXPECT_TRUE(held.output().contains("status True ann"));

    Dialogs dialogs;
    auto view = console.open<QCmdServerConfigView>(kPage);
    ASSERT_TRUE(view);
    view->resize(900, 700);
    EXPECT_EQ(
        view->findChild<QLineEdit *>("portEdit")->text(), QString::number(m_server->commandPort()));
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->text(),
        QString::number(m_server->commandPort() + 1));
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("interfaceEdit"))->text(), "127.0.0.1");
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->isChecked());
    QTableWidget *logged = view->findChild<QTableWidget *>(QStringLiteral("loggedTable"));
    // Only the peer is listed: the console itself is logged in on the local port.
    ASSERT_EQ(logged->rowCount(), 1);
    EXPECT_EQ(logged->item(0, 0)->text(), "ann");
    EXPECT_EQ(logged->item(0, 1)->text(), "127.0.0.1");
    EXPECT_FALSE(logged->item(0, 3)->text().isEmpty());
    tolmarc::test::keepScreenshot(view.get(), "cmd_server_logged_users");

    // Disconnect: ann from this address, for a day.
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    // The button acts on the table's current row and does nothing without one.
    logged->setCurrentCell(0, 0);
    dialogs.then([&](QBlockUserDialog *dialog) {
        // Login and address both come from the row, so the dialog has chosen the type that
        // combines them.
        EXPECT_EQ(dialog->findChild<QComboBox *>("typeComboBox")->currentIndex(), 2);
        dialog->findChild<QDateTimeEdit *>("dateTimeEdit")->setDateTime(tomorrow);
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("disconnectButton"))->click();
    // The open session is told of the blockade and then closed, which ends the peer although it
    // was started to hold.
    EXPECT_TRUE(held.waitFor("blocked ann"));
    EXPECT_TRUE(held.finished());
    EXPECT_TRUE(held.output().contains("eof"));
    QTableWidget *blocked = view->findChild<QTableWidget *>(QStringLiteral("blockedTable"));
    // No wait is needed for the table: the click has reloaded both lists before it returned.
    ASSERT_EQ(blocked->rowCount(), 1);
    EXPECT_EQ(blocked->item(0, 0)->text(), "ann");
    EXPECT_EQ(blocked->item(0, 1)->text(), "127.0.0.1");
    EXPECT_EQ(logged->rowCount(), 0);
    {
        // A fresh login with the right password is turned away too, so the blockade outlasts the
        // session it ended.
        LoginPeer again(m_server->commandPort(), "ann", "Ann-pw-1", false);
        EXPECT_TRUE(again.waitFor("blocked ann")) << again.output().toStdString();
        EXPECT_FALSE(again.output().contains("status True"));
    }
    // The server's log line reaches the pane.
    EXPECT_TRUE(waitFor([&] { return pane->toPlainText().contains("User blocked!"); }, 20000));

    // A new end time for the same blockade.
    const QDateTime later = tomorrow.addDays(1);
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // The reload has cleared the current row, so it is set again.
    blocked->setCurrentCell(0, 0);
    dialogs.then([&](QBlockUserDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit *>("loginEdit")->text(), "ann");
        dialog->findChild<QDateTimeEdit *>("dateTimeEdit")->setDateTime(later);
        dialog->accept();
    });
    view->findChild<QPushButton *>(QStringLiteral("editBlockadeButton"))->click();
    // Login and address are unchanged, so the page sent one command and no removal. A single row
    // shows that the server replaced the end time instead of adding a second blockade.
    ASSERT_EQ(blocked->rowCount(), 1);
    // Compared to the minute, the precision of the dialog's field. The value is read from the
    // cell's data, not from its text.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(blocked->item(0, 2)->data(Qt::UserRole).toLongLong())
                  .toString("yyyy-MM-dd HH:mm"),
        later.toString("yyyy-MM-dd HH:mm"));
    tolmarc::test::keepScreenshot(view.get(), "cmd_server_blocked_users");

    // Removed: ann is let in again.
    blocked->setCurrentCell(0, 0);
    view->findChild<QPushButton *>(QStringLiteral("removeBlockadeButton"))->click();
    EXPECT_EQ(blocked->rowCount(), 0);
    LoginPeer free(m_server->commandPort(), "ann", "Ann-pw-1", false);
    EXPECT_TRUE(free.waitFor("status True ann")) << free.output().toStdString();
    // No prompt appeared, so no command reported a failure, and each queued dialog answer was
    // used.
    EXPECT_TRUE(console.prompts.requests().isEmpty());
    EXPECT_TRUE(dialogs.done());
    pane->resize(900, 300);
    tolmarc::test::keepScreenshot(pane.get(), "server_console_pane");
}

// Changes the port on the page and follows the server to it from outside, by connecting to the old
// and new ports. The console stays usable because it is logged in on the local port.
TEST_F(CmdServerPageTest, ApplyMovesTheServerToTheNewPortAndTheProxyToTheNextOne)
{
    const int old = m_port;
    // Both old ports must answer at first, or their silence at the end would prove nothing.
    ASSERT_TRUE(accepts(old));
    ASSERT_TRUE(accepts(old + 1));
    {
        Console console(*m_server);
        ASSERT_TRUE(console.connected);
        auto view = console.open<QCmdServerConfigView>(kPage);
        ASSERT_TRUE(view);
        // The server still occupies the old pair, so this one is sure to differ from it.
        const int port = freePortPair();
        ASSERT_NE(port, 0);
        view->findChild<QLineEdit *>("portEdit")->setText(QString::number(port));
        // The proxy port follows the text at once, before anything is applied.
        EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("proxyEdit"))->text(),
            QString::number(port + 1));
        // Queued ahead of the click, which asks its question before it returns.
        console.prompts.queue(button(QMessageBox::Yes));
        view->findChild<QPushButton *>(QStringLiteral("applyChangesButton"))->click();
        ASSERT_EQ(console.prompts.requests().size(), 1);
        EXPECT_TRUE(console.prompts.requests().at(0).text.startsWith(
            "Changing network server configuration will close all active connections INCLUDING "
            "your own."));
        // The server moves on its own time after the command, so the new ports are polled. If they
        // do not open, the end of its output is printed.
        ASSERT_TRUE(waitFor([&] { return accepts(port) && accepts(port + 1); }, 20000))
            << m_server->output().right(3000).constData();
        EXPECT_FALSE(accepts(old));
        EXPECT_FALSE(accepts(old + 1));
        // Still only the question: a failed command would have added a message of its own.
        EXPECT_EQ(console.prompts.requests().size(), 1);
    }
}

// Covers two things the log pane does: it drops old lines beyond its limit, and it saves the
// server's log files to a chosen folder. The download is started through the context menu and
// checked file by file against the server's own copies.
TEST_F(CmdServerPageTest, ConsoleKeepsItsLinesAndDownloadsTheLogFiles)
{
    Console console(*m_server, {"-logMaxLines", "20"});
    ASSERT_TRUE(console.connected);
    auto pane = console.open<QTolmarcConsoleView>("TmeConsoleView");
    ASSERT_TRUE(pane);
    pane->setPollInterval(50);
    // Waits until more than 20 lines have come in; only then does a count of exactly 20 show that
    // older ones were dropped.
    ASSERT_TRUE(waitFor([&] { return pane->currentLine() > 20; }, 20000));
    EXPECT_EQ(pane->blockCount(), 20);

    // The folder question cancelled: nothing is asked of the server.
    QPromptAnswer cancel;
    // An answer left at its defaults stands for a cancelled folder question.
    console.prompts.queue(cancel);
    pane->saveFiles();
    ASSERT_EQ(console.prompts.requests().size(), 1);
    EXPECT_EQ(console.prompts.requests().at(0).kind, QPromptRequest::Directory);
    EXPECT_EQ(console.prompts.requests().at(0).title, "Choose Directory");
    EXPECT_EQ(console.prompts.requests().at(0).folder, QDir::homePath());

    // The desktop's opener is a stub that notes the address it is given.
    QTemporaryDir bin;
    const QString opened = bin.filePath("opened.txt");
    {
        QFile stub(bin.filePath("xdg-open"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // The stub writes to a ".part" file and renames it when done, so once the final name
        // exists its content is complete.
        stub.write(
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(opened)
                .toUtf8());
        stub.close();
        // Without the execute permission the stub would be passed over in the search along PATH.
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // Put in front, so that the stub is found before a real xdg-open. The old value is set again
    // once the stub has run.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    QTemporaryDir target;
    QPromptAnswer chosen;
    chosen.accepted = true;
    chosen.text = target.path();
    console.prompts.queue(chosen);
    // No further polls while the files are read and compared.
    pane->setPollInterval(60000);
    QString entry;
    // Stands in for the user at the context menu: it notes the entry's text and returns the action
    // to be chosen. If the action is missing it returns null, and the check of the text fails.
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        QAction *download = menu->findChild<QAction *>("downloadLogsAction");
        entry = download ? download->text() : QString();
        EXPECT_EQ(menu->parent(), nullptr);
        return download;
    });
    // Sent to the viewport, the part of a scroll area that receives mouse and menu events.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QCoreApplication::sendEvent(pane->viewport(), &event);
    // Taken out again because it refers to a local variable of this test.
    QPopupRunner::setMenuResponder({});
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(entry, "Download server logs");
    // The folder is opened as the last step, so the stub's file marks the end of the download.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(opened); }, 10000));
    qputenv("PATH", path);
    QFile url(opened);
    ASSERT_TRUE(url.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(url.readAll()), QUrl::fromLocalFile(target.path()).toString());

    const QString logs = serverLogFolder(*m_server);
    ASSERT_FALSE(logs.isEmpty());
    const QStringList written = QDir(target.path()).entryList({"log*.txt"}, QDir::Files);
    ASSERT_FALSE(written.isEmpty());
    // The list is sorted by name, which puts log1.txt first.
    EXPECT_EQ(written.first(), "log1.txt");
    for (const QString &name : written) {
        SCOPED_TRACE(name.toStdString());
        const qint64 size = QFileInfo(QDir(target.path()).filePath(name)).size();
        QProcess cmp;
        // cmp compares byte by byte and exits with 0 only for equal files.
        cmp.start("cmp", {QDir(target.path()).filePath(name), QDir(logs).filePath(name)});
        ASSERT_TRUE(cmp.waitForFinished(10000));
        EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().constData();
        // Two empty files would also be equal, so the size is checked as well.
        EXPECT_GT(size, 0);
    }
    // One question was cancelled and one answered; a third request would be an unexpected message.
    EXPECT_EQ(console.prompts.requests().size(), 2);
}
