// The main configuration window against the real server `Tolmarc -c` on
// loopback: the local login with and without a local password, the prompt,
// the wizard when due, closing by state, and a server that goes away.

#include "../standinviews.h"
#include "tests/support/client/window/rescuepassword.h"

#include "client/shell/adminmanager.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationview.h"
#include "client/window/configwizard.h"
#include "client/window/kiv.h"
#include "client/window/mainconfigurationwindow.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::TolmarcServer;
using tolmarc::test::waitFor;

namespace {

const QStringList kStateViews {"ConnectionBeginView", "ConfigView", "ConnectionEndView"};
const char kRescuePassword[] = "Rescue-pw-1";
const char kEntry[] = "Local password protection";

QPromptAnswer typed(const QString &text, bool accepted = true)
{
    QPromptAnswer answer;
    answer.accepted = accepted;
    answer.text = text;
    return answer;
}

QPromptAnswer button(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

// One console on the server's local port.
class Console
{
public:
    explicit Console(int localPort, const QStringList &extra = {})
        : fixture(QStringList {"-serverManager.localPort", QString::number(localPort)} + extra)
    {
        registerStandIns(fixture.shell().views(), kStateViews, &views);
        // As the program does, the console's own description is withdrawn.
        QIfHolder<IfDeviceInfo> own;
        fixture.app().deviceManager()->device("kiv", own.slot());
        if (own)
            own->setActive(false);
        // The database plug-in and the users plug-in register their groups
        // in the program.
        registerUserMessages(fixture.app().ioManager());
    }
    ~Console()
    {
        if (window) {
            QPromptAnswer ok = button(QMessageBox::Ok);
            prompts.queue(ok);
            window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QConnectionManager *connection() { return fixture.shell().connection(); }
    void skipWizard() { QSettingsLocal("wizard").setValue("show", false); }
    void open() { window = new QMainConfigurationWindow(&fixture.shell()); }
    // The window deleted itself (deferred) or is about to.
    bool windowGone()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
    int passwordPrompts() const
    {
        int count = 0;
        for (const QPromptRequest &request : prompts.requests())
            count += request.title == "Password protection";
        return count;
    }
    QString serverDescription()
    {
        QIfHolder<IfDeviceInfo> device;
        fixture.app().deviceManager()->device("tolmarc", device.slot());
        return device ? device->writeXml() : QString();
    }

    KivFixture fixture;
    PromptRecorder prompts;
    QStringList views;
    QPointer<QMainConfigurationWindow> window;
};

class ConfigWindowTest : public tolmarc::test::TolmarcServerTest
{
protected:
    QHash<QString, QVariant> m_wizardSettings;
};

} // namespace

TEST_F(ConfigWindowTest, WithoutALocalPasswordTheConsoleIsInAtOnceAndClosingAsks)
{
    Console console(m_server->localPort());
    console.skipWizard();
    console.open();
    ASSERT_FALSE(console.window.isNull());
    EXPECT_FALSE(console.window->isClosing());
    EXPECT_EQ(console.window->localPort(), m_server->localPort());
    EXPECT_EQ(console.window->windowTitle(), "Application settings");
    EXPECT_TRUE(console.window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(console.window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(console.connection()->connectionState(), Connected);
    EXPECT_TRUE(console.fixture.shell().admin()->isLoggedIn());
    EXPECT_EQ(console.passwordPrompts(), 0);
    // The configuration view of the server's device, its tree holding the
    // local password protection.
    auto *config = qobject_cast<QConfigurationView *>(console.window->currentView());
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(waitFor([&] {
        return !config->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                    ->findItems("Local password protection", Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    }));
    console.window->resize(640, 480);
    EXPECT_EQ(console.window->currentView()->geometry(), console.window->contentsRect());
    // The server sends its schema again whenever its description announced a
    // change (the first time about a second after its start); each replaces
    // the console's description of it, and the window puts the entry back.
    EXPECT_TRUE(waitFor([&] { return console.serverDescription().count(kEntry) == 1; }));
    QIfHolder<IfDeviceInfo> server;
    console.fixture.app().deviceManager()->device("tolmarc", server.slot());
    ASSERT_TRUE(server);
    server->removeObject("UserRescuePasswordView", "object.users.manager");
    EXPECT_EQ(console.serverDescription().count(kEntry), 0);
    EXPECT_TRUE(waitFor([&] { return console.serverDescription().count(kEntry) == 1; }));

    // Cancel keeps the window; Ok disconnects and closes it.
    console.prompts.clear();
    console.prompts.queue(button(QMessageBox::Cancel));
    console.window->close();
    EXPECT_FALSE(console.windowGone());
    EXPECT_EQ(console.connection()->connectionState(), Connected);
    console.prompts.queue(button(QMessageBox::Ok));
    console.window->close();
    ASSERT_EQ(console.prompts.requests().size(), 2);
    EXPECT_EQ(console.prompts.requests().at(1).text, "Close the application?");
    EXPECT_EQ(console.prompts.requests().at(1).title, "KIV");
    EXPECT_TRUE(console.windowGone());
    EXPECT_EQ(console.connection()->connectionState(), Disconnected);

    // A second window on the same shell connects again; the server's
    // description still holds the entry once.
    console.open();
    EXPECT_EQ(console.connection()->connectionState(), Connected);
    EXPECT_TRUE(waitFor([&] { return console.serverDescription().count(kEntry) == 1; }));
}

TEST_F(ConfigWindowTest, ALocalPasswordIsAskedForUntilItIsRightOrTheUserCancels)
{
    setRescuePassword(m_server->localPort(), "trimbelvax", kRescuePassword);
    const struct
    {
        const char *name;
        QList<QPromptAnswer> answers;
        bool connected;
        int prompts;
    } cases[] = {
        {"right", {typed(kRescuePassword)}, true, 1},
        {"wrong then right", {typed("wrong"), typed(kRescuePassword)}, true, 2},
        // An empty entry sends the default, which the server refuses.
        {"empty then cancelled", {typed(QString()), typed(QString(), false)}, false, 2},
        {"cancelled", {typed(QString(), false)}, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Console console(m_server->localPort());
        console.skipWizard();
        // Each refusal is reported in a box before the prompt.
        for (const QPromptAnswer &answer : c.answers) {
            console.prompts.queue(button(QMessageBox::Ok));
            console.prompts.queue(answer);
        }
        console.open();
        EXPECT_EQ(console.passwordPrompts(), c.prompts);
        EXPECT_EQ(console.connection()->connectionState(), c.connected ? Connected : Disconnected);
        ASSERT_GE(console.prompts.requests().size(), 2);
        EXPECT_TRUE(console.prompts.requests().at(0).text.startsWith("Authorization required !"));
        {
            const QPromptRequest &first = console.prompts.requests().at(1);
            EXPECT_EQ(first.kind, QPromptRequest::Text);
            EXPECT_EQ(first.echo, QLineEdit::Password);
            EXPECT_EQ(first.text, "Enter password:");
        }
        if (c.connected) {
            EXPECT_FALSE(console.window->isClosing());
        } else {
            // Closed while it was being built: the entry neither shows it
            // nor runs an event loop.
            EXPECT_TRUE(console.window.isNull() || console.window->isClosing());
        }
    }
    setRescuePassword(m_server->localPort(), kRescuePassword, QString());
}

TEST_F(ConfigWindowTest, TheWizardComesUntilItIsFinishedOnceOrWhenTheOptionAsksForIt)
{
    const struct
    {
        const char *name;
        QStringList options;
        bool finish;
        bool shown;
        bool dueAfter;
    } cases[] = {
        {"cancelled keeps it due", {}, false, true, true},
        {"finished", {}, true, true, false},
        {"not due any more", {}, true, false, false},
        {"the option shows it again", {"-wizard"}, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The local settings of the earlier cases carry over.
        Console console(m_server->localPort(), c.options);
        if (!m_wizardSettings.isEmpty())
            QSettingsLocal("wizard").setValue("show", m_wizardSettings.value("show"));
        bool shown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *wizard = qobject_cast<QConfigWizard *>(QApplication::activeModalWidget());
            if (!wizard)
                return;
            shown = true;
            if (c.finish)
                wizard->accept();
            else
                wizard->reject();
        });
        poll.start(20);
        console.open();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(console.connection()->connectionState(), Connected);
        EXPECT_EQ(QSettingsLocal("wizard").value("show", true).toBool(), c.dueAfter);
        m_wizardSettings = QSettingsLocal("wizard").values();
    }
}

TEST_F(ConfigWindowTest, ClosingWhileDisconnectingDoesNothingAndALostServerEndsWithoutAPrompt)
{
    Console console(m_server->localPort());
    console.skipWizard();
    console.open();
    ASSERT_EQ(console.connection()->connectionState(), Connected);

    // A close request while the console disconnects is ignored unasked.
    bool closedWhileDisconnecting = true;
    QMetaObject::Connection hook = QObject::connect(console.connection(),
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged),
        [&](ConnectionState state) {
            if (state == Disconnecting && console.window)
                closedWhileDisconnecting = console.window->close();
        });
    console.prompts.clear();
    console.connection()->disconnect();
    QObject::disconnect(hook);
    EXPECT_FALSE(closedWhileDisconnecting);
    EXPECT_TRUE(console.prompts.requests().isEmpty());
    // Disconnected after a disconnect of its own: nothing to retry, it closes.
    EXPECT_TRUE(console.windowGone());

    Console second(m_server->localPort());
    second.skipWizard();
    second.open();
    ASSERT_EQ(second.connection()->connectionState(), Connected);
    second.prompts.clear();
    EXPECT_EQ(m_server->stop(), 0);
    EXPECT_TRUE(waitFor([&] { return second.windowGone(); }, 30000));
    EXPECT_EQ(second.connection()->connectionState(), Disconnected);
    EXPECT_EQ(second.passwordPrompts(), 0);
}
