// The recorder-event receiver's page end to end against the real server
// `Tolmarc -c`, the console logged in on the local port, and the recorder
// simulator delivering events with and without the password.

#include "client/plugins/dvrevents/dvreventsserverview.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using tolmarc::test::applyButton;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

const QString kView = QStringLiteral("DvrEventsServerView.object.events.server..tolmarc");

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The simulator's one event with the password: "ack" when the server
// acknowledged it, else its last line.
QString deliver(int port, const QString &password)
{
    nettest::Peer peer({"send", QString::number(port), "--dvr", "rec81", "--password", password},
        "dvreventpeer.py");
    peer.waitForLine(QStringLiteral("finished"), 20000);
    const QStringList lines = peer.lines();
    if (!lines.filter(QRegularExpression("^ack ")).isEmpty())
        return QStringLiteral("ack");
    return lines.isEmpty() ? peer.errors() : lines.join('|');
}

bool refuses(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return !socket.waitForConnected(5000)
        && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

class DvrEventsServerConsoleTest : public tolmarc::test::TolmarcServerTest
{
};

TEST_F(DvrEventsServerConsoleTest, PageMovesTheReceiverAndSetsItsPassword)
{
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    auto *plugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));
    const int oldPort = m_server->eventsPort();
    ASSERT_GT(oldPort, 0);

    QViewHostDialog host(kView, QStringLiteral("Events"), console.services(), nullptr, {}, true);
    auto *view = qobject_cast<QDvrEventsServerView *>(host.hostedWidget());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isLoaded());
    // (The test server's stored port is 0, "any free port".)
    auto *port = view->findChild<QSpinBox *>("portSpinBox");
    EXPECT_EQ(view->findChild<QLineEdit *>("interfaceLineEdit")->text(), "127.0.0.1");

    const int newPort = freePort();
    port->setValue(newPort);
    view->findChild<QLineEdit *>("passwordLineEdit")->setText(QStringLiteral("rec-pa55"));
    QPushButton *apply = applyButton(host);
    ASSERT_TRUE(apply);
    apply->click();
    EXPECT_TRUE(prompts.requests().isEmpty());
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return refuses(oldPort); }, 10000));
    EXPECT_EQ(deliver(newPort, QStringLiteral("rec-pa55")), "ack");
    EXPECT_NE(deliver(newPort, QStringLiteral("other")), "ack");
    {
        // A new page shows the port the server now listens on.
        QViewHostDialog again(
            kView, QStringLiteral("Events"), console.services(), nullptr, {}, true);
        EXPECT_EQ(again.hostedWidget()->findChild<QSpinBox *>("portSpinBox")->value(), newPort);
        again.resize(600, 420);
        again.show();
        tolmarc::test::keepScreenshot(&again, QStringLiteral("dvrevents-server-view"));
    }

    // Applied again with the field empty: the stored password stays.
    view->findChild<QLineEdit *>("passwordLineEdit")->clear();
    apply->click();
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_EQ(deliver(newPort, QStringLiteral("rec-pa55")), "ack");
    EXPECT_NE(deliver(newPort, QString()), "ack");
}
