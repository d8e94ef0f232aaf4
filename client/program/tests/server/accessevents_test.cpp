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
#include "client/shell/contextdata.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/window/cmddialog.h"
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
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QDateTime>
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

} // namespace

class AccessEventsConsoleTest : public TolmarcServerTest
{
};

TEST_F(AccessEventsConsoleTest, AnAccessNotificationShowsThePersonOfTheCardOnTop)
{
    DoorInstallation peer;
    ASSERT_GT(peer.port(), 0);

    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    registerDoorMessages(console.app().ioManager());
    auto *persons = new QKivPluginPersons(QStringLiteral("tolmarc"), &console.shell());
    persons->initialize(QString(), &console.shell());
    console.shell().pluginManager()->registerObject(QStringLiteral("Persons"), persons);
    auto *doors = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &console.shell());
    doors->initialize(QString(), &console.shell());
    ASSERT_TRUE(logInLocally(console, *m_server));
    QPersonController *controller = persons->controller();
    ASSERT_TRUE(waitFor([&] { return controller->isBound(); }));

    // John first, so that the server knows his card when it reads the
    // controller's credentials.
    QIfHolder<QSetPerson> add = qIoCreate<QSetPerson>(console.app().ioManager());
    QPersonInfo &john = add->requestRecord().person;
    john.firstName = QStringLiteral("John");
    john.lastName = QStringLiteral("Smith");
    john.cardId = QStringLiteral("A1234");
    john.image = png(60, 80);
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.persons..tolmarc"), add.get(),
        nullptr, &console.shell(), QString()));
    const qint64 johnId = add->responseRecord().personId;
    ASSERT_GT(johnId, 0);
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(johnId); }, 20000));

    ASSERT_TRUE(peer.connectServer(&console.shell()));

    // The console's doors as the server lists them, each with its layout.
    QIfHolder<QDoorGetList> list = qIoCreate<QDoorGetList>(console.app().ioManager());
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.doors.manager..tolmarc"),
        list.get(), nullptr, &console.shell(), QString()));
    ASSERT_EQ(list->responseRecord().doors.size(), 1);
    const int front = list->responseRecord().doors.at(0).index;
    ServerDoors consoleDoors(&console.shell());
    consoleDoors.publish({front});
    consoleDoors.device()->setChannelName(QStringLiteral("door"), front, QStringLiteral("Front"));
    consoleDoors.add(front, QStringLiteral("Front"), QStringLiteral("layout.front"));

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
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("John Smith"));
    EXPECT_TRUE(first->idLabel()->text().contains(QStringLiteral("A1234")));
    EXPECT_TRUE(first->stateLabel()->text().startsWith(QStringLiteral("Front: ")))
        << first->stateLabel()->text().toStdString();
    EXPECT_GT(first->stateLabel()->text().size(), 7);
    EXPECT_FALSE(first->imageLabel()->pixmap(Qt::ReturnByValue).isNull());

    notify("tns1:AccessControl/Denied/Credential");
    ASSERT_TRUE(waitFor([&] { return view->panels().size() == 2; }, 30000));
    QAccessControlItemView *top = view->panels().last();
    EXPECT_NE(top->stateLabel()->text(), first->stateLabel()->text());

    // Unfolded: his door events of the last 15 minutes, from the server.
    top->lastEventsButton()->click();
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
    console.shell().pluginManager()->remove(QStringLiteral("Persons"));
}
