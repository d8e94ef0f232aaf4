// The recorder-event receiver's page on a served object that answers its two
// commands as a test asks, opened in the view host dialog.

#include "client/plugins/dvrevents/dvreventsserverview.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::clickApply;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// The page name comes first and the path of the object it works on follows the first dot, so the
// tail must stay equal to the path that serve() registers.
const QString kView = QStringLiteral("DvrEventsServerView.object.events.server..tolmarc");

class DvrEventsServerViewTest : public ::testing::Test
{
protected:
    DvrEventsServerViewTest()
    {
        // The page has to be registered before open() can host it by name, and doing it here
        // covers every test, since gtest builds a new fixture for each one.
        auto *plugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
    }
    // getResult is the code the read command finishes with: the tests use 1 for a good read and 2
    // for a failed one. Call this before open(), because the tests expect the fields to be filled
    // as soon as the dialog exists.
    void serve(qint32 getResult, bool attached = true)
    {
        m_object = std::make_unique<ServedObject>(
            &m_console.app(), QStringLiteral("object.events.server..tolmarc"),
            [this, getResult](IfMsgBase *message) {
                if (auto *get = qIfCast<IfDvrEventGetServer>(message)) {
                    auto command = QIfHolder<IfDvrEventGetServer>::adopt(get);
                    QDvrEventGetServerRes &response
                        = *qCmdResponse<QDvrEventGetServer>(command.get());
                    // The response is filled in even when getResult reports failure. A page that
                    // ignored the result would show 9101 instead of 1234 and fail the failed-read
                    // case.
                    response.interfaceAddr = QStringLiteral("127.0.0.1");
                    response.port = 9101;
                    // A password is returned on purpose, so that the empty password field in the
                    // first test proves the page does not display it.
                    response.password = QStringLiteral("never shown");
                    command->finish(getResult);
                } else if (auto *set = qIfCast<IfDvrEventSetServer>(message)) {
                    auto command = QIfHolder<IfDvrEventSetServer>::adopt(set);
                    // The request is copied, so the tests can still compare it after the command
                    // is gone.
                    m_sent.append(*qCmdRequest<QDvrEventSetServer>(command.get()));
                    command->finish(1);
                }
            },
            attached);
    }
    std::unique_ptr<QViewHostDialog> open()
    {
        return std::make_unique<QViewHostDialog>(kView, QStringLiteral("Events"),
            m_console.services(), nullptr, QHash<QString, QVariant>(), true);
    }
    static void apply(QViewHostDialog &host) { clickApply(host); }

    // Members are destroyed in reverse order, so m_object goes before the console whose app it was
    // given.
    KivFixture m_console;
    PromptRecorder m_prompts;
    std::unique_ptr<ServedObject> m_object;
    QList<QDvrEventSetServerReq> m_sent;
};

} // namespace

TEST_F(DvrEventsServerViewTest, ShowsPortAndInterfaceAndSendsTheFormAsTyped)
{
    serve(1);
    std::unique_ptr<QViewHostDialog> host = open();
    QWidget *view = host->hostedWidget();
    ASSERT_TRUE(qobject_cast<QDvrEventsServerView *>(view));
    auto *port = view->findChild<QSpinBox *>("portSpinBox");
    EXPECT_EQ(port->value(), 9101);
    EXPECT_EQ(port->minimum(), 1);
    EXPECT_EQ(port->maximum(), 65535);
    EXPECT_EQ(view->findChild<QLineEdit *>("interfaceLineEdit")->text(), "127.0.0.1");
    auto *password = view->findChild<QLineEdit *>("passwordLineEdit");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // Untouched password: sent empty (the server keeps its own); typed: as
    // typed.
    apply(*host);
    // The interface is left alone here, so the second request must carry the address that was
    // loaded.
    port->setValue(9102);
    // The spaces at both ends would expose any trimming on the way to the request.
    password->setText(QStringLiteral(" s3cret "));
    apply(*host);
    // Two requests mean that Apply also sends a form nobody has edited.
    ASSERT_EQ(m_sent.size(), 2);
    EXPECT_EQ(m_sent.at(0).port, 9101);
    EXPECT_EQ(m_sent.at(0).password, "");
    EXPECT_EQ(m_sent.at(1).port, 9102);
    EXPECT_EQ(m_sent.at(1).interfaceAddr, "127.0.0.1");
    EXPECT_EQ(m_sent.at(1).password, " s3cret ");
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(DvrEventsServerViewTest, PageWithoutTheServersSettingsSendsNothing)
{
    // A failed read, an object without observer, and no object at all: the
    // page shows port 1234 and Apply must not move the receiver there.
    struct Case
    {
        const char *what;
        qint32 getResult;
        bool served;
        bool attached;
        // Prompts expected from opening the page alone, counted before Apply is clicked.
        int boxes;
    };
    // The last row never reaches serve(), so its getResult and attached values have no effect.
    const Case cases[] = {
        {"failed read", 2, true, true, 1},
        {"no observer", 1, true, false, 1},
        {"no object path", 1, false, false, 0},
    };
    for (const Case &c : cases) {
        // Assigning a new object in serve() would build it before the old one is destroyed,
        // leaving two on the same path for a moment, so the old one is dropped first.
        m_object.reset();
        m_prompts.clear();
        if (c.served)
            serve(c.getResult, c.attached);
        std::unique_ptr<QViewHostDialog> host = c.served
            ? open()
            : std::make_unique<QViewHostDialog>(QStringLiteral("DvrEventsServerView"), QString(),
                m_console.services(), nullptr, QHash<QString, QVariant>(), true);
        QWidget *view = host->hostedWidget();
        EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 1234) << c.what;
        EXPECT_EQ(m_prompts.requests().size(), c.boxes) << c.what;
        apply(*host);
        // m_sent is not cleared between cases, so a request sent in one case also fails those
        // after it.
        EXPECT_TRUE(m_sent.isEmpty()) << c.what;
    }
}

TEST_F(DvrEventsServerViewTest, PluginRegistersThePage)
{
    // The lookup uses the bare page name, without the object path that kView adds.
    EXPECT_TRUE(m_console.shell().viewManager()->contains(QStringLiteral("DvrEventsServerView")));
}
