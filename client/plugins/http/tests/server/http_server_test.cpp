// The HTTP server page end to end against the real server `Tolmarc -c`, the
// console logged in on the local port as the configuration console is, and
// curl as the HTTP client of the server's API.

#include "client/plugins/http/httpconfigview.h"
#include "client/plugins/http/kivpluginhttp.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using tolmarc::test::applyButton;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

const QString kView = QStringLiteral("HttpConfigView.object.network.http..tolmarc");
// The same pair creates the server user and goes to curl's -u option, so a 200 also shows that the
// new user can log in.
const QString kLogin = QStringLiteral("httpadmin81");
const QString kPassword = QStringLiteral("Web-Pa55-81");

// Binding to port 0 lets the system choose an unused port; the probe gives it up on return, so
// that the server can listen there.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// curl's answer: the status code, or "000" with its exit code when it got
// no answer.
QString curlStatus(int port)
{
    QProcess curl;
    curl.start(QStringLiteral("/usr/bin/curl"),
        {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "-u",
            kLogin + ":" + kPassword, QStringLiteral("http://127.0.0.1:%1/api/schema").arg(port)});
    // Longer than curl's own limit of 20 seconds, so a server that stays silent shows up as a curl
    // exit code and not as "no end".
    if (!curl.waitForFinished(30000))
        return QStringLiteral("no end");
    const QString code = QString::fromLatin1(curl.readAllStandardOutput());
    // An HTTP error still ends curl with 0 and gives the bare code, such as "403"; a refused
    // connection gives "000 exit 7".
    return curl.exitCode() == 0 ? code : code + QStringLiteral(" exit %1").arg(curl.exitCode());
}

} // namespace

class HttpConsoleTest : public tolmarc::test::TolmarcServerTest
{
};

TEST_F(HttpConsoleTest, PageSwitchesTheServersHttpApiOnOffAndOut)
{
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    auto *plugin = new QKivPluginHttp(&console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));
    ASSERT_TRUE(tolmarc::test::createServerUser(console, kLogin, kPassword, true));

    QViewHostDialog host(kView, QStringLiteral("HTTP"), console.services(), nullptr, {}, true);
    auto *view = qobject_cast<QHttpConfigView *>(host.hostedWidget());
    ASSERT_TRUE(view);
    // Checked with no wait in between: the page has to be loaded by the time its constructor
    // returns.
    ASSERT_TRUE(view->isLoaded());
    EXPECT_TRUE(prompts.requests().isEmpty());
    host.resize(900, 700);
    host.show();
    QPushButton *apply = applyButton(host);
    ASSERT_TRUE(apply);
    auto *state1 = view->findChild<QLabel *>("stateLabel1");

    const int port = freePort();
    view->findChild<QCheckBox *>("checkBox")->setChecked(true);
    view->findChild<QLineEdit *>("lineEdit_port")->setText(QString::number(port));
    view->findChild<QLineEdit *>("lineEdit_host")->setText("127.0.0.1");
    view->findChild<QCheckBox *>("apiBox")->setChecked(true);
    apply->click();
    // Stops the test here if nothing was recorded, since at(0) below needs an entry.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text, "Configuration saved.");
    // Read right after the click, so the apply must have finished, new state included, before
    // click() returns.
    EXPECT_EQ(state1->text(), QStringLiteral("Listening on port %1").arg(port));
    EXPECT_EQ(view->findChild<QLabel *>("stateLabel2")->text(), "");
    tolmarc::test::keepScreenshot(&host, QStringLiteral("http-config-view"));
    EXPECT_EQ(curlStatus(port), "200");

    // Only the API is switched off. The listener stays up, which is why curl gets a 403 and not a
    // failed connection.
    view->findChild<QCheckBox *>("apiBox")->setChecked(false);
    apply->click();
    EXPECT_EQ(curlStatus(port), "403");

    view->findChild<QCheckBox *>("checkBox")->setChecked(false);
    apply->click();
    // The recorder keeps counting from the start of the test: three applies, one prompt each.
    EXPECT_EQ(prompts.requests().size(), 3);
    EXPECT_EQ(state1->text(), "HTTP server turned off");
    EXPECT_TRUE(curlStatus(port).startsWith("000 exit 7")) << curlStatus(port).toStdString();
    // The other settings stay as they were.
    QHttpConfigView again(console.services(), kView, nullptr, nullptr, {}, nullptr);
    // A newly built page cannot show text left over in the first page's widgets, so the port must
    // come from what was saved.
    EXPECT_EQ(again.findChild<QLineEdit *>("lineEdit_port")->text(), QString::number(port));
    EXPECT_FALSE(again.findChild<QCheckBox *>("checkBox")->isChecked());
}
