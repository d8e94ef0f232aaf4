// The ONVIF door control service's page on a served object that answers its
// four commands as a test asks, with a browser that records what the page
// asks of it.

#include "client/plugins/doorcontrol/doorcontrolview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/browserengine.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/recordingbrowser.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QBitArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecordingBrowser;
using tolmarc::test::ServedObject;

namespace {

// The view's registered name, a dot and then the path of the object it works on. The path must be
// the one serve() uses, or the view would talk to another object.
const QString kView = QStringLiteral("OnvifDoorControlView.object.doors.onvif..tolmarc");

// A test calls serve() first and then open(), because the page sends its two read commands while
// it is created. The served object logs every command name and answers from the members below; the
// browser logs page calls in m_calls, and message boxes and text questions end up in m_prompts.
// Together they show what the page did without a real service or browser.
class DoorControlViewTest : public ::testing::Test
{
protected:
    DoorControlViewTest()
    {
        // The factory is static, and this one captures the fixture, so the previous factory is
        // kept and put back in the destructor. Whenever a view builds its browser, m_browser is
        // pointed at it.
        m_previous = QDoorControlView::setBrowserFactory([this](QWidget *parent) {
            m_browser = new RecordingBrowser(parent, &m_calls);
            return m_browser;
        });
        auto *plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &m_console.shell());
        // Registers the view, which open() later asks for by name.
        plugin->initialize(QString(), &m_console.shell());
        // The owner's doors 0 "Front" and 1 "Back".
        QIfHolder<IfDeviceInfo> device;
        m_console.app().deviceManager()->device(QStringLiteral("tolmarc"), device.slot());
        QBitArray doors(2, true);
        // Two set bits declare doors 0 and 1. Door 7, which a controller below refers to, is left
        // undeclared so that its name comes out empty.
        device->setMask(QStringLiteral("door"), doors, 3, 0);
        device->setChannelName(QStringLiteral("door"), 0, QStringLiteral("Front"));
        device->setChannelName(QStringLiteral("door"), 1, QStringLiteral("Back"));
        // AC1 lists its doors out of numeric order and has a valid address; AC2 has an address
        // marked invalid, which the list must show in red.
        m_controllers = {{"AC1", {0, 7, 1}, "127.0.0.21", true}, {"AC2", {1}, "bad host", false}};
    }
    ~DoorControlViewTest() override
    {
        QDoorControlView::setBrowserFactory(m_previous);
        // The menu responder is static too and would otherwise go on answering menus in the next
        // test.
        QPopupRunner::setMenuResponder({});
    }

    // With attached set to false the object has no observer, so commands to it fail and the
    // handler below is never reached.
    void serve(bool attached = true)
    {
        m_object = std::make_unique<ServedObject>(
            &m_console.app(), QStringLiteral("object.doors.onvif..tolmarc"),
            [this](IfMsgBase *message) {
                // Logged before the command is told apart, so m_names gives the order in which the
                // page sent its commands.
                m_names.append(message->typeName());
                if (auto *get = qIfCast<IfDoorControlGetConfig>(message)) {
                    // Each branch adopts the cast pointer into a holder, which keeps the command
                    // until the branch ends. The response has to be filled in before finish(), as
                    // that completes the command.
                    auto command = QIfHolder<IfDoorControlGetConfig>::adopt(get);
                    QDoorControlGetConfigRes &r
                        = *qCmdResponse<QDoorControlGetConfig>(command.get());
                    r.host = QStringLiteral("127.0.0.5");
                    r.port = 8080;
                    r.username = QStringLiteral("admin");
                    command->finish(1);
                } else if (auto *set = qIfCast<IfDoorControlSetConfig>(message)) {
                    auto command = QIfHolder<IfDoorControlSetConfig>::adopt(set);
                    // Stores a copy, since the request belongs to the command and cannot be used
                    // once that is gone.
                    m_configs.append(*qCmdRequest<QDoorControlSetConfig>(command.get()));
                    command->finish(m_setResult);
                } else if (auto *list = qIfCast<IfDoorGetAccessControllers>(message)) {
                    auto command = QIfHolder<IfDoorGetAccessControllers>::adopt(list);
                    qCmdResponse<QDoorGetAccessControllers>(command.get())->controllers
                        = m_controllers;
                    command->finish(1);
                } else if (auto *move = qIfCast<IfDoorSetAccessControllerAddress>(message)) {
                    auto command = QIfHolder<IfDoorSetAccessControllerAddress>::adopt(move);
                    const QDoorSetACAddressReq request
                        = *qCmdRequest<QDoorSetAccessControllerAddress>(command.get());
                    m_moves.append(request.token + " " + request.ipAddress);
                    // Changes the list that the next read returns, so a page that reads again
                    // after the change sees the new address marked valid. An unknown token changes
                    // nothing, but is still logged and answered with success.
                    for (QDoorAccessControllerInfo &c : m_controllers)
                        if (c.token == request.token) {
                            c.address = request.ipAddress;
                            c.isAddressValid = true;
                        }
                    command->finish(1);
                }
            },
            attached);
    }
    std::unique_ptr<QDoorControlView> open()
    {
        auto *view = qobject_cast<QDoorControlView *>(
            m_console.shell().viewManager()->createView(nullptr, kView, nullptr, nullptr, {}));
        return std::unique_ptr<QDoorControlView>(view);
    }
    int count(const char *name) const { return m_names.count(QString::fromLatin1(name)); }
    // Texts of one column over the top-level rows, from top to bottom, so a whole column can be
    // compared at once.
    static QStringList column(QTreeWidget *tree, int c)
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(c);
        return texts;
    }
    // Chooses "Change IP address..." in the item's context menu.
    void changeAddress(QDoorControlView &view, int row)
    {
        // Answers for the user when the menu opens, so it must be set before the context menu is
        // asked for.
        QPopupRunner::setMenuResponder(
            [](QMenu *menu) { return menu->findChild<QAction *>("changeAddressAction"); });
        QTreeWidget *tree = view.findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"));
        // The handler takes a position and not an item, so the middle of the row's rectangle is
        // used to hit the right controller.
        view.controllerContextMenu(tree->visualItemRect(tree->topLevelItem(row)).center());
    }

    KivFixture m_console;
    PromptRecorder m_prompts;
    QDoorControlView::BrowserFactory m_previous;
    RecordingBrowser *m_browser = nullptr;
    // The browser writes to this list through a pointer, so the calls can be read here whatever
    // becomes of the browser.
    QStringList m_calls;
    std::unique_ptr<ServedObject> m_object;
    QList<QDoorAccessControllerInfo> m_controllers;
    // Result with which the set command finishes: 1 as for the other commands, or 2 when a test
    // wants it to fail.
    qint32 m_setResult = 1;
    QStringList m_names;
    QList<QDoorControlSetConfigReq> m_configs;
    QStringList m_moves;
};

} // namespace

TEST_F(DoorControlViewTest, OpensWithTheServiceSettingsTheControllersAndTheHostsPage)
{
    serve();
    std::unique_ptr<QDoorControlView> view = open();
    ASSERT_TRUE(view);
    // The order is part of the check: the controllers are read before the service settings.
    EXPECT_EQ(m_names, QStringList({"DoorGetAccessControllers", "DoorControlGetConfig"}));
    EXPECT_EQ(view->findChild<QLineEdit *>("hostLineEdit")->text(), "127.0.0.5");
    EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 8080);
    EXPECT_EQ(view->findChild<QLineEdit *>("usernameLineEdit")->text(), "admin");
    EXPECT_EQ(view->findChild<QLineEdit *>("passwordLineEdit")->echoMode(), QLineEdit::Password);
    // The host's page, without the service port.
    EXPECT_EQ(m_calls, QStringList({"navigate http://127.0.0.5"}));
    // Finds the browser by its object name and makes sure it is the one from the factory, placed
    // inside the page.
    ASSERT_EQ(view->findChild<QBrowserEngine *>("WebBrowser"), m_browser);
    EXPECT_TRUE(view->isAncestorOf(m_browser->widget()));

    QTreeWidget *tree = view->findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"));
    EXPECT_EQ(column(tree, 0), QStringList({"AC1", "AC2"}));
    EXPECT_EQ(column(tree, 1), QStringList({"127.0.0.21", "bad host"}));
    // Door 7 is not in the owner's description: an empty name.
    EXPECT_EQ(column(tree, 2), QStringList({"Front; ; Back", "Back"}));
    EXPECT_NE(tree->topLevelItem(0)->foreground(1).color(), QColor(Qt::red));
    EXPECT_EQ(tree->topLevelItem(1)->foreground(1).color(), QColor(Qt::red));

    // A double click opens the controller's page, whatever the column.
    view->onControllerDoubleClicked(tree->topLevelItem(0), 2);
    // Column 2 holds the door names, yet the controller's address is opened.
    EXPECT_EQ(m_calls.last(), "navigate http://127.0.0.21");
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(DoorControlViewTest, ApplySendsTheFieldsOpensTheHostAndReadsTheListLater)
{
    serve();
    std::unique_ptr<QDoorControlView> view = open();
    ASSERT_TRUE(view);
    // Opening the page has already navigated once, so the log is cleared to show only what Apply
    // does.
    m_calls.clear();
    view->findChild<QLineEdit *>("hostLineEdit")->setText(QStringLiteral("127.0.0.9"));
    view->findChild<QSpinBox *>("portSpinBox")->setValue(8443);
    // An emptied field must be sent as empty and must not fall back to the "admin" that was
    // loaded.
    view->findChild<QLineEdit *>("usernameLineEdit")->clear();
    view->findChild<QLineEdit *>("passwordLineEdit")->setText(QStringLiteral("pw"));
    QPushButton *apply = view->findChild<QPushButton *>("applyButton");
    apply->click();
    ASSERT_EQ(m_configs.size(), 1);
    EXPECT_EQ(m_configs.at(0).host, "127.0.0.9");
    EXPECT_EQ(m_configs.at(0).port, 8443);
    EXPECT_EQ(m_configs.at(0).username, "");
    EXPECT_EQ(m_configs.at(0).password, "pw");
    // The new host is opened at once, again without the service port 8443.
    EXPECT_EQ(m_calls, QStringList({"navigate http://127.0.0.9"}));
    ASSERT_TRUE(view->refreshTimer()->isActive());
    EXPECT_EQ(view->refreshTimer()->interval(), 3000);
    EXPECT_TRUE(view->refreshTimer()->isSingleShot());
    // Still 1, the read from opening the page: the list is read again only after the 3000 ms have
    // passed.
    EXPECT_EQ(count("DoorGetAccessControllers"), 1);
    // Fires the timer by hand instead of waiting three seconds. It is stopped first so that it
    // cannot fire a second time on its own; the {} fills the private argument of QTimer's signal.
    view->refreshTimer()->stop();
    emit view->refreshTimer()->timeout({});
    EXPECT_EQ(count("DoorGetAccessControllers"), 2);

    // A failed apply neither opens a page nor reads the list again.
    m_setResult = 2;
    m_calls.clear();
    apply->click();
    // The one box is the report of the failure; the successful apply before it showed none.
    EXPECT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_calls.isEmpty());
    EXPECT_FALSE(view->refreshTimer()->isActive());
}

TEST_F(DoorControlViewTest, ChangeAddressRefusesEmptyIgnoresTheSameAndRereadsAfterAChange)
{
    serve();
    std::unique_ptr<QDoorControlView> view = open();
    ASSERT_TRUE(view);
    // Taken as a base, because opening the page has already read the list.
    const int lists = count("DoorGetAccessControllers");

    // One answer to the address question and the text of the box that must follow it, or null
    // where no box is expected.
    struct Case
    {
        const char *answer;
        const char *box;
    };
    // "bad host" is the address AC2 already has, so there is nothing to change and nothing to say.
    // An empty answer is refused with a message.
    const Case nothingSent[] = {{"bad host", nullptr}, {"", "Cannot add emppty address!"}};
    for (const Case &c : nothingSent) {
        // Starts each row with an empty record, so request 0 is the question, which offers the
        // current address, and request 1 can only be the box.
        m_prompts.clear();
        m_prompts.queueText(QString::fromLatin1(c.answer));
        changeAddress(*view, 1);
        ASSERT_GE(m_prompts.requests().size(), 1);
        EXPECT_EQ(m_prompts.requests().at(0).title, "Change IP address");
        EXPECT_EQ(m_prompts.requests().at(0).value, "bad host");
        EXPECT_EQ(m_prompts.requests().size(), c.box ? 2 : 1) << c.answer;
        if (c.box)
            EXPECT_EQ(m_prompts.requests().at(1).text, QString::fromLatin1(c.box));
    }
    EXPECT_TRUE(m_moves.isEmpty());

    m_prompts.queueText(QStringLiteral("127.0.0.22"));
    changeAddress(*view, 1);
    EXPECT_EQ(m_moves, QStringList({"AC2 127.0.0.22"}));
    // Exactly one more read, made right after the change and without the delay that Apply uses.
    EXPECT_EQ(count("DoorGetAccessControllers"), lists + 1);
    QTreeWidget *tree = view->findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"));
    // The row shows what the second read returned, since the move command had updated the served
    // list.
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "127.0.0.22");
    // The server now says the address is valid: no longer red.
    EXPECT_NE(tree->topLevelItem(1)->foreground(1).color(), QColor(Qt::red));
}

TEST_F(DoorControlViewTest, BrowserButtonsAndHistoryStates)
{
    serve();
    std::unique_ptr<QDoorControlView> view = open();
    ASSERT_TRUE(view);
    m_calls.clear();
    // The buttons are found by object name, so these strings must match the names in the form
    // exactly.
    for (const char *name : {"backButton", "forwardButton", "reloadlButton", "stopButton"})
        view->findChild<QToolButton *>(name)->click();
    EXPECT_EQ(m_calls, QStringList({"back", "forward", "refresh", "stop"}));

    auto *back = view->findChild<QToolButton *>("backButton");
    auto *forward = view->findChild<QToolButton *>("forwardButton");
    // Plays the browser's report that a command became available or not; the buttons have to
    // follow it in both directions.
    m_browser->change(QBrowserEngine::CommandForward, false);
    m_browser->change(QBrowserEngine::CommandBack, false);
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_FALSE(back->isEnabled());
    m_browser->change(QBrowserEngine::CommandBack, true);
    // A report for another command number must leave both buttons as they are: forward was
    // switched off above and stays off.
    m_browser->change(3, true);
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    m_browser->change(QBrowserEngine::CommandForward, true);
    EXPECT_TRUE(forward->isEnabled());
}

TEST_F(DoorControlViewTest, WithoutObserverEveryReadFailsAndTheFormKeepsItsDefaults)
{
    serve(false);
    std::unique_ptr<QDoorControlView> view = open();
    ASSERT_TRUE(view);
    // One message for each of the two reads made on opening. A failed first read does not keep the
    // second from being tried.
    ASSERT_EQ(m_prompts.requests().size(), 2);
    for (const QPromptRequest &request : m_prompts.requests())
        EXPECT_TRUE(request.text.contains("Destination object does not exist!"));
    EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 80);
    EXPECT_EQ(view->findChild<QLineEdit *>("hostLineEdit")->text(), "");
    EXPECT_EQ(view->findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"))
                  ->topLevelItemCount(),
        0);
    // Without a host from the service no page is opened, and no command ever reached the handler.
    EXPECT_TRUE(m_calls.isEmpty());
    EXPECT_TRUE(m_names.isEmpty());
}
