// Access events end to end: the real server `Tolmarc -c` reaches the fake
// installation of door controllers (tests/peers/onvifpeer.py) through its
// door control service, and an access notification of the installation
// becomes a panel of the console's live access view with the person that the
// persons plug-in's controller holds for the card. The console's doors are
// served by their observers, as the door listener serves them.

#include "client/plugins/doorcontrol/accesscontrolitemview.h"
#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personlistview.h"
#include "client/shell/contextdata.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "messages/person_messages/personmessages.h"
#include "tests/support/client/archive/fakeplayer.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/storedpersons.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A console of the server's local port with the persons plug-in and the
// door-control plug-in, as an operator's console has them.
class DoorConsole
{
public:
    explicit DoorConsole(const TolmarcServer &server)
        : m_console({"-serverManager.localPort", QString::number(server.localPort())})
    {
        registerDoorMessages(m_console.app().ioManager());
        m_persons = new QKivPluginPersons(QStringLiteral("tolmarc"), &m_console.shell());
        m_persons->initialize(QString(), &m_console.shell());
        m_console.shell().pluginManager()->registerObject(QStringLiteral("Persons"), m_persons);
        auto *doors = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &m_console.shell());
        doors->initialize(QString(), &m_console.shell());
    }
    ~DoorConsole() { m_console.shell().pluginManager()->remove(QStringLiteral("Persons")); }
    DoorConsole(const DoorConsole &) = delete;
    DoorConsole &operator=(const DoorConsole &) = delete;

    // Logged in locally, with the persons controller bound.
    bool logIn(const TolmarcServer &server)
    {
        if (!logInLocally(m_console, server)) {
            ADD_FAILURE() << "no local login";
            return false;
        }
        if (!waitFor([&] { return controller()->isBound(); })) {
            ADD_FAILURE() << "the persons controller is not bound";
            return false;
        }
        return true;
    }

    // John Smith with the card "A1234" and a picture, added as the console
    // adds a person: his id, 0 when the command failed.
    qint64 addJohn()
    {
        QIfHolder<QSetPerson> add = qIoCreate<QSetPerson>(m_console.app().ioManager());
        QPersonInfo &john = add->requestRecord().person;
        john.firstName = QStringLiteral("John");
        john.lastName = QStringLiteral("Smith");
        john.cardId = QStringLiteral("A1234");
        john.image = png(60, 80);
        if (!QCmdDialog::runObjectCommand(QStringLiteral("object.persons..tolmarc"), add.get(),
                nullptr, *m_console.shell().app(), m_console.shell().appLog(), QString()))
            return 0;
        return add->responseRecord().personId;
    }

    // The index of the one door the server lists; -1, with a failure, when
    // the list fails or holds another number of doors.
    int onlyDoor()
    {
        QIfHolder<QDoorGetList> list = qIoCreate<QDoorGetList>(m_console.app().ioManager());
        if (!QCmdDialog::runObjectCommand(QStringLiteral("object.doors.manager..tolmarc"),
                list.get(), nullptr, *m_console.shell().app(), m_console.shell().appLog(),
                QString())) {
            ADD_FAILURE() << "DoorGetList failed";
            return -1;
        }
        const auto &doors = list->responseRecord().doors;
        if (doors.size() != 1) {
            ADD_FAILURE() << doors.size() << " doors listed";
            return -1;
        }
        return doors.at(0).index;
    }

    // The installation connected to the server, and its one door served to
    // the console by its observer as "Front", as the door listener serves
    // it: the door's index, -1 with a failure otherwise.
    int serveFrontDoor(const DoorInstallation &peer)
    {
        if (!peer.connectServer(&m_console.shell())) {
            ADD_FAILURE() << "the installation did not connect to the server";
            return -1;
        }
        const int front = onlyDoor();
        if (front < 0)
            return -1;
        m_serverDoors = std::make_unique<ServerDoors>(&m_console.shell());
        m_serverDoors->publish({front});
        m_serverDoors->device()->setChannelName(
            QStringLiteral("door"), front, QStringLiteral("Front"));
        return front;
    }

    KivFixture &console() { return m_console; }
    // After serveFrontDoor.
    ServerDoors &serverDoors() { return *m_serverDoors; }
    PromptRecorder &prompts() { return m_prompts; }
    QPersonController *controller() { return m_persons->controller(); }

private:
    KivFixture m_console;
    PromptRecorder m_prompts;
    QKivPluginPersons *m_persons = nullptr;
    std::unique_ptr<ServerDoors> m_serverDoors;
};

} // namespace

// The fake installation and, logged in to the server, the door console.
class AccessEventsConsoleTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GT(m_peer.port(), 0);
        m_doorConsole = std::make_unique<DoorConsole>(*m_server);
        ASSERT_TRUE(m_doorConsole->logIn(*m_server));
    }
    void TearDown() override
    {
        m_doorConsole.reset();
        TolmarcServerTest::TearDown();
    }

    DoorInstallation m_peer;
    std::unique_ptr<DoorConsole> m_doorConsole;
};

TEST_F(AccessEventsConsoleTest, AnAccessNotificationShowsThePersonOfTheCardOnTop)
{
    DoorInstallation &peer = m_peer;
    KivFixture &console = m_doorConsole->console();
    PromptRecorder &prompts = m_doorConsole->prompts();
    QPersonController *controller = m_doorConsole->controller();

    // John first, so that the server knows his card when it reads the
    // controller's credentials.
    const qint64 johnId = m_doorConsole->addJohn();
    ASSERT_GT(johnId, 0);
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(johnId); }, 20000));

    // The console's doors as the server lists them, each with its layout.
    const int front = m_doorConsole->serveFrontDoor(peer);
    ASSERT_GE(front, 0);
    m_doorConsole->serverDoors().add(
        front, QStringLiteral("Front"), QStringLiteral("layout.front"));

    // Two operator windows and the archive players of the second.
    std::vector<std::unique_ptr<StandInWindow>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.push_back(std::make_unique<StandInWindow>());
        ASSERT_TRUE(console.shell().windowManager()->addWindow(
            QStringLiteral("window.n%1").arg(i), {}, windows.back().get()));
    }
    FakeArchive archive {1};
    console.shell().setArchiveService(nullptr, &archive, &archive);
    QContextData context;
    context.setWindow(QStringLiteral("window.n0"));
    context.setArchiveNumber(0);

    std::unique_ptr<QAccessControlLiveView> view(
        qobject_cast<QAccessControlLiveView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("AccessControlLiveView"), nullptr, nullptr, context.toHash())));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->hasEventsObject());
    EXPECT_TRUE(view->panels().isEmpty());

    auto notify = [&](const char *topic) { peer.notify(topic); };
    notify("tns1:AccessControl/AccessGranted/Credential");
    ASSERT_TRUE(waitFor([&] { return view->panels().size() == 1; }, 30000));
    QPointer<QAccessControlItemView> first = view->panels().at(0);
    EXPECT_EQ(first->person().dbId, johnId);
    EXPECT_EQ(first->findChild<QLabel *>("nameLabel")->text(), QStringLiteral("John Smith"));
    EXPECT_TRUE(first->findChild<QLabel *>("idLabel")->text().contains(QStringLiteral("A1234")));
    EXPECT_TRUE(
        first->findChild<QLabel *>("stateLabel")->text().startsWith(QStringLiteral("Front: ")))
        << first->findChild<QLabel *>("stateLabel")->text().toStdString();
    EXPECT_GT(first->findChild<QLabel *>("stateLabel")->text().size(), 7);
    EXPECT_FALSE(first->findChild<QLabel *>("imageLabel")->pixmap(Qt::ReturnByValue).isNull());

    notify("tns1:AccessControl/Denied/Credential");
    ASSERT_TRUE(waitFor([&] { return view->panels().size() == 2; }, 30000));
    QAccessControlItemView *top = view->panels().last();
    EXPECT_NE(top->findChild<QLabel *>("stateLabel")->text(),
        first->findChild<QLabel *>("stateLabel")->text());

    // Unfolded: his door events of the last 15 minutes, from the server.
    top->findChild<QToolButton *>(QStringLiteral("toolButton"))->click();
    ASSERT_FALSE(top->tree()->isHidden());
    ASSERT_TRUE(waitFor([&] { return top->tree()->topLevelItemCount() == 2; }, 10000));
    EXPECT_EQ(top->tree()->topLevelItem(0)->text(1), QStringLiteral("Front"));
    view->resize(300, 640);
    view->show();
    keepScreenshot(view.get(), QStringLiteral("accesseventsserver"));

    // A double click shows the door's layout in the next window's archive
    // page and seeks the context's player.
    top->onItemDoubleClicked(top->tree()->topLevelItem(0), 0);
    EXPECT_EQ(console.shell().windowManager()->windowState(QStringLiteral("window.n1"))->view(),
        QStringLiteral("layout.front"));
    EXPECT_EQ(windows[1]->current, 1);
    ASSERT_EQ(archive.at(0)->calls.size(), 1);
    EXPECT_TRUE(archive.at(0)->calls[0].startsWith(QStringLiteral("seek ")));

    // The 26th event drops the oldest panel.
    for (int i = 2; i < 26; ++i)
        notify("tns1:AccessControl/AccessTaken/Credential");
    ASSERT_TRUE(waitFor([&] { return first.isNull(); }, 60000));
    EXPECT_EQ(view->panels().size(), QAccessControlLiveView::kMaxPanels);
    EXPECT_TRUE(prompts.requests().isEmpty());

    view.reset();
    console.shell().setArchiveService(nullptr, nullptr, nullptr);
}

TEST_F(AccessEventsConsoleTest, TenThousandPersonsWithPicturesListAndThePanelsKeepTheirNames)
{
    constexpr int kPersons = 10000;
    DoorInstallation &peer = m_peer;
    KivFixture &console = m_doorConsole->console();
    PromptRecorder &prompts = m_doorConsole->prompts();
    QPersonController *controller = m_doorConsole->controller();

    // 10,000 stored persons with their pictures: far more picture bytes than
    // one answer holds.
    QIfHolder<QGetPersonImagesPath> path
        = qIoCreate<QGetPersonImagesPath>(console.app().ioManager());
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.persons..tolmarc"), path.get(),
        nullptr, *console.shell().app(), console.shell().appLog(), QString()));
    qint64 pictureBytes = 0;
    ASSERT_TRUE(
        storePersons(m_server->homePath(), path->responseRecord().path, kPersons, &pictureBytes));
    EXPECT_GT(pictureBytes, 40 * 4 * 1024 * 1024);

    // John added as the console adds a person: the change notification
    // reloads the server's card index and the console's controller.
    QElapsedTimer clock;
    clock.start();
    const qint64 johnId = m_doorConsole->addJohn();
    ASSERT_GT(johnId, kPersons);
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(johnId); }, 20000));
    const qint64 controllerMs = clock.elapsed();
    EXPECT_EQ(controller->persons().size(), kPersons + 1);
    EXPECT_EQ(controller->person(7777).firstName, QStringLiteral("First7777"));

    // The persons list: every row, and the pictures of the rows in view.
    clock.restart();
    std::unique_ptr<QPersonListView> list(
        qobject_cast<QPersonListView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {})));
    ASSERT_TRUE(list);
    const qint64 listMs = clock.elapsed();
    ASSERT_EQ(list->tree()->topLevelItemCount(), kPersons + 1);
    list->resize(886, 718);
    list->show();
    QTreeWidgetItem *top = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            top = list->tree()->itemAt(QPoint(0, 0));
            return top && QPersonListView::hasPicture(top) && !list->isFetchingPictures();
        },
        20000));
    const qint64 picturesMs = clock.elapsed();
    EXPECT_FALSE(top->data(0, Qt::DecorationRole).value<QPixmap>().isNull());
    keepScreenshot(list.get(), QStringLiteral("personlist10000"));
    printf("persons list, %d persons with %lld MiB of pictures on the real server: controller "
           "reload %lld ms, list %lld ms, pictures in view after %lld ms (aim < 2000 ms)\n",
        kPersons + 1, pictureBytes >> 20, controllerMs, listMs, picturesMs);
    list.reset();

    // An access by John's card: his panel with his name and picture.
    ASSERT_GE(m_doorConsole->serveFrontDoor(peer), 0);
    std::unique_ptr<QAccessControlLiveView> view(
        qobject_cast<QAccessControlLiveView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("AccessControlLiveView"), nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    for (int i = 0; i < 3; ++i)
        peer.notify("tns1:AccessControl/AccessGranted/Credential");
    ASSERT_TRUE(waitFor([&] { return view->panels().size() == 3; }, 30000));
    for (QAccessControlItemView *panel : view->panels()) {
        EXPECT_EQ(panel->person().dbId, johnId);
        EXPECT_EQ(panel->findChild<QLabel *>("nameLabel")->text(), QStringLiteral("John Smith"));
        EXPECT_FALSE(panel->findChild<QLabel *>("imageLabel")->pixmap(Qt::ReturnByValue).isNull());
    }
    EXPECT_TRUE(prompts.requests().isEmpty());
    view.reset();
}
