// The toolbox, the servers view and the add-server dialog with a test
// video-server manager served at "object.PelkConnectionManager..kiv", and the
// shell's tool windows of a connection.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/shellfactories.h"
#include "client/widgets/deviceselection.h"
#include "client/widgets/devicetreewidget.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/serversview.h"
#include "client/window/tabwidgetex.h"
#include "client/window/toolboxaddserverdialog.h"
#include "client/window/toolboxview.h"
#include "client/window/toolboxviewaction.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;

namespace {

// A view whose menus and dialogs are answered by the test.
template <class View> class Scripted : public View
{
public:
    using View::View;
    // Left unset, a menu counts as dismissed: execMenu still records it, then returns nullptr as
    // if no entry was picked.
    std::function<QAction *(QMenu *)> onMenu;
    // Runs in place of the dialog's own event loop, so a test can fill in and click the dialog
    // from here. Its return value is what the view sees as the dialog's result.
    std::function<int(QDialog *)> onDialog;
    // One entry per menu opened, in order, each holding the texts of its actions. A call that
    // opens no menu adds nothing, so the size also shows that a menu was withheld.
    QList<QStringList> menus;

protected:
    QAction *execMenu(QMenu *menu) override
    {
        // The texts are taken before onMenu runs, so they show the menu as the view built it, even
        // if the handler changes it.
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        menus << texts;
        return onMenu ? onMenu(menu) : nullptr;
    }
    int execDialog(QDialog *dialog) override
    {
        return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
    }
};

// The smallest factory an action name can be registered with: it makes bare actions and offers no
// items of its own. The servers view test registers it under "object" to make the shortcut entry
// appear.
class PlainActionFactory : public ActionFactoryInterface
{
public:
    // True for 0 alone; a query with a bit set is answered with false, so this factory claims no
    // special ability.
    bool hasFlags(int flags) override { return flags == 0; }
    QAction *create(QObject *parent, const QString &, const QHash<QString, QVariant> &) override
    {
        return new QAction(parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
};

// The video-server manager: records the requests, answers SetServer with
// the id the test chose and every state query with "Connecting (n)".
class ServerManager
{
public:
    // The object is served at the path the dialog itself uses, and each message it gets goes to
    // take(). Until a ServerManager exists nothing answers there, which the failure test relies on
    // in its first block.
    explicit ServerManager(IfApp *app)
        : m_object(app, QString::fromLatin1(QToolboxAddServerDialog::kManagerPath),
            [this](IfMsgBase *command) { take(command); })
    { }

    // Read when SetServer arrives, so a test must change it before clicking OK. The default has
    // the form the dialog accepts as an object path.
    QString answeredId = QStringLiteral("object.Pelk7..kiv");
    // The code DelServer finishes with. 1 is the value the other commands finish with on success;
    // the deletion test uses 4 for a refusal.
    qint32 deleteResult = 1;
    QList<QPelkSetServerRequest> added;
    QStringList deleted;
    // Goes up before the answer is written, so the number in the text counts the current query
    // too: the second query reads "Connecting (2)".
    int stateQueries = 0;

private:
    void take(IfMsgBase *message)
    {
        // The holder takes over the reference that the cast returned and drops it on each way out.
        // The casts further down are held by plain pointers, so each branch releases its own.
        auto command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
        if (!command)
            return;
        if (auto *set = qIfCast<IfPelkSetServer>(command.get())) {
            // The request is copied into the list and the response filled in before finish(),
            // since finishing hands the command back to its sender.
            added << *qCmdRequest<QPelkSetServer>(command.get());
            qCmdResponse<QPelkSetServer>(command.get())->serverId = answeredId;
            set->release();
            command->finish(1);
        } else if (auto *del = qIfCast<IfPelkDelServer>(command.get())) {
            deleted << qCmdRequest<QPelkDelServer>(command.get())->serverId;
            del->release();
            // The id is recorded before the result is given, so a refused deletion still shows up
            // in the deleted list.
            command->finish(deleteResult);
        } else if (auto *state = qIfCast<IfPelkGetServerState>(command.get())) {
            auto *response = qCmdResponse<QPelkGetServerState>(command.get());
            // The id from the request is returned unchanged, so the answer names the server that
            // was asked about.
            response->id = qCmdRequest<QPelkGetServerState>(command.get())->id;
            response->state = QStringLiteral("Connecting (%1)").arg(++stateQueries);
            state->release();
            command->finish(1);
        }
    }

    // Declared last on purpose of order: it is built after the lists its handler writes to and
    // destroyed before them, so take() never runs on members that are gone.
    ServedObject m_object;
};

// Starts each test with the Pelk messages registered and two active recorders, "dvr1" and "dvr2",
// in the device manager. Tests build their own toolbox, because some need a login or a registered
// view to come first.
class ToolboxTest : public ::testing::Test
{
protected:
    // The options go to the fixture in the initializer list because the application has to be
    // started with them; the body already uses that application.
    explicit ToolboxTest(const QStringList &options = {})
        : m_fixture(options)
    {
        registerPelkMessages(m_fixture.app().ioManager());
        addDevice(QStringLiteral("dvr1"), QStringLiteral("First recorder"));
        addDevice(QStringLiteral("dvr2"), QStringLiteral("Second recorder"));
    }

    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper only, and
    // the calling test goes on.
    void addDevice(const QString &id, const QString &name)
    {
        QIfHolder<IfDeviceInfo> device;
        ASSERT_TRUE(m_fixture.app().deviceManager()->device(id, device.slot()));
        device->setName(name);
        device->setIcon(QStringLiteral("pelk"));
        device->setGroupTitle(QStringLiteral("video"), QStringLiteral("Cameras"));
        // Gives each device two channels, named "Camera 0" and "Camera 1", so that the object tree
        // has something to show when the device is selected.
        for (int n : {0, 1}) {
            device->setChannel(QStringLiteral("video"), n, true, 1, -1);
            device->setChannelName(QStringLiteral("video"), n, QStringLiteral("Camera %1").arg(n));
        }
        // Comes last, so the device already has its name, group and channels when it turns active.
        device->setActive(true);
    }

    // The toolbox belongs to the test's local variable and so is gone before m_fixture, whose
    // services it works with.
    std::unique_ptr<Scripted<QToolboxView>> makeToolbox()
    {
        return std::make_unique<Scripted<QToolboxView>>(
            m_fixture.services(), QString(), nullptr, nullptr, QHash<QString, QVariant>(), nullptr);
    }

    QAdminManager *admin() { return m_fixture.shell().admin(); }

    // Builds an answer for the prompt recorder's queue; everything except the button keeps its
    // default.
    static QPromptAnswer button(QMessageBox::StandardButton pressed)
    {
        QPromptAnswer answer;
        answer.button = pressed;
        return answer;
    }

    KivFixture m_fixture;
    PromptRecorder m_prompts;
};

// Same setup, started with the option pair that keeps the add and delete buttons out of the
// toolbox.
class ToolboxWithoutServerListTest : public ToolboxTest
{
protected:
    ToolboxWithoutServerListTest()
        : ToolboxTest({QStringLiteral("-pelk.listView"), QStringLiteral("false")})
    { }
};

// Finds the fields by object name, so these names must match the dialog's widgets. setText skips
// input validators, which lets a port such as "abc" get as far as the OK button.
void fillDialog(QToolboxAddServerDialog &dialog, const QString &address, const QString &port,
    const QString &login, const QString &password)
{
    dialog.findChild<QLineEdit *>("address")->setText(address);
    dialog.findChild<QLineEdit *>("port")->setText(port);
    dialog.findChild<QLineEdit *>("login")->setText(login);
    dialog.findChild<QLineEdit *>("password")->setText(password);
}

} // namespace

// Walks one dialog through its whole life: refused entries, a first OK, polling, a second OK, and
// acceptance once the server's object is served. The steps build on each other, and the counts of
// requests and queries carry on from step to step.
TEST_F(ToolboxTest, AddServerRefusesIncompleteEntriesAndWaitsUntilTheServerIsServed)
{
    ServerManager manager(&m_fixture.app());
    QToolboxAddServerDialog dialog(m_fixture.services(), nullptr);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("port")->text(), QStringLiteral("9000"));
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("warning"))
                    ->isHidden()); // no "ServerManager" plug-in
    EXPECT_TRUE(dialog.findChild<QTimer *>("pollTimer")->isActive());
    EXPECT_EQ(dialog.findChild<QTimer *>("pollTimer")->interval(), 1000);
    // Types 33 characters into each field; the limit of 32 drops the last one.
    QTest::keyClicks(dialog.findChild<QLineEdit *>("login"), QString(33, QLatin1Char('l')));
    QTest::keyClicks(dialog.findChild<QLineEdit *>("password"), QString(33, QLatin1Char('p')));
    EXPECT_EQ(dialog.findChild<QLineEdit *>("login")->text().size(), 32);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("password")->text().size(), 32);

    // Each row spoils one field and leaves the other three valid, so a refusal can be traced to
    // that field. The first three rows cover a port of zero, one that is no number and a missing
    // one.
    const struct
    {
        const char *address;
        const char *port;
        const char *login;
        const char *password;
    } refused[] = {
        {"10.0.0.5", "0", "admin", "secret"},
        {"10.0.0.5", "abc", "admin", "secret"},
        {"10.0.0.5", "", "admin", "secret"},
        {"", "9000", "admin", "secret"},
        {"10.0.0.5", "9000", "", "secret"},
        {"10.0.0.5", "9000", "admin", ""},
    };
    for (const auto &entry : refused) {
        SCOPED_TRACE(entry.port);
        // Cleared per row so that the size of 1 below counts only this row's message box.
        m_prompts.clear();
        fillDialog(dialog, entry.address, entry.port, entry.login, entry.password);
        dialog.findChild<QPushButton *>("okButton")->click();
        ASSERT_EQ(m_prompts.requests().size(), 1);
        EXPECT_EQ(m_prompts.requests().first().title, QStringLiteral("Error"));
        EXPECT_EQ(m_prompts.requests().first().text,
            QStringLiteral("Incorrect address, port, login or password !"));
        // 0 is both the starting value and QDialog::Rejected, so this shows that the dialog was
        // not accepted.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(dialog.serverId().isEmpty());
    }
    // The entries are checked before anything is sent: six refusals, no SetServer.
    EXPECT_TRUE(manager.added.isEmpty());

    // Before a server was added the poll does nothing.
    dialog.onTimer();
    EXPECT_EQ(manager.stateQueries, 0);

    m_prompts.clear();
    fillDialog(dialog, "10.0.0.5", "9100", "admin", "secret");
    dialog.findChild<QPushButton *>("okButton")->click();
    ASSERT_EQ(manager.added.size(), 1);
    // An empty id asks for a new server. Once the manager has answered with an id, the next OK
    // sends that id instead, as checked further down.
    EXPECT_TRUE(manager.added[0].id.isEmpty());
    EXPECT_EQ(manager.added[0].server.address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(manager.added[0].server.port, 9100);
    EXPECT_EQ(manager.added[0].server.login, QStringLiteral("admin"));
    EXPECT_EQ(manager.added[0].server.password, QStringLiteral("secret"));
    EXPECT_EQ(dialog.serverId(), QStringLiteral("object.Pelk7..kiv"));
    EXPECT_EQ(dialog.findChild<QLabel *>("infoMessage")->text(),
        QStringLiteral("Connecting to 10.0.0.5. Please wait ..."));
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    // Each poll shows the state until the new server is served.
    dialog.onTimer();
    dialog.onTimer();
    EXPECT_EQ(dialog.findChild<QLabel *>("infoMessage")->text(), QStringLiteral("Connecting (2)"));
    // OK again sends the id the manager knows.
    dialog.findChild<QPushButton *>("okButton")->click();
    ASSERT_EQ(manager.added.size(), 2);
    EXPECT_EQ(manager.added[1].id, QStringLiteral("object.Pelk7..kiv"));

    // Set up before the poll that accepts the dialog, as a spy counts only what is emitted after
    // it was made.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // From here on an object exists under the id the manager answered with. That is what the poll
    // looks for, and finding it ends the wait.
    ServedObject server(&m_fixture.app(), QStringLiteral("object.Pelk7..kiv"), {});
    dialog.onTimer();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.findChild<QLabel *>("infoMessage")->text(), QStringLiteral("Connected !"));
    EXPECT_FALSE(dialog.findChild<QTimer *>("pollTimer")->isActive());
    // Still 2: the last poll found the object and did not ask for the state again, and the second
    // OK caused no query either.
    EXPECT_EQ(manager.stateQueries, 2);
}

TEST_F(ToolboxTest, AddServerFailsWithoutTheManagerOrWithAnAnswerThatIsNoObjectPath)
{
    // No manager served.
    {
        // In its own block, so this dialog is gone before the manager below starts to serve the
        // path.
        QToolboxAddServerDialog dialog(m_fixture.services(), nullptr);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        fillDialog(dialog, "10.0.0.5", "9000", "admin", "secret");
        dialog.findChild<QPushButton *>("okButton")->click();
        EXPECT_EQ(rejected.count(), 1);
        ASSERT_FALSE(m_prompts.requests().isEmpty());
        EXPECT_EQ(m_prompts.requests().last().text, QStringLiteral("Adding new server failed !"));
    }
    // An answered id that is not an object path is never looked up.
    ServerManager manager(&m_fixture.app());
    // An accepted path looks like "object.Pelk_1..kiv". "object.Evil" lacks the "..kiv" end,
    // "object.a b..kiv" has a space in the name, "a..b..c" does not start with "object." and the
    // last one goes on after "kiv".
    for (const char *answer : {"object.Evil", "", "object.a b..kiv", "a..b..c", "object.x..kiv/"}) {
        SCOPED_TRACE(answer);
        m_prompts.clear();
        manager.answeredId = QString::fromLatin1(answer);
        QToolboxAddServerDialog dialog(m_fixture.services(), nullptr);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        fillDialog(dialog, "10.0.0.5", "9000", "admin", "secret");
        dialog.findChild<QPushButton *>("okButton")->click();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_TRUE(dialog.serverId().isEmpty());
        ASSERT_FALSE(m_prompts.requests().isEmpty());
        EXPECT_EQ(m_prompts.requests().last().text, QStringLiteral("Adding new server failed !"));
        // With no id kept, this poll must neither ask for a state nor look up the answer; the
        // check here and the query count after the loop cover both.
        dialog.onTimer();
        EXPECT_FALSE(m_fixture.app().objectManager()->contains(QString::fromLatin1(answer)));
    }
    EXPECT_EQ(manager.stateQueries, 0);
    EXPECT_TRUE(QToolboxAddServerDialog::isServerObjectPath(QStringLiteral("object.Pelk_1..kiv")));
}

TEST_F(ToolboxTest, CancelAfterAddingKeepsTheServerAndTheToolboxSelectsAnAcceptedOne)
{
    ServerManager manager(&m_fixture.app());
    {
        QToolboxAddServerDialog dialog(m_fixture.services(), nullptr);
        fillDialog(dialog, "10.0.0.5", "9000", "admin", "secret");
        dialog.findChild<QPushButton *>("okButton")->click();
        // Made after the OK click, so the one rejection it counts comes from Cancel.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.findChild<QPushButton *>("cancelButton")->click();
        EXPECT_EQ(rejected.count(), 1);
    }
    EXPECT_EQ(manager.added.size(), 1);
    // Cancel only closes the dialog. The server was added by the OK before it, and no DelServer is
    // sent to undo that.
    EXPECT_TRUE(manager.deleted.isEmpty());

    // The toolbox selects the added server once it is a device.
    manager.answeredId = QStringLiteral("dvr2");
    auto toolbox = makeToolbox();
    toolbox->devicesBox()->setSelectedObject(QStringLiteral("dvr1"));
    // Stands in for running the dialog: it fills the fields, clicks OK and reports Accepted if the
    // dialog kept an id. It does not wait for polling, so the toolbox gets its result at once.
    toolbox->onDialog = [](QDialog *dialog) {
        auto *add = qobject_cast<QToolboxAddServerDialog *>(dialog);
        fillDialog(*add, "10.0.0.6", "9000", "admin", "secret");
        add->findChild<QPushButton *>("okButton")->click();
        return add->serverId().isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
    };
    m_prompts.clear();
    toolbox->addServer();
    // "dvr2" is no object path: refused.
    EXPECT_EQ(toolbox->devicesBox()->selectedObject(), QStringLiteral("dvr1"));
    manager.answeredId = QStringLiteral("object.Pelk8..kiv");
    // The device must be in the list before addServer() can select it. The explicit refresh puts
    // it there without waiting for the device manager's notice.
    addDevice(QStringLiteral("object.Pelk8..kiv"), QStringLiteral("Video server"));
    toolbox->refreshDeviceList();
    toolbox->addServer();
    EXPECT_EQ(toolbox->devicesBox()->selectedObject(), QStringLiteral("object.Pelk8..kiv"));
}

TEST_F(ToolboxTest, DeletingAsksThenSendsAndReportsARefusalAndAlwaysClearsTheObjects)
{
    ServerManager manager(&m_fixture.app());
    auto toolbox = makeToolbox();
    // One manager serves all the rows, so the deleted list grows across them: empty after
    // "cancel", one "dvr1" after "ok", two after "refused". The order of the rows therefore
    // matters.
    const struct
    {
        const char *name;
        QMessageBox::StandardButton answer;
        qint32 result;
        QStringList deleted;
        QString lastBox;
    } cases[] = {
        {"cancel", QMessageBox::Cancel, 1, {}, "Are you sure you want to remove this server ?"},
        {"ok", QMessageBox::Ok, 1, {"dvr1"}, "Are you sure you want to remove this server ?"},
        {"refused", QMessageBox::Ok, 4, {"dvr1", "dvr1"}, "Can't remove this server !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox->devicesBox()->setSelectedObject(QStringLiteral("dvr1"));
        // Fills the object tree again, which the previous row left empty. Without objects to begin
        // with, the check for an empty tree would prove nothing.
        toolbox->setDeviceInfo(QStringLiteral("dvr1"));
        ASSERT_GT(toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), 0);
        manager.deleteResult = c.result;
        m_prompts.clear();
        // Queued before delServer(), which asks at once. On a refusal a second box follows the
        // question, so the first request is checked for the title and the last one for the text.
        m_prompts.queue(button(c.answer));
        toolbox->delServer();
        EXPECT_EQ(manager.deleted, c.deleted);
        ASSERT_FALSE(m_prompts.requests().isEmpty());
        EXPECT_EQ(m_prompts.requests().first().title, QStringLiteral("Remove server"));
        EXPECT_EQ(m_prompts.requests().last().text, c.lastBox);
        // The tree is emptied in all three cases, even when the question was cancelled and nothing
        // was sent.
        EXPECT_EQ(toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), 0);
        // The list follows the device manager, not the deletion.
        EXPECT_EQ(toolbox->devicesBox()->selectedObject(), QStringLiteral("dvr1"));
    }
}

TEST_F(ToolboxTest, LoginChangesShowTabsDraggingAndTheServerButtons)
{
    admin()->enterAdministratorMode();
    // The live layer's layout manager view, as a stand-in of that name.
    ASSERT_TRUE(tolmarc::test::registerTestView(
        &m_fixture.shell(), "GridLayoutManager", "Other", "Layouts", 9));
    auto toolbox = makeToolbox();
    EXPECT_TRUE(toolbox->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(toolbox->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(toolbox->findChild<QTabWidgetEx *>("tabWidget")->count(), 4);
    EXPECT_TRUE(toolbox->layoutManagerView() != nullptr);
    EXPECT_EQ(
        toolbox->layoutManagerView()->parentWidget()->objectName(), QStringLiteral("layoutsTab"));
    // Right after creation the server buttons wait for the next change.
    EXPECT_TRUE(toolbox->findChild<QToolButton *>(QStringLiteral("addServer"))->isHidden());
    EXPECT_TRUE(toolbox->findChild<QToolButton *>(QStringLiteral("delServer"))->isHidden());
    EXPECT_FALSE(toolbox->findChild<QTabWidgetEx *>("tabWidget")->tabBar()->isHidden());
    EXPECT_TRUE(
        toolbox->findChild<QXmlTreeWidget *>(QStringLiteral("actionsWidget"))->dragEnabled());

    // Moves off the first tab so that the return to index 0 at logout can be seen.
    toolbox->findChild<QTabWidgetEx *>("tabWidget")->setCurrentIndex(2);
    admin()->logOut();
    EXPECT_TRUE(toolbox->findChild<QTabWidgetEx *>("tabWidget")->tabBar()->isHidden());
    EXPECT_EQ(toolbox->findChild<QTabWidgetEx *>("tabWidget")->currentIndex(), 0);
    // The lists are of different classes, so they are cast to their common base to go through one
    // loop.
    for (QAbstractItemView *list :
        {static_cast<QAbstractItemView *>(
             toolbox->findChild<QXmlTreeWidget *>(QStringLiteral("actionsWidget"))),
            static_cast<QAbstractItemView *>(
                toolbox->findChild<QXmlTreeWidget *>(QStringLiteral("viewsWidget"))),
            static_cast<QAbstractItemView *>(
                toolbox->findChild<QDeviceTreeWidget *>("devicesWidget"))})
        EXPECT_FALSE(list->dragEnabled());
    EXPECT_TRUE(toolbox->findChild<QToolButton *>(QStringLiteral("addServer"))->isHidden());

    // This login happens while the toolbox exists, so it reaches it as a change, and the buttons
    // that stayed hidden after creation now appear.
    admin()->enterAdministratorMode();
    EXPECT_FALSE(toolbox->findChild<QToolButton *>(QStringLiteral("addServer"))->isHidden());
    EXPECT_FALSE(toolbox->findChild<QToolButton *>(QStringLiteral("delServer"))->isHidden());
    EXPECT_TRUE(toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->dragEnabled());

    // Only an administrator changes icons.
    toolbox->contextMenuForItem(QStringLiteral("object.Door1..dvr1"));
    ASSERT_EQ(toolbox->menus.size(), 1);
    EXPECT_EQ(toolbox->menus[0], (QStringList {"Change icon..."}));
    admin()->logOut();
    toolbox->contextMenuForItem(QStringLiteral("object.Door1..dvr1"));
    // Still the one menu from before the logout: with no entry to offer, no menu is opened at all.
    EXPECT_EQ(toolbox->menus.size(), 1);
}

TEST_F(ToolboxWithoutServerListTest, TheServerButtonsNeverShow)
{
    auto toolbox = makeToolbox();
    // The login comes after creation, the order that shows the buttons in the default setup. The
    // visible tab bar proves that the toolbox noticed the login, so the option alone keeps the
    // buttons hidden.
    admin()->enterAdministratorMode();
    EXPECT_FALSE(toolbox->findChild<QTabWidgetEx *>("tabWidget")->tabBar()->isHidden());
    EXPECT_TRUE(toolbox->findChild<QToolButton *>(QStringLiteral("addServer"))->isHidden());
    EXPECT_TRUE(toolbox->findChild<QToolButton *>(QStringLiteral("delServer"))->isHidden());
}

TEST_F(ToolboxTest, DeviceNotificationsRefreshTheListOrTheSelectedDevicesObjects)
{
    auto toolbox = makeToolbox();
    QXmlComboBox *devices = toolbox->devicesBox();
    devices->setSelectedObject(QStringLiteral("dvr1"));
    const int objects
        = toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount();
    ASSERT_GT(objects, 0);

    QIfHolder<IfDeviceInfo> other;
    m_fixture.app().deviceManager()->device(QStringLiteral("dvr2"), other.slot());
    // Emptied by hand so that a refill can be told from a tree that was left alone.
    toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->clear();
    // Both calls pass the same flags, so only the device differs: the notice for "dvr2" leaves the
    // tree empty, the one for the selected "dvr1" brings back the same number of objects.
    toolbox->onDevicesChanged(other.get(), 0x20);
    EXPECT_EQ(toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), 0);

    QIfHolder<IfDeviceInfo> selected;
    m_fixture.app().deviceManager()->device(QStringLiteral("dvr1"), selected.slot());
    toolbox->onDevicesChanged(selected.get(), 0x20);
    EXPECT_EQ(
        toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), objects);

    // A new device reaches the list through the device manager's notice.
    addDevice(QStringLiteral("dvr3"), QStringLiteral("Third recorder"));
    EXPECT_TRUE(tolmarc::test::waitFor([&] {
        // Selecting an id that is not listed does not take, which makes this a test for presence.
        // Each try puts "dvr1" back, and the variants without signals keep the toolbox from
        // reacting to the probing.
        devices->setSelectedObjectNoSignals(QStringLiteral("dvr3"));
        const bool found = devices->selectedObject() == QStringLiteral("dvr3");
        devices->setSelectedObjectNoSignals(QStringLiteral("dvr1"));
        return found;
    }));
}

TEST_F(ToolboxTest, ABurstOfNewDevicesReachesBothListsThroughFewRefills)
{
    auto toolbox = makeToolbox();
    QServersView view(
        m_fixture.services(), QStringLiteral("servers"), nullptr, nullptr, {}, nullptr);
    // Counts the items at all levels of the box's tree, group rows included, so only differences
    // between two counts are meaningful.
    const auto listed = [](QXmlComboBox *box) {
        int items = 0;
        for (QTreeWidgetItemIterator it(box->tree()); *it; ++it)
            ++items;
        return items;
    };
    const int before = listed(toolbox->devicesBox());
    // As at a login: every recorder announces itself, all in one pass.
    constexpr int kBurst = 300;
    for (int i = 0; i < kBurst; ++i)
        addDevice(QStringLiteral("burst%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Recorder %1").arg(i));
    // The devices share one group, so 300 of them add exactly 300 rows. The count taken from the
    // toolbox serves for both boxes, which also requires them to list the same items.
    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        return listed(toolbox->devicesBox()) == before + kBurst
            && listed(view.devicesBox()) == before + kBurst;
    }));
    EXPECT_FALSE(toolbox->devicesBox()->selectedObject().isEmpty());
}

TEST_F(ToolboxTest, TheServersBoxesChooseTheFirstServerWhenNothingIsChosen)
{
    // With a current device set, the boxes could simply follow it; the test needs the case where
    // nothing guides the choice.
    ASSERT_TRUE(m_fixture.shell().current()->device().isEmpty());
    auto toolbox = makeToolbox();
    ASSERT_GT(toolbox->devicesBox()->count(), 0);
    EXPECT_FALSE(toolbox->devicesBox()->selectedObject().isEmpty());
    EXPECT_GT(toolbox->findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), 0);
    QServersView view(
        m_fixture.services(), QStringLiteral("servers"), nullptr, nullptr, {}, nullptr);
    EXPECT_FALSE(view.devicesBox()->selectedObject().isEmpty());
    EXPECT_GT(view.findChild<QDeviceTreeWidget *>("devicesWidget")->topLevelItemCount(), 0);
}

TEST_F(ToolboxTest, TheServersBoxesLeaveOutTheConsolesOwnDevice)
{
    QIfHolder<IfDeviceInfo> console;
    ASSERT_TRUE(m_fixture.app().deviceManager()->device(QStringLiteral("kiv"), console.slot()));
    // An inactive device might be missing for that reason alone. As this one is active, its
    // absence from the lists means it was left out by itself.
    ASSERT_TRUE(console->isActive()) << "the console's pages are offered";
    const auto objects = [](QXmlComboBox *box) {
        QStringList listed;
        for (QTreeWidgetItemIterator it(box->tree()); *it; ++it)
            listed << static_cast<QXmlTreeWidgetItem *>(*it)->object();
        return listed;
    };
    auto toolbox = makeToolbox();
    QServersView view(
        m_fixture.services(), QStringLiteral("servers"), nullptr, nullptr, {}, nullptr);
    for (QXmlComboBox *box : {toolbox->devicesBox(), view.devicesBox()}) {
        const QStringList listed = objects(box);
        EXPECT_TRUE(listed.contains(QStringLiteral("dvr1"))) << qPrintable(listed.join(' '));
        EXPECT_FALSE(listed.contains(QStringLiteral("kiv"))) << qPrintable(listed.join(' '));
        // With the console left out and nothing chosen before, the selection falls on the first
        // recorder.
        EXPECT_EQ(box->selectedObject(), QStringLiteral("dvr1"));
    }
}

TEST_F(ToolboxTest, ServersViewFollowsAndSetsTheCurrentDeviceAndOffersShortcutsForActions)
{
    admin()->enterAdministratorMode();
    Scripted<QServersView> view(
        m_fixture.services(), QStringLiteral("servers"), nullptr, nullptr, {}, nullptr);
    EXPECT_EQ(view.findChild<QDeviceTreeWidget *>("devicesWidget")->columnCount(), 2);
    EXPECT_TRUE(view.findChild<QDeviceTreeWidget *>("devicesWidget")->dragEnabled());

    // Checks both directions. Choosing in the box sets the shell's current device; setting the
    // shell's device then moves the box, and a different device is used so that the move shows.
    view.devicesBox()->setSelectedObject(QStringLiteral("dvr2"));
    EXPECT_EQ(m_fixture.shell().current()->device(), QStringLiteral("dvr2"));
    m_fixture.shell().current()->setDevice(QStringLiteral("dvr1"));
    EXPECT_EQ(view.devicesBox()->selectedObject(), QStringLiteral("dvr1"));

    // Opened once before and once after a factory is registered under "object", the first part of
    // the item's path. Only the second menu gains the shortcut entry.
    view.contextMenuForItem(QStringLiteral("object.Door1..dvr1"));
    ASSERT_TRUE(m_fixture.shell().actionManager()->registerAction(
        QStringLiteral("object"), QString(), QString(), QString(), new PlainActionFactory));
    view.contextMenuForItem(QStringLiteral("object.Door1..dvr1"));
    EXPECT_EQ(view.menus,
        (QList<QStringList> {{"Change icon..."}, {"Change icon...", "Assign shortcut ..."}}));
}

TEST_F(ToolboxTest, ToolWindowsExistWhileConnectedAndReadTheirSettingsAgain)
{
    QKiv &shell = m_fixture.shell();
    EXPECT_EQ(shell.toolboxView(), nullptr);
    shell.onConnectionStateChanged(true);
    // A QPointer turns null when the widget is destroyed, so it can show that a disconnect deletes
    // the toolbox and does not merely forget it.
    QPointer<QToolboxView> first = shell.toolboxView();
    ASSERT_FALSE(first.isNull());
    // The PTZ control window comes with the live layer's module.
    EXPECT_EQ(shell.ptzControlView(), nullptr);
    EXPECT_TRUE(first->isWindow());
    EXPECT_TRUE(first->isHidden());
    // An unusual size, so that finding it again on the next toolbox cannot be a default.
    first->resize(610, 470);

    // Made before the login, so the action has to follow the change of mode to become enabled.
    QToolboxViewAction action(m_fixture.services(), nullptr);
    EXPECT_FALSE(action.isEnabled());
    shell.admin()->enterAdministratorMode();
    EXPECT_TRUE(action.isEnabled());
    action.trigger();
    EXPECT_TRUE(first->isVisible());

    shell.onConnectionStateChanged(false);
    // Checked without running the event loop in between: the window is destroyed within the call
    // itself.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(shell.toolboxView(), nullptr);
    EXPECT_EQ(shell.ptzControlView(), nullptr);

    shell.onConnectionStateChanged(true);
    ASSERT_NE(shell.toolboxView(), nullptr);
    // This is a new widget; the size comes from the settings that the first toolbox left behind
    // when it was closed.
    EXPECT_EQ(shell.toolboxView()->size(), QSize(610, 470));
    shell.onConnectionStateChanged(false);
}
