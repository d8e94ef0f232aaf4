// The connection profiles and the connection screens on a shell with a
// local connection manager and a stand-in administrator manager: the form's
// modes, the tile list's edits and reordering, the tiles' clicks, the
// connect screen's layout and its posted connect, the progress screens and
// the connect action.

#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/connectionaction.h"
#include "client/window/connectionbeginview.h"
#include "client/window/connectionendview.h"
#include "client/window/connectionlistitemwidget.h"
#include "client/window/connectionlistwidget.h"
#include "client/window/connectionview.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/coreshell.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using tolmarc::test::PromptRecorder;

namespace {

// The console's administrator manager, but the rights check grants what the
// test says.
class StandInAdmin : public QAdminManager
{
    Q_OBJECT

public:
    bool logInInteractive(QWidget *) override { return grants; }

    // Tests flip this between two calls on the same list or view, so one test can cover the
    // refused and the granted path.
    bool grants = true;
};

// The id also goes in as the sixth argument, the place of the description, so one short string
// both identifies the profile and labels it. The two fixed true values mark a server profile that
// uses the proxy; only the domain login varies.
QConnectionAddress serverAddress(const QString &id, const QString &host, int port,
    const QString &login, const QString &password, bool domain = false)
{
    return QConnectionAddress(id, host, port, login, password, id, QString(), true, domain, true);
}

// A local profile carries no host, port or account. The connect form has nothing to ask for it,
// and connecting to it in these tests needs no server.
QConnectionAddress localAddress(const QString &id)
{
    return QConnectionAddress(
        id, QString(), 0, QString(), QString(), id, QString(), false, false, false);
}

// Answers every connection form with the function's result until it goes.
using FormRunner = tolmarc::test::DialogsOf<QConnectionEditWidget>;

// The visible rows of a form, by the object names of their fields.
QStringList visibleFields(QConnectionEditWidget &form)
{
    // The result follows the order of this list, not the layout of the form.
    // EditModeFollowsTheTwoBoxes relies on that when it joins its groups without sorting, so a new
    // name has to go where those groups expect it.
    QStringList names;
    for (const char *name : {"descriptionLineEdit", "imageLineEdit", "isRemoteCheckBox",
             "addressLineEdit", "portSpinBox", "isDomainLogincheckBox", "proxyCheckBox",
             "loginLineEdit", "passwordLineEdit", "label", "connectSaveButton",
             "connectConnectButton", "configLabel_1", "configLabel_2"}) {
        // A name the form does not have is skipped like a hidden field. isVisibleTo() tells
        // whether the widget would show if the form did, so the forms can be checked without
        // opening them.
        auto *widget = form.findChild<QWidget *>(QLatin1String(name));
        if (widget && widget->isVisibleTo(&form))
            names << QLatin1String(name);
    }
    return names;
}

// Shared ground for the screen tests: a fresh shell, its connection manager and an empty address
// book for each test. Rights are steered through m_admin, and message boxes end up in m_prompts,
// where a test can queue an answer beforehand and read the texts afterwards.
class ConnectionScreensTest : public ::testing::Test
{
protected:
    // The shell gets a plain pointer to m_admin. This is why m_admin is declared before m_core:
    // members are destroyed in reverse order, so the manager outlives the shell that points to it.
    void SetUp() override { m_core.shell.adminStandIn = &m_admin; }
    void TearDown() override
    {
        // Several tests end while still connected. The connection is closed here, while the shell
        // and the members above it are still alive.
        if (m_manager.isConnected())
            m_manager.disconnect();
    }
    QConnectionAddressBook &book() { return *m_manager.addressBook(); }
    // The ids in book order, so comparing the list checks additions, removals and reordering at
    // once.
    QStringList bookIds()
    {
        QStringList ids;
        for (int i = 0; i < book().count(); ++i)
            ids << book().at(i).id;
        return ids;
    }

    const QConsoleServices &services() { return m_core.services(); }

    PromptRecorder m_prompts;
    StandInAdmin m_admin;
    tolmarc::test::CoreShell m_core;
    // Bound to an object inside m_core, so it has to stay declared after it.
    QConnectionManager &m_manager = *m_core.shell.connection();
};

// In connect mode a field shows only if its value is absent. A port of 0 counts as absent, and a
// domain login needs neither login nor password, so that case leaves just the connect button and
// configLabel_2. A local profile leaves the button alone.
TEST(ConnectionEditWidget, ConnectModeAsksOnlyForWhatIsMissing)
{
    const QStringList buttons {"connectConnectButton"};
    const struct
    {
        const char *name;
        QConnectionAddress address;
        QStringList fields;
    } cases[] = {
        {"password missing", serverAddress("a", "host", 8000, "user", QString()),
            {"passwordLineEdit", "configLabel_2"}},
        {"domain login", serverAddress("a", "host", 8000, QString(), QString(), true),
            {"configLabel_2"}},
        {"nothing given", serverAddress("a", QString(), 0, QString(), QString()),
            {"addressLineEdit", "portSpinBox", "loginLineEdit", "passwordLineEdit",
                "configLabel_2"}},
        {"local", localAddress("a"), {}},
    };
    for (const auto &c : cases) {
        // A new form for each case, so no row stays shown or hidden because of the case before.
        QConnectionEditWidget form;
        form.setEditMode(false);
        form.setAddress(c.address);
        QStringList expected = buttons + c.fields;
        // The expected list starts with the button while visibleFields() puts it after the input
        // fields, so both sides are sorted before comparing.
        expected.sort();
        QStringList shown = visibleFields(form);
        shown.sort();
        EXPECT_EQ(shown, expected) << c.name;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Connecting to: a")) << c.name;
    }
}

// Starts from a local profile and ticks the boxes one after the other. The remote box brings in
// the server and account rows together; the domain box then takes the account rows away again but
// leaves the server rows.
TEST(ConnectionEditWidget, EditModeFollowsTheTwoBoxes)
{
    QConnectionEditWidget form;
    form.setEditMode(true);
    form.setAddress(localAddress("p"));
    const QStringList profile {"descriptionLineEdit", "imageLineEdit", "isRemoteCheckBox"};
    const QStringList server {
        "addressLineEdit", "portSpinBox", "isDomainLogincheckBox", "proxyCheckBox"};
    const QStringList account {"loginLineEdit", "passwordLineEdit", "label"};
    const QStringList tail {"connectSaveButton", "configLabel_1"};
    EXPECT_EQ(visibleFields(form), profile + tail);
    form.findChild<QCheckBox *>("isRemoteCheckBox")->setChecked(true);
    EXPECT_EQ(
        visibleFields(form), profile + server + account + tail + QStringList {"configLabel_2"});
    form.findChild<QCheckBox *>("isDomainLogincheckBox")->setChecked(true);
    EXPECT_EQ(visibleFields(form), profile + server + tail + QStringList {"configLabel_2"});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Editing: p"));
}

// The domain box hides the login and password rows, yet saving still returns what they held.
// Unticking the box later therefore brings back "user" and "pw" instead of empty fields. The form
// is never opened: clicking its button sets result() directly.
TEST(ConnectionEditWidget, SavingWithTheDomainLoginKeepsTheAccount)
{
    QConnectionEditWidget form;
    form.setEditMode(true);
    form.setAddress(serverAddress("s", "host", 8000, "user", "pw"));
    form.findChild<QCheckBox *>("isDomainLogincheckBox")->setChecked(true);
    form.findChild<QLineEdit *>("addressLineEdit")->setText("other");
    form.findChild<QToolButton *>("connectSaveButton")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(form.address().domainLogin);
    EXPECT_EQ(form.address().address, QStringLiteral("other"));
    EXPECT_EQ(form.address().login, QStringLiteral("user"));
    EXPECT_EQ(form.address().password, QStringLiteral("pw"));

    // Connect mode copies the fields back; Cancel rejects.
    QConnectionEditWidget ask;
    // There is no setEditMode() call here, so this part also relies on a new form starting in
    // connect mode.
    ask.setAddress(serverAddress("s", "host", 8000, "user", QString()));
    ask.findChild<QLineEdit *>("passwordLineEdit")->setText("typed");
    ask.findChild<QToolButton *>("connectConnectButton")->click();
    EXPECT_EQ(ask.result(), QDialog::Accepted);
    EXPECT_EQ(ask.address().password, QStringLiteral("typed"));
    // The password was the one value missing, so typing it is enough to make the address complete.
    EXPECT_TRUE(ask.address().isComplete());
    // The form was already accepted; going back afterwards replaces that result.
    ask.findChild<QToolButton *>("connectBackButton")->click();
    EXPECT_EQ(ask.result(), QDialog::Rejected);
}

TEST_F(ConnectionScreensTest, TheListShowsTheBookThenTheAddTile)
{
    book().add(localAddress("one"));
    book().add(serverAddress("two", "host", 1, "u", "p"));
    QConnectionListWidget list;
    // The profiles are in the book before the list is attached, so attach() itself has to build
    // their tiles: two profiles and the add tile make three rows.
    list.attach(services());
    ASSERT_EQ(list.count(), 3);
    QStringList ids;
    for (int row = 0; row < 2; ++row)
        ids << static_cast<QConnectionListItemWidget *>(list.itemWidget(list.item(row)))
                   ->address()
                   .id;
    EXPECT_EQ(ids, (QStringList {"one", "two"}));
    // The add tile is the last row, at the index equal to the number of profiles. The cast is
    // unchecked and relies on the list using this one widget type for its profile tiles and the
    // add tile alike.
    auto *add = static_cast<QConnectionListItemWidget *>(list.itemWidget(list.item(2)));
    EXPECT_TRUE(add->isAddTile());
    // Compared for equality and not by mask, so an extra flag on the add tile fails the test too.
    EXPECT_EQ(list.item(2)->flags(), Qt::ItemIsEnabled) << "neither selectable nor draggable";
    EXPECT_TRUE(list.item(0)->flags() & Qt::ItemIsDragEnabled);
    // A change of the book rebuilds the tiles.
    book().remove(0);
    // Nothing is called on the list between the removal and this check: it follows the book by
    // itself. One profile and the add tile remain.
    EXPECT_EQ(list.count(), 2);
}

TEST_F(ConnectionScreensTest, AddingAProfileNeedsRightsAndTellsTheScreen)
{
    QConnectionListWidget list;
    list.attach(services());
    QList<QConnectionAddress> added;
    QObject::connect(&list, &QConnectionListWidget::addressAdded,
        [&](const QConnectionAddress &address) { added << address; });
    QConnectionAddress offered;
    // The address is copied before the description is typed, so offered holds the defaults the
    // list proposes and not the edited profile.
    FormRunner runner([&](QConnectionEditWidget &form) {
        EXPECT_TRUE(form.isEditMode());
        offered = form.address();
        form.findChild<QLineEdit *>("descriptionLineEdit")->setText("Mine");
        form.findChild<QToolButton *>("connectSaveButton")->click();
        return form.result();
    });

    // The refused attempt comes first. Rights are asked before the form opens, which is why the
    // runner has seen no form and the book is still empty.
    m_admin.grants = false;
    list.onAddAddress();
    EXPECT_EQ(runner.runs, 0);
    EXPECT_EQ(book().count(), 0);

    m_admin.grants = true;
    list.onAddAddress();
    // The id is generated: the word "connection" and 32 lower-case hexadecimal digits. The test
    // can't know it in advance, so it checks the pattern and then follows that id into the book
    // and the signal.
    EXPECT_TRUE(QRegularExpression("^connection[0-9a-f]{32}$").match(offered.id).hasMatch())
        << offered.id.toStdString();
    EXPECT_EQ(offered.description, QStringLiteral("New profile ..."));
    EXPECT_TRUE(offered.proxy);
    EXPECT_FALSE(offered.serverManager);
    EXPECT_TRUE(offered.address.isEmpty() && offered.login.isEmpty() && offered.port == 0);
    ASSERT_EQ(book().count(), 1);
    // Editing the description leaves the generated id alone, so the profile that was offered is
    // the one stored.
    EXPECT_EQ(book().at(0).id, offered.id);
    EXPECT_EQ(book().at(0).description, QStringLiteral("Mine"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.at(0).id, offered.id);
}

TEST_F(ConnectionScreensTest, EditingAndRemovingFindTheProfileByItsId)
{
    book().add(localAddress("one"));
    book().add(localAddress("two"));
    QConnectionListWidget list;
    list.attach(services());
    // Counts the changes that took effect. One edit and one confirmed removal make 2 by the end;
    // the unknown profiles and the cancelled removal add nothing.
    QSignalSpy changed(&list, &QConnectionListWidget::contentChanged);
    FormRunner runner([](QConnectionEditWidget &form) {
        form.findChild<QLineEdit *>("descriptionLineEdit")->setText("Renamed");
        form.findChild<QToolButton *>("connectSaveButton")->click();
        return form.result();
    });
    list.onEditAddress(book().at(1));
    EXPECT_EQ(book().at(1).id, QStringLiteral("two"));
    EXPECT_EQ(book().at(1).description, QStringLiteral("Renamed"));
    EXPECT_EQ(changed.size(), 1);
    // No profile has this id. The edit neither adds one nor touches the two that exist.
    list.onEditAddress(localAddress("gone"));
    EXPECT_EQ(bookIds(), (QStringList {"one", "two"}));

    // A queued answer serves one prompt. The first removal takes this Cancel, and the next one
    // falls back to the recorder's OK.
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    m_prompts.queue(cancel);
    list.onRemoveAddress(book().at(0));
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).text,
        QStringLiteral("Are you sure you want to remove this item ?"));
    EXPECT_EQ(m_prompts.requests().at(0).title, QStringLiteral("KIV"));
    EXPECT_EQ(bookIds(), (QStringList {"one", "two"}));
    list.onRemoveAddress(book().at(0)); // answered OK
    EXPECT_EQ(bookIds(), (QStringList {"two"}));
    list.onRemoveAddress(localAddress("gone"));
    EXPECT_EQ(m_prompts.requests().size(), 2) << "an unknown profile is not asked about";
    EXPECT_EQ(changed.size(), 2);

    m_admin.grants = false;
    // An unconfirmed prompt can't be the reason the profile stays, because the recorder would
    // answer OK. The missing rights alone stop the removal.
    list.onRemoveAddress(book().at(0));
    EXPECT_EQ(bookIds(), (QStringList {"two"}));
}

// Three local profiles a, b and c in a list that is really shown, because the drops are aimed at
// tile positions on the screen. Row 3 is the add tile.
class ListDropTest : public ConnectionScreensTest
{
protected:
    void SetUp() override
    {
        ConnectionScreensTest::SetUp();
        for (const char *id : {"a", "b", "c"})
            book().add(localAddress(QLatin1String(id)));
        m_list.resize(1000, 200);
        m_list.attach(services());
        m_list.show();
        // The tile rectangles used by centre() are read from the view, so the tests wait until the
        // window is up before asking for them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    }
    // In viewport coordinates, as visualItemRect() gives them. The press is sent to the viewport
    // for the same reason.
    QPoint centre(int row) { return m_list.visualItemRect(m_list.item(row)).center(); }
    void dragRow(int from, const QPoint &to)
    {
        // The press tells the list which row is being moved: the drop event built below has no
        // source and its data names no row.
        QTest::mousePress(m_list.viewport(), Qt::LeftButton, {}, centre(from));
        // Without a real drag the view refuses a drop of its own kind: the
        // drop is handed to the list directly.
        QMimeData data;
        data.setText(QStringLiteral("tile"));
        QDropEvent drop(to, Qt::MoveAction, &data, Qt::LeftButton, {});
        m_list.drop(&drop);
    }
    // dropEvent() is protected; this type only opens it to the test.
    struct List : QConnectionListWidget
    {
        void drop(QDropEvent *event) { dropEvent(event); }
    };
    List m_list;
};

TEST_F(ListDropTest, ADropMovesTheProfileInTheBook)
{
    // Moving a from row 0 to row 2 gives b, c, a: the profile ends at the row it was dropped on,
    // counted after its removal from the old place.
    dragRow(0, centre(2));
    EXPECT_EQ(bookIds(), (QStringList {"b", "c", "a"}));
    // The first row is now b. Row 3 lies behind the last profile, so b goes to the end and the add
    // tile stays last.
    dragRow(0, centre(3)); // onto the add tile: to the end
    EXPECT_EQ(bookIds(), (QStringList {"c", "a", "b"}));
    EXPECT_EQ(m_list.count(), 4);
}

TEST_F(ListDropTest, ADropOutsideTheTilesOrWithoutRightsMovesNothing)
{
    // Inside the 1000 x 200 list but on no tile, so there is no target row.
    dragRow(0, QPoint(990, 190));
    EXPECT_EQ(bookIds(), (QStringList {"a", "b", "c"}));
    EXPECT_EQ(m_list.count(), 4) << "rebuilt from the book";
    m_admin.grants = false;
    // The same drop that reorders the book in the test above, now refused for lack of rights.
    dragRow(0, centre(2));
    EXPECT_EQ(bookIds(), (QStringList {"a", "b", "c"}));
}

// Presses and releases on a bare tile of fixed size, without a connection list around it. What
// counts is the distance between the two points and whether they hit the delete button.
TEST_F(ConnectionScreensTest, ATileClicksOnlyWithinTenPixels)
{
    QListWidget list;
    QConnectionListItemWidget tile(services(), &list, localAddress("t"), 0);
    tile.resize(310, 160);
    int connects = 0;
    int deletes = 0;
    QObject::connect(&tile, &QConnectionListItemWidget::connectTriggered, [&] { ++connects; });
    QObject::connect(&tile, &QConnectionListItemWidget::deleteTriggered, [&] { ++deletes; });
    const struct
    {
        QPoint press;
        QPoint release;
        int connects;
        // The second case moves 5 pixels on each axis. The sum, 10, is already too far, although
        // the straight line is only about 7, while 9 pixels along one axis still click. The last
        // case repeats a plain click after the delete click, to show that nothing of it lingers.
        int deletes;
    } cases[] = {
        {{100, 50}, {109, 50}, 1, 0},
        {{100, 50}, {105, 55}, 0, 0}, // 10 pixels apart
        {{290, 140}, {290, 140}, 0, 1}, // the delete button
        {{100, 50}, {100, 50}, 1, 0},
    };
    for (const auto &c : cases) {
        // The lambdas count into these outer variables, so they start from zero for each case; the
        // fields of c with the same names hold the expected numbers.
        connects = 0;
        deletes = 0;
        QTest::mousePress(&tile, Qt::LeftButton, {}, c.press);
        QTest::mouseRelease(&tile, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(connects, c.connects) << c.press.x() << "->" << c.release.x();
        EXPECT_EQ(deletes, c.deletes) << c.press.x() << "->" << c.release.x();
    }
    // The button sits 8 pixels from the right and bottom edges: 310 - 24 - 8 = 278 and 160 - 24 -
    // 8 = 128. The point (290, 140) used above is its middle.
    EXPECT_EQ(tile.deleteButtonRect(), QRect(278, 128, 24, 24));

    QConnectionListItemWidget add(services(), &list, 0);
    add.resize(310, 160);
    QSignalSpy adds(&add, &QConnectionListItemWidget::addItemTriggered);
    // The very point that deletes on a profile tile; here it counts as a click on the tile itself.
    QTest::mouseClick(&add, Qt::LeftButton, {}, QPoint(290, 140));
    EXPECT_EQ(adds.size(), 1) << "the add tile has no delete button";
}

TEST_F(ConnectionScreensTest, AnUnreadableImageGivesTheGreyTile)
{
    QListWidget list;
    QConnectionAddress address = localAddress("t");
    address.imagePath = QStringLiteral("/nonexistent/image.png");
    QConnectionListItemWidget tile(services(), &list, address, 0);
    EXPECT_TRUE(tile.image().isNull());
    tile.resize(310, 160);
    // The check below compares an exact colour, so the alpha is set to 1 before the tile is
    // painted.
    tile.setAlpha(1);
    const QImage painted = tile.grab().toImage();
    EXPECT_EQ(painted.pixelColor(150, 30), QColor(128, 128, 128));
}

class ConnectionViewTest : public ConnectionScreensTest
{
protected:
    // The view is not shown, and Qt holds back the resize event of a hidden widget. updateLayout()
    // is therefore called by hand, here and again after a test changes the book.
    std::unique_ptr<QConnectionView> makeView(const QSize &size)
    {
        auto view = std::make_unique<QConnectionView>(services(), QStringLiteral("ConnectionView"),
            nullptr, nullptr, QVariantHash(), nullptr);
        view->resize(size);
        view->updateLayout();
        return view;
    }
};

// The grid's side is the smallest square that holds the tiles: 1 for one tile, 2 for two, 3 for
// five. Each step adds 310 pixels of width and 160 of height to a fixed 20 and 40, so a side of 3
// gives 3 x 310 + 20 = 950 by 3 x 160 + 40 = 520.
TEST_F(ConnectionViewTest, TheTilesGetASquareGrid)
{
    auto view = makeView({1200, 900});
    EXPECT_EQ(view->findChild<QConnectionListWidget *>(QStringLiteral("addressList"))->size(),
        QSize(330, 200))
        << "the add tile alone";
    book().add(localAddress("one"));
    view->updateLayout();
    EXPECT_EQ(view->findChild<QConnectionListWidget *>(QStringLiteral("addressList"))->size(),
        QSize(640, 360));
    for (const char *id : {"two", "three", "four"})
        book().add(localAddress(QLatin1String(id)));
    view->updateLayout();
    EXPECT_EQ(view->findChild<QConnectionListWidget *>(QStringLiteral("addressList"))->size(),
        QSize(950, 520))
        << "five tiles: 3 x 3";
    EXPECT_TRUE(view->findChild<QWidget *>("connectTop")->isVisibleTo(view.get()));
    EXPECT_TRUE(view->findChild<QWidget *>("connectBottom")->isVisibleTo(view.get()));
    // Centred between the bars and clipped to the middle.
    EXPECT_EQ(view->findChild<QWidget *>("connectBackground")->geometry(),
        QRect(0, 52, 1200, 900 - 52 - 150));
    // The position is relative to the middle area, which is 698 high: (1200 - 950) / 2 = 125 and
    // (698 - 520) / 2 = 89.
    EXPECT_EQ(view->findChild<QConnectionListWidget *>(QStringLiteral("addressList"))->geometry(),
        QRect(125, 89, 950, 520));
}

TEST_F(ConnectionViewTest, BelowSevenHundredPixelsTheBarsGo)
{
    // One size is too narrow and the other too low: either dimension below 700 is enough to hide
    // both bars and give the middle the whole view.
    for (const QSize &size : {QSize(699, 900), QSize(900, 699)}) {
        auto view = makeView(size);
        EXPECT_FALSE(view->findChild<QWidget *>("connectTop")->isVisibleTo(view.get()));
        EXPECT_FALSE(view->findChild<QWidget *>("connectBottom")->isVisibleTo(view.get()));
        EXPECT_EQ(
            view->findChild<QWidget *>("connectBackground")->geometry(), QRect(QPoint(0, 0), size));
    }
}

TEST_F(ConnectionViewTest, ACompleteTileConnectsAfterOneTurnOfTheLoop)
{
    auto view = makeView({1000, 800});
    // The address is complete, so no form is needed. The state is read before and after
    // processEvents() to show that the connect waits for the event loop.
    view->connectAddress(localAddress("here"));
    EXPECT_EQ(m_manager.connectionState(), Disconnected) << "posted, not called";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_manager.connectionState(), Connected);
    EXPECT_EQ(m_manager.connectionId(), QStringLiteral("here"));
    EXPECT_FALSE(m_manager.isNewAddress());
}

TEST_F(ConnectionViewTest, AnIncompleteTileIsCompletedInTheForm)
{
    auto view = makeView({1000, 800});
    const QConnectionAddress partial = serverAddress("srv", "host", 8000, "user", QString());
    // Captured by reference, so the same runner refuses the first form and accepts the second.
    int answer = QDialog::Rejected;
    FormRunner runner([&](QConnectionEditWidget &form) {
        EXPECT_FALSE(form.isEditMode());
        EXPECT_EQ(form.parentWidget(), view.get());
        return answer;
    });
    view->connectAddress(partial);
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.runs, 1);
    EXPECT_TRUE(m_prompts.requests().isEmpty()) << "refused: nothing happens";

    // Accepted but still without a password.
    answer = QDialog::Accepted;
    view->connectAddress(partial);
    // Checked before the loop turns: the complaint about the missing password is not raised inside
    // connectAddress() either.
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).text,
        QStringLiteral("Unable to connect! Server configuration is not complete."));
    EXPECT_EQ(m_manager.connectionState(), Disconnected);
}

// Tells two kinds of new profile apart. A local one is connected by a posted call and marked as
// new until it disconnects; one with a server is left alone, even when its data is complete.
TEST_F(ConnectionViewTest, ANewLocalProfileConnectsAtOnceAServerProfileDoesNot)
{
    auto view = makeView({1000, 800});
    FormRunner runner([](QConnectionEditWidget &form) {
        form.findChild<QToolButton *>("connectSaveButton")->click();
        return form.result();
    });
    view->findChild<QConnectionListWidget *>(QStringLiteral("addressList"))
        ->onAddAddress(); // a new profile is local
    ASSERT_EQ(book().count(), 1);
    // The mark is set as soon as the profile is added, before the posted connect has run.
    EXPECT_TRUE(m_manager.isNewAddress());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_manager.connectionState(), Connected);
    EXPECT_EQ(m_manager.connectionId(), book().at(0).id);
    EXPECT_TRUE(m_manager.isNewAddress()) << "while that connection lasts";
    m_manager.disconnect();
    EXPECT_FALSE(m_manager.isNewAddress());

    // Called directly, without the list or its form, since adding through the list produces a
    // local profile.
    view->addressAdded(serverAddress("srv", "host", 8000, "user", "pw"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_manager.connectionState(), Disconnected);
    EXPECT_FALSE(m_manager.isNewAddress());
}

TEST_F(ConnectionViewTest, ExitNeedsRightsAndAConfirmation)
{
    auto view = makeView({1000, 800});
    EXPECT_FALSE(view->findChild<QToolButton *>("connectExitButton")->isVisibleTo(view.get()))
        << "not full screen";
    m_admin.grants = false;
    // Without rights the question is not even asked.
    view->exit();
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    m_admin.grants = true;
    view->exit();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).text, QStringLiteral("Close the application?"));
    EXPECT_EQ(m_prompts.requests().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

TEST_F(ConnectionScreensTest, TheProgressScreensShowTheAddressAndCountSteps)
{
    // Over the console's own connection, which the screens' services hold.
    tolmarc::test::KivFixture console;
    // Not m_manager: the views below get the console's services, so the connection and the
    // messages have to come from the console's shell.
    QConnectionManager &manager = *console.shell().connection();
    // Connected before the screens are built, because they are expected to show the profile's name
    // straight after construction.
    ASSERT_TRUE(manager.connect(localAddress("Office")));
    QConnectionBeginView begin(console.services(), QStringLiteral("ConnectionBeginView"), nullptr,
        nullptr, QVariantHash(), nullptr);
    EXPECT_EQ(begin.findChild<QLabel *>("connectionName")->text(), QStringLiteral("Office"));
    EXPECT_EQ(
        begin.findChild<QLabel *>("connectionMessage")->text(), QStringLiteral("Connecting ..."));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    EXPECT_EQ(begin.findChild<QProgressBar *>("progressBar")->maximum(), 0) << "busy";
    // The signal is emitted by hand, as no server is there to report progress. Each message counts
    // as one step and the label keeps the latest.
    emit manager.connectionStateMessage(QStringLiteral("Logging in ..."));
    emit manager.connectionStateMessage(QStringLiteral("Initializing ..."));
    EXPECT_EQ(begin.steps(), 2);
    EXPECT_EQ(
        begin.findChild<QLabel *>("connectionMessage")->text(), QStringLiteral("Initializing ..."));

    QConnectionEndView end(console.services(), QStringLiteral("ConnectionEndView"), nullptr,
        nullptr, QVariantHash(), nullptr);
    EXPECT_EQ(end.findChild<QLabel *>("connectionName")->text(), QStringLiteral("Office"));
    EXPECT_EQ(
        end.findChild<QLabel *>("connectionMessage")->text(), QStringLiteral("Disconnecting ..."));
    EXPECT_EQ(end.findChild<QProgressBar *>("progressBar")->maximum(), 0);
    emit manager.connectionStateMessage(QStringLiteral("Connected"));
    EXPECT_EQ(end.steps(), 0) << "the disconnecting screen follows no login texts";
    // TearDown() looks after m_manager alone, so this connection is closed here.
    manager.disconnect();
}

TEST_F(ConnectionScreensTest, TheConnectActionConnectsLocallyAndDisconnectsWhenConfirmed)
{
    tolmarc::test::KivFixture console;
    QConnectionManager &manager = *console.shell().connection();
    IconManagerInterface &icons = *console.shell().iconManager();
    QConnectionAction action(console.services(), QStringLiteral("ConnectionAction"), {}, nullptr);
    EXPECT_EQ(action.text(), QStringLiteral("Connect"));
    // QIcon has no comparison, so the two icons are rendered at 16 pixels and compared as images.
    const auto looksLike = [&](const char *name) {
        return action.icon().pixmap(16).toImage() == icons.icon(name).pixmap(16).toImage();
    };
    EXPECT_TRUE(looksLike("connect"));
    // With no connection the action connects at once to the local profile "connection1", without a
    // prompt. The two prompts counted at the end both come from disconnecting.
    action.trigger();
    EXPECT_EQ(manager.connectionState(), Connected);
    EXPECT_EQ(manager.connectionId(), QStringLiteral("connection1"));
    EXPECT_FALSE(manager.isTolmarc());
    EXPECT_EQ(action.text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(looksLike("disconnect"));

    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    m_prompts.queue(cancel);
    action.trigger();
    EXPECT_EQ(manager.connectionState(), Connected);
    // The queued Cancel is used up, so this time the recorder answers OK and the connection goes.
    action.trigger();
    EXPECT_EQ(manager.connectionState(), Disconnected);
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(
        m_prompts.requests().at(1).text, QStringLiteral("Are you sure you want do disconnect?"));
    EXPECT_EQ(action.text(), QStringLiteral("Connect"));
}

} // namespace

#include "connectionscreens_test.moc"
