// The HTTP server page on a served object that answers the two commands the
// way a test asks, opened in the view host dialog as the configuration window
// opens it.

#include "client/plugins/http/httpconfigview.h"
#include "client/plugins/http/kivpluginhttp.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/http_messages/httpmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::clickApply;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// The view's name, then the path of the object it works on, which is the same path as kPath.
const QString kView = QStringLiteral("HttpConfigView.object.network.http..tolmarc");
const QString kPath = QStringLiteral("object.network.http..tolmarc");

// Stands in for the server's HTTP object: m_state is what a read returns, m_getResult how it ends,
// and m_gets and m_sent record what the page asked for and sent.
class HttpConfigViewTest : public ::testing::Test
{
protected:
    HttpConfigViewTest()
    {
        m_plugin = new QKivPluginHttp(&m_console.shell());
        m_plugin->initialize(QString(), &m_console.shell());
    }

    // Must be called before open(), since the page reads its settings while it is being
    // constructed. With attached false the page's commands find no object to answer them.
    void serve(bool attached = true)
    {
        m_object = std::make_unique<ServedObject>(
            &m_console.app(), kPath,
            [this](IfMsgBase *message) {
                // The cast yields a reference that adopt takes over, so the holder releases it at
                // the end of the block. The set command below is handled the same way.
                if (auto *get = qIfCast<IfHttpGetConfiguration>(message)) {
                    QIfHolder<IfHttpGetConfiguration> command
                        = QIfHolder<IfHttpGetConfiguration>::adopt(get);
                    // Failed reads count too, as the counter goes up before the result is chosen.
                    ++m_gets;
                    *qCmdResponse<QHttpGetConfiguration>(command.get()) = m_state;
                    command->finish(m_getResult);
                } else if (auto *set = qIfCast<IfHttpSetConfiguration>(message)) {
                    QIfHolder<IfHttpSetConfiguration> command
                        = QIfHolder<IfHttpSetConfiguration>::adopt(set);
                    m_sent.append(qCmdRequest<QHttpSetConfiguration>(command.get())->configuration);
                    // What the server reports after the change.
                    m_state.configuration = m_sent.last();
                    m_state.state1 = QStringLiteral("Listening on port %1").arg(m_sent.last().port);
                    command->finish(1);
                }
            },
            attached);
    }

    std::unique_ptr<QViewHostDialog> open()
    {
        auto host = std::make_unique<QViewHostDialog>(kView, QStringLiteral("HTTP"),
            m_console.services(), nullptr, QHash<QString, QVariant>(), true);
        return host;
    }
    static void apply(QViewHostDialog &host) { clickApply(host); }
    // Looks a widget up by the object name given in the page's buildForm. The result is null if no
    // child has that name and type.
    template <class W> static W *field(QViewHostDialog &host, const char *name)
    {
        return host.hostedWidget()->findChild<W *>(QString::fromLatin1(name));
    }

    // Declared first and therefore destroyed last: the prompts and the served object go before the
    // console whose application they were used with.
    KivFixture m_console;
    PromptRecorder m_prompts;
    QKivPluginHttp *m_plugin = nullptr;
    std::unique_ptr<ServedObject> m_object;
    QHttpGetConfigurationResponse m_state;
    // A test sets 2 to make a read fail; 1 is the result of a successful one.
    qint32 m_getResult = 1;
    int m_gets = 0;
    QList<QHttpConfigurationInfo> m_sent;
};

} // namespace

TEST_F(HttpConfigViewTest, ShowsTheServersSettingsSendsTheFormAndShowsTheNewState)
{
    m_state.configuration.interfaceAddr = QStringLiteral("127.0.0.1");
    m_state.configuration.port = 8443;
    m_state.configuration.isEnabled = true;
    m_state.configuration.api = true;
    m_state.configuration.https = true;
    m_state.state1 = QStringLiteral("Listener: Cannot bind on port 8443");
    m_state.state2 = QStringLiteral("Address in use");
    serve();
    std::unique_ptr<QViewHostDialog> host = open();
    ASSERT_TRUE(qobject_cast<QHttpConfigView *>(host->hostedWidget()));
    EXPECT_EQ(field<QLineEdit>(*host, "lineEdit_host")->text(), "127.0.0.1");
    EXPECT_EQ(field<QLineEdit>(*host, "lineEdit_port")->text(), "8443");
    EXPECT_TRUE(field<QCheckBox>(*host, "checkBox")->isChecked());
    EXPECT_TRUE(field<QCheckBox>(*host, "apiBox")->isChecked());
    EXPECT_FALSE(field<QCheckBox>(*host, "wwwBox")->isChecked());
    EXPECT_TRUE(field<QCheckBox>(*host, "httpsBox")->isChecked());
    EXPECT_EQ(field<QLabel>(*host, "stateLabel1")->text(), m_state.state1);
    EXPECT_EQ(field<QLabel>(*host, "stateLabel2")->text(), "Address in use");

    // The port as typed (0 when it is no number); the server off keeps the
    // rest as it stands.
    const std::pair<const char *, qint32> ports[] = {{"8081", 8081}, {"80a", 0}, {"", 0}};
    // Each round starts from the form as the previous one left it after its second read, which is
    // why the API and HTTPS boxes are still ticked without being set again.
    for (const auto &[text, port] : ports) {
        m_prompts.clear();
        field<QLineEdit>(*host, "lineEdit_port")->setText(QString::fromLatin1(text));
        field<QCheckBox>(*host, "checkBox")->setChecked(false);
        field<QCheckBox>(*host, "wwwBox")->setChecked(true);
        // Taken just before applying, so that exactly one more read can be expected, whatever the
        // earlier rounds added.
        const int gets = m_gets;
        apply(*host);
        // last() needs an entry, so an apply that sent nothing must end the test here.
        ASSERT_FALSE(m_sent.isEmpty());
        const QHttpConfigurationInfo &sent = m_sent.last();
        EXPECT_EQ(sent.port, port) << text;
        EXPECT_FALSE(sent.isEnabled);
        EXPECT_EQ(sent.interfaceAddr, "127.0.0.1");
        EXPECT_TRUE(sent.api);
        EXPECT_TRUE(sent.www);
        EXPECT_TRUE(sent.https);
        // One prompt per round: the confirmation, with no error from the write or from the read
        // that follows it.
        ASSERT_EQ(m_prompts.requests().size(), 1);
        EXPECT_EQ(m_prompts.requests().at(0).title, "Http");
        EXPECT_EQ(m_prompts.requests().at(0).text, "Configuration saved.");
        // Read again: the form shows what the server now reports.
        EXPECT_EQ(m_gets, gets + 1);
        // The edit shows the number the server got, not the typed text: "80a" and the empty string
        // both come back as "0".
        EXPECT_EQ(field<QLineEdit>(*host, "lineEdit_port")->text(), QString::number(port));
        EXPECT_EQ(field<QLabel>(*host, "stateLabel1")->text(),
            QStringLiteral("Listening on port %1").arg(port));
    }
}

TEST_F(HttpConfigViewTest, AFailedReadSendsNothingOnApply)
{
    // The server's settings could not be read: the form's initial values
    // (no port, server off) must not overwrite them.
    m_getResult = 2;
    // The object is attached and answers, but with a failure, unlike the next test, where no
    // object answers at all.
    serve();
    std::unique_ptr<QViewHostDialog> host = open();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests().at(0).text.contains("Can't get HTTP configuration !"));
    // The placeholder from buildForm is still there, so the failed read wrote nothing into the
    // form.
    EXPECT_EQ(field<QLabel>(*host, "stateLabel1")->text(), "T");
    apply(*host);
    // The write handler was not reached: m_loaded is still false, and applyChanges returned before
    // creating a command.
    EXPECT_TRUE(m_sent.isEmpty());

    // Once a read succeeds the page sends again.
    m_getResult = 1;
    // Reads directly on the hosted page, without reopening it; this is what sets m_loaded.
    ASSERT_TRUE(static_cast<QHttpConfigView *>(host->hostedWidget())->loadConfiguration());
    apply(*host);
    EXPECT_EQ(m_sent.size(), 1);
}

TEST_F(HttpConfigViewTest, WithoutObserverReadFailsWith10AndApplySendsNothing)
{
    serve(false);
    std::unique_ptr<QViewHostDialog> host = open();
    // The one prompt comes from the read that the constructor runs.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests().at(0).text.contains("Destination object does not exist!"));
    m_prompts.clear();
    apply(*host);
    // Applying stays silent here, so the user is not shown a second error for the same missing
    // object.
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    // The handler never ran, so the failure came from the delivery and not from an answer.
    EXPECT_EQ(m_gets, 0);
}

TEST_F(HttpConfigViewTest, UnregisterRemovesThePage)
{
    ViewManagerInterface *views = m_console.shell().viewManager();
    // The page is there because the fixture's constructor initialized the plug-in; this makes the
    // check after unregister meaningful.
    EXPECT_TRUE(views->contains(QStringLiteral("HttpConfigView")));
    EXPECT_TRUE(views->hasFlags(QStringLiteral("HttpConfigView"), 0));
    m_plugin->unregister();
    EXPECT_FALSE(views->contains(QStringLiteral("HttpConfigView")));
}
