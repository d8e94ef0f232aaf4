// The server list of a connection manager against the manager's simulator:
// rows with masked passwords, adding with the next free id, the duplicate-id
// warning, editing that keeps the row's id (also an id of another form),
// removing with renumbering, the state polling and its interval; and against
// an object the test serves: answers of uneven length, a detached proxy and
// command types nobody registered.

#include "client/plugins/pelk/pelkconfigurationview.h"
#include "client/plugins/pelk/tests/pelkfixture.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimerEvent>
#include <QToolButton>

using namespace tolmarc::test;

namespace {

using ServerListView = QPelkConfigurationView;
const QString kServerListViewName = QStringLiteral("PelkManagerConfig.") + kManagerPath;

// Drives the list through its dialogs: answerDialog() installs a responder that fills the form and
// copies what the form showed into the fields below, which the tests read after the call that
// opened the dialog.
class ServerList : public PelkFixture
{
protected:
    explicit ServerList(bool initialize = true)
        : PelkFixture(initialize)
    { }
    std::unique_ptr<ServerListView> openList() { return open<ServerListView>(kServerListViewName); }

    // Answers the next set-server dialog with the fields, noting what it
    // showed.
    void answerDialog(const QString &address, int id, int port = 9000,
        const QString &login = QStringLiteral("admin"),
        const QString &password = QStringLiteral("pw"))
    {
        // The arguments are captured by value because the responder runs after answerDialog() has
        // returned; the fields are reached through this. It stays installed until replaced, so
        // later dialogs get the same answer and raise the counter again.
        QPopupRunner::setDialogResponder([=](QDialog *dialog) {
            auto *set = qobject_cast<QSetServerDialog *>(dialog);
            EXPECT_NE(set, nullptr);
            if (!set)
                return int(QDialog::Rejected);
            ++dialogs;
            title = set->windowTitle();
            shownId = set->idSpinBox()->value();
            shownIdText = set->idSpinBox()->text();
            idReadOnly = set->idSpinBox()->isReadOnly();
            // What the dialog showed is read before the new values are written, otherwise an edit
            // would report the answer instead of the row's old address.
            shownAddress = set->addressLineEdit()->text();
            set->addressLineEdit()->setText(address);
            set->portSpinBox()->setValue(port);
            set->loginLineEdit()->setText(login);
            set->passwordLineEdit()->setText(password);
            // In an edit the id box is read-only and the id argument is ignored, which is why the
            // edit tests can pass 0.
            if (!idReadOnly)
                set->idSpinBox()->setValue(id);
            return int(QDialog::Accepted);
        });
    }

    QStringList rowIds(ServerListView &view) const
    {
        QStringList ids;
        for (QServerInfoView *row : view.rows())
            ids << row->serverId();
        return ids;
    }
    QStringList numbers(ServerListView &view) const
    {
        QStringList texts;
        for (QServerInfoView *row : view.rows())
            texts << row->number();
        return texts;
    }
    // The simulator's servers: [id, address, port, login, password] each,
    // once it has printed them for the count-th time.
    QJsonArray peerServers(int count) const
    {
        // The count is cumulative over the simulator's whole output: in the first test the edit
        // waits for print 2, the removal for 3 and the addition for 4. Waiting matters because
        // last() would otherwise return the list from before the change.
        EXPECT_TRUE(m_peer->waitForCount(QStringLiteral("servers "), count));
        return m_peer->last(QStringLiteral("servers")).array();
    }

    // Counts dialogs since the test began; it is not reset by answerDialog(), so 0 at the end
    // proves that none opened.
    int dialogs = 0;
    QString title;
    // Starts at -1, which differs from 0, the value the box has for "Next available" and for ids
    // it cannot show as a number.
    int shownId = -1;
    QString shownIdText;
    bool idReadOnly = false;
    QString shownAddress;
};

const QStringList kThree = {"--server", "10.0.0.1,9000,admin,secret1", "--server",
    "10.0.0.2,9001,oper,secret2", "--server", "10.0.0.3,9002,guest,secret3"};

} // namespace

TEST_F(ServerList, ListsAddsRefusesADuplicateIdEditsAndRemovesAgainstTheManager)
{
    ASSERT_TRUE(startPeer(kThree));
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);

    // The list as the manager holds it, passwords masked.
    ASSERT_EQ(view->rows().size(), 3);
    EXPECT_EQ(rowIds(*view), QStringList({"pelk.001", "pelk.002", "pelk.003"}));
    EXPECT_EQ(numbers(*view), QStringList({"1", "2", "3"}));
    QServerInfoView *second = view->rows().at(1);
    EXPECT_EQ(second->address(), "10.0.0.2");
    EXPECT_EQ(second->port(), 9001);
    EXPECT_EQ(second->login(), "oper");
    EXPECT_EQ(second->password(), "secret2");
    EXPECT_EQ(second->findChild<QLineEdit *>("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_NE(second->findChild<QLineEdit *>("passwordEdit")->displayText(), "secret2");
    // The polling interval is 1000 ms divided by the number of rows: 333 for three, 500 for two,
    // 1000 for one.
    EXPECT_EQ(view->stateInterval(), 333);

    // ID 3 while pelk.003 is listed: the warning, nothing sent.
    const int sets = m_peer->count("did PelkSetServer");
    answerDialog("10.0.0.9", 3);
    view->addServer();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(title, "Add server");
    EXPECT_EQ(shownIdText, "Next available");
    EXPECT_TRUE(messages().contains("Server list already contains server with this ID!"));
    EXPECT_EQ(view->rows().size(), 3);
    EXPECT_EQ(m_peer->count("did PelkSetServer"), sets);

    // Edit keeps the id; the manager holds the new address.
    answerDialog("192.168.5.5", 0, 9100);
    // The click returns only after the dialog has been answered and the row updated, so the checks
    // can follow without waiting. The shown id 2 comes from "pelk.002".
    second->editButton()->click();
    EXPECT_EQ(title, "Edit server");
    EXPECT_EQ(shownId, 2);
    EXPECT_TRUE(idReadOnly);
    EXPECT_EQ(shownAddress, "10.0.0.2");
    EXPECT_EQ(second->serverId(), "pelk.002");
    EXPECT_EQ(second->address(), "192.168.5.5");
    EXPECT_EQ(second->port(), 9100);
    QJsonArray servers = peerServers(2);
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers.at(1).toArray().at(0).toString(), "pelk.002");
    EXPECT_EQ(servers.at(1).toArray().at(1).toString(), "192.168.5.5");

    // Removing the second of three: the third becomes number 2.
    second->findChild<QToolButton *>("removeButton")->click();
    EXPECT_TRUE(messages().contains("Are you sure you want to remove this server?"));
    EXPECT_EQ(rowIds(*view), QStringList({"pelk.001", "pelk.003"}));
    EXPECT_EQ(view->ids(), QStringList({"pelk.001", "pelk.003"}));
    EXPECT_EQ(numbers(*view), QStringList({"1", "2"}));
    EXPECT_EQ(view->stateInterval(), 500);
    EXPECT_EQ(peerServers(3).size(), 2);

    // "Next available": an empty id; the row shows the id the manager chose.
    answerDialog("10.0.0.7", 0, 99999, "new", "pw7");
    view->findChild<QPushButton *>("addButton")->click();
    ASSERT_EQ(view->rows().size(), 3);
    QServerInfoView *added = view->rows().at(2);
    EXPECT_EQ(added->serverId(), "pelk.002");
    EXPECT_EQ(added->number(), "3");
    // The port travels as a plain integer: 99999 does not fit in 16 bits, yet row and simulator
    // both hold it unchanged.
    EXPECT_EQ(added->port(), 99999);
    EXPECT_EQ(view->ids().last(), "pelk.002");
    EXPECT_EQ(view->stateInterval(), 333);
    servers = peerServers(4);
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers.at(2).toArray().at(1).toString(), "10.0.0.7");
    EXPECT_EQ(servers.at(2).toArray().at(2).toInt(), 99999);
    // The two prompts are the duplicate warning and the removal question; a third would mean that
    // one of the commands raised a box of its own.
    EXPECT_TRUE(prompts.requests().size() == 2) << messages().join(" | ").toStdString();
}

TEST_F(ServerList, EditSendsTheRowsOwnIdWhenTheManagerChoseIdsOfAnotherForm)
{
    ASSERT_TRUE(startPeer({"--foreign-ids", "--server", "10.0.0.1,9000,admin,pw"}));
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(rowIds(*view), QStringList({"vs-1"}));
    answerDialog("10.9.9.9", 0);
    view->editServer(QStringLiteral("vs-1"));
    EXPECT_EQ(shownId, 0); // no number after a "."
    // The dialog's 0 would stand for "Next available", and sending that would make the manager add
    // a server. One entry that is still "vs-1" but has the new address shows that the row's own id
    // was sent.
    const QJsonArray servers = peerServers(2);
    ASSERT_EQ(servers.size(), 1) << "a second server was added";
    EXPECT_EQ(servers.at(0).toArray().at(0).toString(), "vs-1");
    EXPECT_EQ(servers.at(0).toArray().at(1).toString(), "10.9.9.9");
    EXPECT_EQ(view->rows().first()->serverId(), "vs-1");
    EXPECT_EQ(view->ids(), QStringList({"vs-1"}));
}

TEST_F(ServerList, StateLabelsFollowTheManagersTextsAsPlainTextAndTheLastRemovalStopsTheTimer)
{
    ASSERT_TRUE(startPeer({"--server", "10.0.0.1,9000,a,b", "--state", "pelk.001=Online"}));
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->stateInterval(), 1000);
    QLabel *state = view->rows().first()->findChild<QLabel *>("stateLabel");
    // The state text comes from the manager, so the label must not interpret it: the markup sent
    // further down has to appear character by character.
    EXPECT_EQ(state->textFormat(), Qt::PlainText);
    ASSERT_TRUE(waitFor([&] { return state->text() == "Online"; }, 5000));
    view->resize(900, 260);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    keepScreenshot(view.get(), "pelk_server_list");

    ASSERT_TRUE(m_peer->writeLine("state pelk.001 <b>Lost</b> & gone"));
    ASSERT_TRUE(waitFor([&] { return state->text() == "<b>Lost</b> & gone"; }, 5000));

    // The last removal stops the timer.
    view->removeServer(QStringLiteral("pelk.001"));
    EXPECT_TRUE(view->rows().isEmpty());
    // An interval of -1 means that no timer is running; with no rows there is nothing to poll.
    EXPECT_EQ(view->stateInterval(), -1);
}

// The form says what it lacks and stays open; only a server with an
// address is sent.
TEST_F(ServerList, TheFormRefusesAServerWithoutAnAddressBeforeSending)
{
    ASSERT_TRUE(startPeer({}));
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    const int sets = m_peer->count("did PelkSetServer");
    QStringList refusals;
    // Capturing the local list by reference works because addServer() runs the dialog, and with it
    // this responder, before it returns.
    QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        auto *set = qobject_cast<QSetServerDialog *>(dialog);
        EXPECT_NE(set, nullptr);
        if (!set)
            return int(QDialog::Rejected);
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // Blanks count as no address, so both inputs must be refused with the same text while the
        // dialog's result stays short of Accepted.
        for (const char *address : {"", "   "}) {
            set->addressLineEdit()->setText(QString::fromLatin1(address));
            ok->click();
            EXPECT_NE(dialog->result(), int(QDialog::Accepted)) << '"' << address << '"';
            refusals << set->problem();
        }
        set->addressLineEdit()->setText("10.0.0.9");
        ok->click();
        EXPECT_TRUE(set->problem().isEmpty());
        // Hands back the result that the OK button produced rather than a fixed Accepted, so the
        // view acts on the form's own decision.
        return dialog->result();
    });
    view->addServer();
    EXPECT_EQ(refusals,
        QStringList({"Enter the video server's address.", "Enter the video server's address."}));
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows().first()->address(), "10.0.0.9");
    // The wait covers the simulator's delay in printing; the exact count after it shows that the
    // two refused attempts sent nothing.
    EXPECT_TRUE(m_peer->waitForCount("did PelkSetServer", sets + 1));
    EXPECT_EQ(m_peer->count("did PelkSetServer"), sets + 1);
}

TEST(SetServerDialog, ChosenIdAndRanges)
{
    QSetServerDialog dialog;
    EXPECT_EQ(dialog.portSpinBox()->value(), 9000);
    EXPECT_EQ(dialog.portSpinBox()->maximum(), 99999);
    dialog.portSpinBox()->setValue(99999);
    EXPECT_EQ(dialog.portSpinBox()->value(), 99999);
    EXPECT_EQ(dialog.idSpinBox()->maximum(), 999);
    EXPECT_EQ(dialog.passwordLineEdit()->echoMode(), QLineEdit::Password);
    // Id 0 gives an empty string, which leaves the choice to the manager; other numbers are padded
    // to three digits, so 7 becomes "pelk.007" and the maximum 999 needs no padding.
    const QList<QPair<int, QString>> cases
        = {{0, QString()}, {7, "pelk.007"}, {42, "pelk.042"}, {999, "pelk.999"}};
    for (const auto &[id, chosen] : cases) {
        dialog.idSpinBox()->setValue(id);
        EXPECT_EQ(dialog.chosenId(), chosen) << id;
    }
    dialog.idSpinBox()->setValue(0);
    EXPECT_EQ(dialog.idSpinBox()->text(), "Next available");
}

namespace {

template <class If> bool isA(IfCmd *command)
{
    // The temporary holder adopts what the cast returned and releases it at the end of the
    // statement, so testing a command's type leaves no reference behind.
    return bool(QIfHolder<If>::adopt(qIfCast<If>(command)));
}

// The manager served by the test: three servers with two ids, and state
// answers of the lengths queued.
class ServedServerList : public ServerList
{
protected:
    explicit ServedServerList(bool initialize = true)
        : ServerList(initialize)
    { }
    void serve()
    {
        m_object = std::make_unique<ServedObject>(app(), kManagerPath, [this](IfMsgBase *item) {
            auto command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(item));
            if (!command)
                return;
            if (isA<IfPelkGetServerList>(command.get())) {
                auto *list = qCmdResponse<QPelkGetServerList>(command.get());
                // The lengths differ on purpose: ids "a" and "b" against servers h0, h1 and h2, so
                // h2 has no id and must get no row.
                list->serverIds = QStringList {"a", "b"};
                for (int i = 0; i < 3; ++i)
                    list->serverList << QPelkServerInfo {QStringLiteral("h%1").arg(i), 1, "l", "p"};
                command->finish(1);
            } else if (isA<IfPelkGetServerStates>(command.get())) {
                ++stateRequests;
                // Keeps the command unfinished and returns; the test later fills in and finishes
                // it through the held reference, which decides exactly when the view sees an
                // answer.
                if (holdStates) {
                    held = command;
                    return;
                }
                qCmdResponse<QPelkGetServerStates>(command.get())->serverStates = nextStates;
                command->finish(1);
            } else {
                // Commands other than the two above end at once with a code different from the 1
                // used for success, so no caller is left waiting.
                command->finish(7);
            }
        });
    }

    void tick(ServerListView &view)
    {
        // An event with the id of the view's own timer makes it poll immediately, without waiting
        // for the interval or running the event loop.
        QTimerEvent event(view.stateTimerId());
        QCoreApplication::sendEvent(&view, &event);
    }

    std::unique_ptr<ServedObject> m_object;
    QStringList nextStates;
    int stateRequests = 0;
    bool holdStates = false;
    QIfHolder<IfCmd> held;
};

} // namespace

TEST_F(ServedServerList, RowsOnlyForPairsAndStatesCutToTheRows)
{
    registerPelkMessages(app()->ioManager());
    // The object must exist before the view is opened, since the rows are expected as soon as
    // openList() returns.
    serve();
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(rowIds(*view), QStringList({"a", "b"}));
    EXPECT_EQ(view->stateInterval(), 500);

    // Shorter: only the first row changes.
    nextStates = QStringList {"one"};
    // Here the real timer does the polling while waitFor() lets events run; the changed list is
    // picked up by the next request.
    ASSERT_TRUE(waitFor([&] { return view->rows().at(0)->state() == "one"; }, 5000));
    EXPECT_EQ(view->rows().at(1)->state(), "");
    // Longer: cut to the rows.
    nextStates = QStringList {"x", "y", "z", "w"};
    // Waiting for "y" in the second row proves that the longer answer has arrived, as that row was
    // empty until now; "z" and "w" have no row and are dropped.
    ASSERT_TRUE(waitFor([&] { return view->rows().at(1)->state() == "y"; }, 5000));
    EXPECT_EQ(view->rows().at(0)->state(), "x");
    EXPECT_TRUE(prompts.requests().isEmpty());
}

TEST_F(ServedServerList, OneStateRequestIsOutstandingAtATimeAndTheViewCancelsItWhenItGoes)
{
    serve();
    // Set before the view opens, so that even its first state request stays unanswered.
    holdStates = true;
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 3; ++i)
        tick(*view);
    // Three ticks without an answer leave a single request: while one is pending, a tick sends no
    // other.
    EXPECT_EQ(stateRequests, 1);
    EXPECT_TRUE(view->isStateRequestPending());
    // Answered: the next tick collects it and asks again.
    qCmdResponse<QPelkGetServerStates>(held.get())->serverStates = QStringList {"up", "down"};
    held->finish(1);
    // Finishing the command does not touch the labels by itself; the tick does. It also sends
    // request 2, which replaces the finished one in held, so the finish(2) below fails that second
    // request.
    tick(*view);
    EXPECT_EQ(view->rows().at(1)->state(), "down");
    EXPECT_EQ(stateRequests, 2);
    // A failed answer leaves the texts.
    held->finish(2);
    tick(*view);
    EXPECT_EQ(view->rows().at(0)->state(), "up");
    EXPECT_EQ(stateRequests, 3);
    // This reference keeps the third command alive after the view has gone, so its end can be
    // inspected: finished, but not successful, which is how a cancelled request looks.
    QIfHolder<IfCmd> last = held;
    view.reset();
    EXPECT_TRUE(last->isFinished());
    EXPECT_FALSE(last->isSucceeded());
}

TEST_F(ServerList, ADetachedManagerShowsTheFailureBoxOnceAndNothingElse)
{
    // Neither a simulator nor a served object stands behind the manager's path, so the initial
    // list request fails and raises the one box counted here.
    std::unique_ptr<ServerListView> view = openList();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_EQ(view->stateInterval(), -1);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests().first().text.contains("Destination object does not exist!"))
        << prompts.requests().first().text.toStdString();
    answerDialog("10.0.0.1", 0);
    view->addServer();
    view->editServer(QStringLiteral("pelk.001"));
    view->removeServer(QStringLiteral("pelk.001"));
    // After the failed load, adding, editing and removing all return before opening a dialog or a
    // prompt, so both counts stay as they were.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(prompts.requests().size(), 1);
}

namespace {

// The plug-in not initialised: the registry lacks the group.
class WithoutTypes : public ServedServerList
{
protected:
    WithoutTypes()
        : ServedServerList(false)
    { }
};

} // namespace

TEST_F(WithoutTypes, CommandTypesNobodyRegisteredEndSilently)
{
    serve();
    // Built directly because the view manager learns the name "PelkManagerConfig" from the
    // plug-in's initialize(), which this fixture leaves out.
    ServerListView view(services(), kServerListViewName, nullptr, nullptr, {}, nullptr);
    EXPECT_TRUE(view.rows().isEmpty());
    answerDialog("10.0.0.1", 0);
    view.addServer();
    // Unlike with a detached manager, the dialog does open here; the accepted server then yields
    // no row, no timer and no failure box.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_EQ(view.stateInterval(), -1);
    EXPECT_TRUE(prompts.requests().isEmpty());
}
