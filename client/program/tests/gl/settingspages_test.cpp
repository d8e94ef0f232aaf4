// The five server settings pages as a user sees them, against the real
// server `Tolmarc -c` on a real X server, each in the view host dialog of the
// configuration window; the door control page with its web engine, after the
// service was configured through it on the fake installation of door
// controllers. With TOLMARC_SCREENSHOTS set, a picture of each.

#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "client/plugins/doorcontrol/doorcontrolview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/http/kivpluginhttp.h"
#include "client/widgets/browserengine.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// Qt WebEngine shares OpenGL contexts between its views; the attribute must
// be set before the test main builds the application object.
const bool g_sharedContexts = [] {
    // The lambda is the initializer of a namespace-scope constant, so it runs before main. Its
    // bool only gives the constant a value.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

// Adds nothing to the base fixture, which supplies the running server as m_server; the class gives
// the test its own suite name.
class SettingsPagesTest : public tolmarc::test::TolmarcServerTest
{
};

// Runs in two phases on one login: four pages are only opened and pictured, then the door page is
// filled in, applied and waited for.
TEST_F(SettingsPagesTest, EachPageAsTheConfigurationWindowShowsIt)
{
    // Declared before the console and the dialogs, so it is destroyed after them and its port
    // stays served while they exist.
    const tolmarc::test::DoorInstallation installation(tolmarc::test::onvifTwoDoorInstallation());
    const int peerPort = installation.port();
    ASSERT_GT(peerPort, 0);
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort()),
        "-browser.noSandbox", "1"});
    // In place before the plug-ins and the login, and not reset between the two checks below, so a
    // prompt from an earlier step fails them too.
    PromptRecorder prompts;
    QKiv &shell = console.shell();
    (new QKivPluginHttp(&shell))->initialize(QString(), &shell);
    (new QKivPluginDatabaseManager(&shell, false, QString()))->initialize(QString(), &shell);
    (new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &shell))->initialize(QString(), &shell);
    (new QKivPluginDoorControl(QStringLiteral("tolmarc"), &shell))->initialize(QString(), &shell);
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));

    // The door control page is not in this table because it needs input and a wait for its result
    // before its picture.
    const struct
    {
        const char *view;
        const char *picture;
    } pages[] = {
        {"DvrEventsServerView.object.events.server..tolmarc", "page-dvrevents-server"},
        {"HttpConfigView.object.network.http..tolmarc", "page-http"},
        {"DatabaseManagerConfigView.object.database..tolmarc", "page-database"},
        {"DatabaseBackupConfigView.object.database.backup..tolmarc", "page-database-backup"},
    };
    // Each pass builds its own dialog and destroys it at the end, so an earlier page does not
    // cover the next one's picture.
    for (const auto &page : pages) {
        QViewHostDialog host(QString::fromLatin1(page.view), QString::fromLatin1(page.view),
            console.services(), nullptr, {}, true);
        // A hosted QLabel counts as text shown in place of the page. As an EXPECT, a failure here
        // still lets the remaining pages run.
        EXPECT_EQ(qobject_cast<QLabel *>(host.hostedWidget()), nullptr) << page.view;
        host.resize(960, 760);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Runs the event loop for a fixed 300 ms, so that the page can paint and take in late
        // answers before its picture.
        QTest::qWait(300);
        tolmarc::test::keepScreenScreenshot(QString::fromLatin1(page.picture));
    }
    EXPECT_TRUE(prompts.requests().isEmpty());

    QViewHostDialog host(QStringLiteral("OnvifDoorControlView.object.doors.onvif..tolmarc"),
        QStringLiteral("Door Control"), console.services(), nullptr, {}, true);
    auto *view = qobject_cast<QDoorControlView *>(host.hostedWidget());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->findChild<QBrowserEngine *>("WebBrowser"));
    // The web engine itself, not the text shown in its place.
    EXPECT_EQ(
        qobject_cast<QLabel *>(view->findChild<QBrowserEngine *>("WebBrowser")->widget()), nullptr);
    host.resize(1250, 760);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The form's widgets are found by object name. Renaming one in the view makes findChild return
    // null, which is dereferenced here.
    view->findChild<QLineEdit *>("hostLineEdit")->setText(QStringLiteral("127.0.0.1"));
    // QSpinBox clamps to its range, so the port arrives unchanged only while that range includes
    // it.
    view->findChild<QSpinBox *>("portSpinBox")->setValue(peerPort);
    view->findChild<QLineEdit *>("usernameLineEdit")->setText(QStringLiteral("admin"));
    view->findChild<QLineEdit *>("passwordLineEdit")->setText(QStringLiteral("door-Pa55"));
    // The spy is connected before the click, so a navigation that finishes early is counted too.
    QSignalSpy loaded(
        view->findChild<QBrowserEngine *>("WebBrowser"), &QBrowserEngine::navigateComplete);
    view->findChild<QPushButton *>("applyButton")->click();
    // Applying the form shows its result later, so the tree is polled until it holds exactly one
    // top-level controller; after 20 seconds the test fails but goes on to the picture.
    EXPECT_TRUE(waitFor(
        [&] {
            return view->findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"))
                       ->topLevelItemCount()
                == 1;
        },
        20000));
    // The result is ignored on purpose: a web page that does not finish loading costs ten seconds,
    // and the picture is still taken.
    waitFor([&] { return loaded.count() > 0; }, 10000);
    QTest::qWait(500);
    tolmarc::test::keepScreenScreenshot(QStringLiteral("page-door-control"));
    EXPECT_TRUE(prompts.requests().isEmpty());
}
