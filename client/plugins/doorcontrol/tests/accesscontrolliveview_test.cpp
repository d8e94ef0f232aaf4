// The live access view and its panels with a served stand-in of the door
// events object, the console's doors, a stand-in persons plug-in, operator
// windows and fake archive players.

#include "client/plugins/doorcontrol/accesscontrolitemview.h"
#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/shell/contextdata.h"
#include "client/shell/personcontrollerinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "framework/msg.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/archive/fakeplayer.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/standinpersons.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Encodes a plain one-colour picture in memory and returns its bytes, so no image file is needed.
// The size is what a caller can check later: a picture made with 80 by 100 has to come back as a
// pixmap of QSize(80, 100) in a panel's image label.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds an event of type 2, the type the view asks for and shows. The card number derives from
// the user, so user 99 carries "C99", and the data text derives from the state, so "Granted" gives
// "data of Granted". A time of 0 stands for now; pass a time where a check depends on it.
QDoorEvent accessEvent(qint64 userId, int door, const QString &state, qint64 time = 0)
{
    QDoorEvent event;
    event.type = 2;
    event.userId = userId;
    event.cardNo = QStringLiteral("C%1").arg(userId);
    event.doorNumber = door;
    event.stateString = state;
    event.time = time ? time : QDateTime::currentMSecsSinceEpoch();
    event.data = QStringLiteral("data of ") + state;
    return event;
}

// Path under which the fixture serves the door events object. The view's queries reach handle()
// only because it addresses this same path.
const QString kEvents = QStringLiteral("object.doors.events..tolmarc");

// Each test gets its own console with doors 0 and 3, one known person, an archive and a served
// door events object. The view's queries arrive in handle(), which logs them in queries and
// replies with answer, while publish() sends notifications the other way. Set answer before the
// step that makes the view or a panel ask, because the reply is taken from it at that moment.
class AccessViewTest : public ::testing::Test
{
protected:
    AccessViewTest()
        : m_doors(&m_kiv.shell())
    {
        // Registered first, because publish() later creates its notification by id from this same
        // io manager.
        registerDoorMessages(m_kiv.app().ioManager());
        // The numbers leave a gap, so code that took a door's position in the list for its number
        // would show the wrong name: Garage is the second door but has number 3.
        m_doors.publish({0, 3});
        m_doors.device()->setChannelName(QStringLiteral("door"), 0, QStringLiteral("Lobby"));
        m_doors.device()->setChannelName(QStringLiteral("door"), 3, QStringLiteral("Garage"));
        m_doors.add(0, QStringLiteral("Lobby"), QStringLiteral("layout.lobby"));
        m_doors.add(3, QStringLiteral("Garage"), QStringLiteral("layout.garage"));
        QPersonInfo john;
        john.dbId = 7;
        // Differs on purpose from the "C7" that accessEvent() puts on this user's events, so the
        // checks can tell an ID taken from the person's record from one taken from the event.
        john.cardId = QStringLiteral("A1234");
        john.firstName = QStringLiteral("John");
        john.lastName = QStringLiteral("Smith");
        john.image = png(80, 100);
        m_persons->records.insert(7, john);
        m_kiv.shell().pluginManager()->registerObject(QStringLiteral("Persons"), m_persons);
        m_kiv.shell().setArchiveService(nullptr, &m_archive, &m_archive);
        m_served = std::make_unique<ServedObject>(
            &m_kiv.app(), kEvents, [this](IfMsgBase *message) { handle(message); });
    }
    ~AccessViewTest() override
    {
        // The shell only borrows m_archive. Members are destroyed in reverse order, so m_archive
        // goes before m_kiv, and the shell must let go of it here.
        m_kiv.shell().setArchiveService(nullptr, nullptr, nullptr);
        // One test removes the plug-in itself, so this call may find nothing registered under the
        // name.
        m_kiv.shell().pluginManager()->remove(QStringLiteral("Persons"));
    }

    // Constructs the view directly, without the view manager, so the plug-in need not be
    // initialized. The context is how a test tells the view its own window and its archive number.
    std::unique_ptr<QAccessControlLiveView> create(const QHash<QString, QVariant> &context = {})
    {
        return std::make_unique<QAccessControlLiveView>(QStringLiteral("tolmarc"), m_kiv.services(),
            QStringLiteral("AccessControlLiveView"), nullptr, nullptr, context, nullptr);
    }

    // Creates the message by id, asks it for the IfMsg interface, which gives access to the typed
    // data, fills in the event and lets the served object send it. The view may receive it later,
    // so callers wait with waitFor() before they check.
    void publish(const QDoorEvent &event)
    {
        QIfHolder<IfMsgBase> created;
        m_kiv.app().ioManager()->createById(IfDoorEventNotify::kId, created.slot());
        QIfHolder<IfMsg> message = created.query<IfMsg>();
        qMsgData<QDoorEventNotify>(message.get())->event = event;
        m_served->publish(message.get());
    }

    void addWindows(int count, const QStringList &pages)
    {
        // The name uses the number of windows before the new one is added, so numbering goes on
        // over several calls: a call with 1 gives n0, and a following call with 2 gives n1 and n2.
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("window.n%1").arg(m_windows.size());
            m_windows.push_back(std::make_unique<StandInWindow>(pages));
            // The manager receives a bare pointer, and m_windows keeps the window alive. A failed
            // ASSERT leaves only this helper, not the test that called it.
            ASSERT_TRUE(m_kiv.shell().windowManager()->addWindow(name, {}, m_windows.back().get()));
        }
    }
    // Name of the view last set on window n<window>. An empty result means that nothing was shown
    // there, which the tests use to prove that a window was left alone.
    QString viewOf(int window)
    {
        return m_kiv.shell()
            .windowManager()
            ->windowState(QStringLiteral("window.n%1").arg(window))
            ->view();
    }

    void handle(IfMsgBase *message)
    {
        tolmarc::test::answerDoorEventQuery(message, queries, answer);
    }

    // Declared first so that it is destroyed last: the doors, the served object and the windows
    // below all work with its shell or app.
    KivFixture m_kiv;
    ServerDoors m_doors;
    // Owned by the plug-in manager, which deletes it on remove.
    StandInPersons *m_persons = new StandInPersons;
    // Built with 2 so that archive number 1, which a test puts in the context, has a player of its
    // own and a seek sent to number 0 would be noticed.
    FakeArchive m_archive {2};
    std::unique_ptr<ServedObject> m_served;
    std::vector<std::unique_ptr<StandInWindow>> m_windows;
    // Requests in order of arrival. Creating a view already adds one, so tests clear the list
    // before a step whose own query they want to count.
    QList<QDoorEventQueryReq> queries;
    QList<QDoorEvent> answer;
};

} // namespace

// Goes through the view manager instead of create(), so the view's registration by the plug-in is
// covered together with its first load.
TEST_F(AccessViewTest, LoadsTheLastTwelveHoursNewestOnTopAndIsRegistered)
{
    auto *plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &m_kiv.shell());
    plugin->initialize(QString(), &m_kiv.shell());
    EXPECT_EQ(m_kiv.shell().viewManager()->text(QStringLiteral("AccessControlLiveView")),
        QStringLiteral("Live Access Control Events"));
    EXPECT_EQ(m_kiv.shell().viewManager()->icon(QStringLiteral("AccessControlLiveView")),
        QStringLiteral("key"));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Filled before the view exists, because the view asks while it is being created: the query is
    // already there right after createView(), without any waiting. The order is newest first, as a
    // descending query returns it.
    answer = {accessEvent(7, 3, "Granted", now - 1000), accessEvent(99, 0, "Denied", now - 2000)};
    QWidget *widget = m_kiv.shell().viewManager()->createView(
        nullptr, QStringLiteral("AccessControlLiveView"), nullptr, nullptr, {});
    // The cast gives null for a widget of another type, and the assertion below then ends the
    // test.
    std::unique_ptr<QAccessControlLiveView> view(qobject_cast<QAccessControlLiveView *>(widget));
    ASSERT_TRUE(view);
    ASSERT_EQ(queries.size(), 1);
    const QDoorEventQueryReq &query = queries[0];
    EXPECT_EQ(query.type, 2);
    EXPECT_TRUE(query.desc);
    EXPECT_EQ(query.limit, 25);
    // Twelve hours in milliseconds, 43,200,000. Only the difference is checked, since the end of
    // the range depends on the moment of creation.
    EXPECT_EQ(query.time2 - query.time1, 12 * 3600 * 1000LL);
    EXPECT_EQ(query.state, -1); // any state
    EXPECT_TRUE(query.doors.isEmpty() && query.userId == 0 && query.cardNo.isEmpty());

    ASSERT_EQ(view->panels().size(), 2);
    // panels() runs from oldest to newest, the reverse of both the reply and the column on screen.
    QAccessControlItemView *newest = view->panels().last();
    EXPECT_EQ(newest->findChild<QLabel *>("stateLabel")->text(), QStringLiteral("Garage: Granted"));
    EXPECT_EQ(newest->findChild<QLabel *>("nameLabel")->text(), QStringLiteral("John Smith"));
    // The ID is the card from the person's record, A1234, and not the event's C7.
    EXPECT_EQ(newest->findChild<QLabel *>("idLabel")->text(), QStringLiteral("ID: A1234"));
    // The view is never shown here, so isVisible() would be false for every label. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_FALSE(newest->findChild<QLabel *>("imageLabel")->isHidden());
    EXPECT_EQ(newest->findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(80, 100));
    QAccessControlItemView *unknown = view->panels().first();
    // User 99 has no record: the ID falls back to the event's card, the name is just the space
    // between two empty names, and the picture is hidden.
    EXPECT_EQ(unknown->findChild<QLabel *>("idLabel")->text(), QStringLiteral("ID: C99"));
    EXPECT_EQ(unknown->findChild<QLabel *>("nameLabel")->text(), QStringLiteral(" "));
    EXPECT_TRUE(unknown->findChild<QLabel *>("imageLabel")->isHidden());
    // Top of the column: the newest.
    auto *column = view->findChild<QVBoxLayout *>(QStringLiteral("accessItemsLayout"));
    ASSERT_TRUE(column);
    EXPECT_EQ(column->itemAt(0)->widget(), newest);
}

// Covers the way in through notifications, the limit of 25 panels and what happens once the
// persons plug-in is gone.
TEST_F(AccessViewTest, FollowsAccessNotificationsAndKeepsTwentyFive)
{
    std::unique_ptr<QAccessControlLiveView> view = create();
    QDoorEvent other = accessEvent(7, 0, "Opened");
    other.type = 1;
    // Sent before the event that must appear. Once that one has its panel, this one of type 1 has
    // had its turn too, so a count of 1 shows that it was ignored.
    publish(other);
    // Door -1 has no name, so the label starts with the bare colon, but the event still gets its
    // panel.
    QDoorEvent noDoor = accessEvent(7, -1, "Card unknown");
    publish(noDoor);
    ASSERT_TRUE(waitFor([&] { return view->panels().size() == 1; }));
    EXPECT_EQ(view->panels()[0]->findChild<QLabel *>("stateLabel")->text(),
        QStringLiteral(": Card unknown"));

    QAccessControlItemView *first = view->panels()[0];
    // A QPointer turns null when its object is destroyed, so it can tell whether the oldest panel
    // still exists without touching it.
    QPointer<QAccessControlItemView> watched(first);
    // Adds 24 events to the one already there, which makes exactly 25 and must not push anything
    // out yet.
    for (int i = 1; i < 25; ++i)
        view->addEvent(accessEvent(7, 3, QStringLiteral("Granted %1").arg(i)));
    EXPECT_EQ(view->panels().size(), 25);
    EXPECT_TRUE(watched);
    // The 26th event. The oldest panel must be deleted at once, as no events are processed before
    // the checks, and "Granted 1" moves up to be the oldest.
    view->addEvent(accessEvent(7, 3, QStringLiteral("Granted 25")));
    EXPECT_EQ(view->panels().size(), 25);
    EXPECT_FALSE(watched); // the oldest went
    EXPECT_EQ(view->panels().first()->findChild<QLabel *>("stateLabel")->text(),
        QStringLiteral("Garage: Granted 1"));

    // Without the persons plug-in nothing shows, but old panels still go.
    m_kiv.shell().pluginManager()->remove(QStringLiteral("Persons"));
    // The count falls from 25 to 24: room is made for the new event first, and then no panel is
    // added for it.
    view->addEvent(accessEvent(7, 3, QStringLiteral("late")));
    EXPECT_EQ(view->panels().size(), 24);
}

// Follows one panel from unfolding its list to a double click that moves another window to the
// archive, and back to folded.
TEST_F(AccessViewTest, UnfoldsTheLastEventsAndShowsTheDoorInTheNextArchivePage)
{
    // The door archive page sits at index 2, after an ordinary archive page at index 1, so taking
    // the first archive page of any kind would give the wrong index.
    addWindows(3, {"LiveView", "ArchView", "UserDoorArchView", "ArchView"});
    QContextData context;
    context.setWindow(QStringLiteral("window.n2")); // wraps round to the first
    context.setArchiveNumber(1);
    std::unique_ptr<QAccessControlLiveView> view = create(context.toHash());
    view->addEvent(accessEvent(7, 3, "Granted"));
    view->addEvent(accessEvent(99, 0, "Denied"));
    // panels()[0] is the older event, the one of user 7, although the panel of user 99 was added
    // last and stands on top.
    QAccessControlItemView *panel = view->panels()[0];
    EXPECT_TRUE(panel->tree()->isHidden());

    // Kept in a variable because the seek has to carry exactly this time.
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - 60000;
    answer = {accessEvent(7, 3, "Granted", at), accessEvent(7, -1, "Unknown door", at - 5000)};
    queries.clear();
    panel->findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0].userId, 7);
    // The query uses the card from the person's record, not the one from the event, and looks back
    // 900,000 ms, which is 15 minutes.
    EXPECT_EQ(queries[0].cardNo, QStringLiteral("A1234"));
    EXPECT_EQ(queries[0].limit, 15);
    EXPECT_EQ(queries[0].time2 - queries[0].time1, 900000);
    EXPECT_FALSE(panel->tree()->isHidden());
    ASSERT_EQ(panel->tree()->topLevelItemCount(), 2);
    QTreeWidgetItem *door = panel->tree()->topLevelItem(0);
    QTreeWidgetItem *noDoor = panel->tree()->topLevelItem(1);
    EXPECT_EQ(door->text(1), QStringLiteral("Garage"));
    EXPECT_EQ(door->toolTip(2), QStringLiteral("data of Granted"));
    EXPECT_TRUE(noDoor->text(1).isEmpty());

    view->resize(300, 700);
    view->show();
    keepScreenshot(view.get(), QStringLiteral("accesscontrolliveview"));

    panel->onItemDoubleClicked(door, 0);
    EXPECT_EQ(viewOf(0), QStringLiteral("layout.garage"));
    EXPECT_EQ(m_windows[0]->current, 2); // the door archive page first
    // One seek and nothing else, on player 1, the archive number given in the context.
    EXPECT_EQ(m_archive.at(1)->calls, QStringList {QStringLiteral("seek %1").arg(at)});

    // A row without door data only seeks: no door 0 cameras.
    m_kiv.shell().windowManager()->windowState(QStringLiteral("window.n0"))->setView({});
    panel->onItemDoubleClicked(noDoor, 0);
    EXPECT_TRUE(viewOf(0).isEmpty());
    // The earlier seek plus a new one: the row still moves the archive to its time, while the
    // window's view stays as cleared above.
    EXPECT_EQ(m_archive.at(1)->calls.size(), 2);

    // Folding up hides the tree and asks nothing.
    queries.clear();
    panel->findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
    EXPECT_TRUE(panel->tree()->isHidden());
    EXPECT_TRUE(queries.isEmpty());
}

// Checks which window receives a door's layout, with a table of context windows and current
// windows.
TEST_F(AccessViewTest, PicksTheWindowAfterTheCurrentOneAndItsArchivePage)
{
    QAccessControlItemView one(m_kiv.services(), m_doors.device(), nullptr, 0, QPersonInfo(), {});
    addWindows(1, {"LiveView", "ArchView"});
    // The layout belongs in another window than the panel's own, so with a single window there is
    // no target.
    one.showLayoutInArchive(QStringLiteral("layout.a"));
    EXPECT_TRUE(viewOf(0).isEmpty()); // one window: nothing

    addWindows(2, {"LiveView", "ArchView"}); // n1, n2
    // An empty string means not set. The target is the window after the context's one, wrapping
    // round: n2 gives (2 + 1) % 3 = 0. Without a context window the current one counts, so n1
    // gives 2. An unknown name gives the first window; the current window is still n1 from the row
    // before, so a fallback to it would give 2 instead of 0.
    const struct
    {
        const char *contextWindow;
        const char *currentWindow;
        int target;
    } cases[] = {
        {"window.n0", "", 1},
        {"window.n1", "", 2},
        {"window.n2", "", 0},
        {"", "window.n1", 2},
        {"window.nothere", "", 0},
    };
    for (const auto &c : cases) {
        // Clears what the previous row left behind, since "layout.b" in an old target would look
        // like a second window being changed.
        for (int i = 0; i < 3; ++i)
            m_kiv.shell()
                .windowManager()
                ->windowState(QStringLiteral("window.n%1").arg(i))
                ->setView({});
        if (*c.currentWindow)
            m_kiv.shell().windowManager()->setCurrentWindow(QLatin1String(c.currentWindow));
        QContextData context;
        context.setWindow(QLatin1String(c.contextWindow));
        QAccessControlItemView panel(
            m_kiv.services(), m_doors.device(), nullptr, 0, QPersonInfo(), context.toHash());
        panel.showLayoutInArchive(QStringLiteral("layout.b"));
        // Looks at all three windows, so a layout that also lands in a wrong one fails the row.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(viewOf(i), i == c.target ? QStringLiteral("layout.b") : QString())
                << c.contextWindow << c.currentWindow << " window " << i;
        // These windows have no door archive page, so the ordinary archive page at index 1 is
        // chosen.
        EXPECT_EQ(m_windows[c.target]->current, 1);
    }
}
