// Access events end to end: the real server `Tolmarc -c` reaches the fake
// installation of door controllers (tests/peers/onvifpeer.py) through its
// door control service, and an access notification of the installation
// becomes a panel of the console's live access view with the person that the
// persons plug-in's controller holds for the card. The console's doors are
// served by their observers, as the door listener serves them.

#include "client/archive/tests/fakeplayer.h"
#include "client/plugins/doorcontrol/accesscontrolitemview.h"
#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/doorcontrol/tests/doorfixture.h"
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
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

QJsonArray pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QJsonArray out;
    for (const auto &p : list)
        out.append(QJsonArray {p.first, p.second});
    return out;
}

// One controller with the door "Front" and John's card, held by the
// controller's user of his name.
QJsonObject installation()
{
    return QJsonObject {
        {"username", "admin"},
        {"password", "door-Pa55"},
        {"doors",
            QJsonArray {QJsonObject {{"token", "D1"}, {"name", "Front"}, {"mode", "Locked"},
                {"caps", QJsonObject {{"Lock", "true"}, {"Unlock", "true"}}}}}},
        {"accessPoints",
            QJsonArray {
                QJsonObject {{"token", "AP1"}, {"entity", "D1"}, {"entityType", "tdc:Door"}}}},
        {"controllers",
            QJsonArray {QJsonObject {{"token", "AC1"}, {"accessPoints", QJsonArray {"AP1"}}}}},
        {"credentials",
            QJsonArray {QJsonObject {{"token", "C1"}, {"userToken", "U1"},
                {"idData", pairs({{"CardNr", "A1234"}})}, {"profile", "P1"}}}},
        {"users",
            QJsonArray {QJsonObject {{"token", "U1"}, {"name", "jsmith"},
                {"attributes", pairs({{"FirstName", "John"}, {"LastName", "Smith"}})}}}},
        {"profiles", QJsonArray {QJsonObject {{"token", "P1"}, {"name", "Staff"}}}},
    };
}

// The installation's control requests (JSON over HTTP on its port).
QJsonValue control(int port, const QJsonObject &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(10000))
        return QJsonValue();
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    socket.write("POST /control HTTP/1.1\r\nHost: peer\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        reply += socket.readAll();
    reply += socket.readAll();
    const QJsonDocument document
        = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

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

class StandInWindow : public MainApplicationWindowInterface
{
public:
    QStringList tabList() override { return {"LiveView", "ArchView"}; }
    void setCurrTab(int tab) override { current = tab; }
    int currTab() override { return current; }
    void setAutoShowPanels(bool) override { }
    QString icon() override { return {}; }
    QString title() override { return {}; }
    bool isLocked() override { return false; }
    bool isFullScreenMode() override { return false; }
    void enterFullScreen() override { }
    void leaveFullScreen() override { }
    bool isShown() override { return true; }
    void hideWindow() override { }
    void showWindow() override { }
    int current = 0;
};

} // namespace

class AccessEventsConsoleTest : public TolmarcServerTest
{
};

TEST_F(AccessEventsConsoleTest, AnAccessNotificationShowsThePersonOfTheCardOnTop)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("onvifpeer.json"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(installation()).toJson());
    }
    nettest::Peer peer(QStringList {config}, "onvifpeer.py");
    ASSERT_TRUE(peer.waitForLine(QStringLiteral("port "), 20000));
    const int port = peer.lines().filter(QStringLiteral("port ")).value(0).mid(5).toInt();
    ASSERT_GT(port, 0);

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

    QIfHolder<QDoorControlSetConfig> setup
        = qIoCreate<QDoorControlSetConfig>(console.app().ioManager());
    setup->requestRecord().host = QStringLiteral("127.0.0.1");
    setup->requestRecord().port = port;
    setup->requestRecord().username = QStringLiteral("admin");
    setup->requestRecord().password = QStringLiteral("door-Pa55");
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.doors.onvif..tolmarc"),
        setup.get(), nullptr, &console.shell(), QString()));
    ASSERT_TRUE(waitFor(
        [&] {
            return !control(port, {{"op", "subs"}}).toObject().isEmpty();
        },
        30000));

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

    auto notify = [&](const char *topic) {
        const QString now = QDateTime::currentDateTimeUtc().addSecs(2).toString(Qt::ISODate);
        control(port,
            {{"op", "notify"}, {"topic", topic}, {"utc", now},
                {"source", pairs({{"AccessPointToken", "AP1"}})},
                {"data", pairs({{"CredentialToken", "C1"}})}});
    };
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
