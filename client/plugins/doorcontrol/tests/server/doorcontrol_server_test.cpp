// The ONVIF door control service's page end to end against the real server
// `Tolmarc -c` and the fake installation of door controllers
// (tests/peers/onvifpeer.py), the console logged in on the local port. The
// page's browser records what it is asked to show.

#include "client/plugins/doorcontrol/doorcontrolview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/browserengine.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/recordingbrowser.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecordingBrowser;
using tolmarc::test::waitFor;

namespace {

// The view's class name, a dot, and then the path of the served object. The test waits for that
// same object before it creates the page.
const QString kView = QStringLiteral("OnvifDoorControlView.object.doors.onvif..tolmarc");

// The texts of the prompts seen, for a failure's message.
std::string promptTexts(const PromptRecorder &prompts)
{
    QStringList texts;
    for (const QPromptRequest &request : prompts.requests())
        texts << request.title + QStringLiteral(" | ") + request.text;
    return texts.join('\n').toStdString();
}

// One column of the top-level rows, in the order shown; a tree without rows gives an empty list,
// so whole columns can be compared in one check.
QStringList column(QTreeWidget *tree, int c)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(c);
    return texts;
}

} // namespace

// The base class supplies the running server as m_server; the empty subclass gives these tests a
// suite name of their own.
class DoorControlConsoleTest : public tolmarc::test::TolmarcServerTest
{
};

TEST_F(DoorControlConsoleTest, PageConfiguresTheServiceListsItsControllersAndMovesOne)
{
    // Held for the whole test, because the server goes on talking to the controllers while the
    // page is used.
    const tolmarc::test::DoorInstallation installation(tolmarc::test::onvifTwoDoorInstallation());
    const int peerPort = installation.port();
    ASSERT_GT(peerPort, 0);
    // Each browser the page creates writes to this list instead of loading anything. The factory
    // is a setting of the class and refers to the list, so the previous one is kept and put back
    // at the end.
    QStringList pages;
    const auto previous = QDoorControlView::setBrowserFactory(
        [&pages](QWidget *parent) { return new RecordingBrowser(parent, &pages); });

    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    auto *plugin = new QKivPluginDoorControl(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));
    // A finished login does not mean that the server's objects have arrived, and the page is
    // created for this very object.
    ASSERT_TRUE(tolmarc::test::waitForServerObject(
        console.shell().app(), QStringLiteral("object.doors.onvif..tolmarc")));

    std::unique_ptr<QDoorControlView> view(qobject_cast<QDoorControlView *>(
        console.shell().viewManager()->createView(nullptr, kView, nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts);
    // Before anything is applied the page shows the default port and no controllers, so the later
    // values can come only from the steps below.
    EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 80);
    QTreeWidget *tree = view->findChild<QTreeWidget *>(QStringLiteral("controllersTreeWidget"));
    EXPECT_EQ(tree->topLevelItemCount(), 0);

    view->findChild<QLineEdit *>("hostLineEdit")->setText(QStringLiteral("127.0.0.1"));
    view->findChild<QSpinBox *>("portSpinBox")->setValue(peerPort);
    view->findChild<QLineEdit *>("usernameLineEdit")->setText(QStringLiteral("admin"));
    view->findChild<QLineEdit *>("passwordLineEdit")->setText(QStringLiteral("door-Pa55"));
    view->findChild<QPushButton *>("applyButton")->click();
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts);
    ASSERT_FALSE(pages.isEmpty());
    // The browser is sent to the host alone, without the port entered for the service.
    EXPECT_EQ(pages.last(), "navigate http://127.0.0.1");
    // The timer is what fills the list, so a stopped one is reported here instead of after the
    // long wait below.
    ASSERT_TRUE(view->refreshTimer()->isActive());
    // The list is read again by the page's own timer, 3000 ms later.
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 1; }, 20000));
    EXPECT_EQ(column(tree, 0), QStringList({"AC1"}));
    EXPECT_EQ(column(tree, 1), QStringList({"127.0.0.1"}));
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts);

    // The console's doors, named by the server's door list as the door
    // listener names them in the owner's device description.
    QIfHolder<QDoorGetList> list = qIoCreate<QDoorGetList>(console.app().ioManager());
    // The command runs to its end within this call, so the response can be read from the same
    // object right after it.
    ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.doors.manager..tolmarc"),
        list.get(), nullptr, *console.shell().app(), console.shell().appLog(), QString()));
    QIfHolder<IfDeviceInfo> device;
    console.app().deviceManager()->device(QStringLiteral("tolmarc"), device.slot());
    ASSERT_TRUE(device);
    QMap<int, QString> names;
    for (const QDoorInfo &info : list->responseRecord().doors)
        names.insert(info.index, info.name);
    // Two doors are required before lastKey() is used, which has no valid result on an empty map.
    ASSERT_EQ(names.size(), 2);
    // The map is sorted, so its last key is the highest door index, and the mask needs one bit
    // more: doors 0 and 1 take 2 bits, doors 0 and 4 would take 5. Mask and names come from one
    // map, so every named channel has its bit set.
    QBitArray mask(names.lastKey() + 1);
    for (int index : names.keys())
        mask.setBit(index);
    device->setMask(QStringLiteral("door"), mask, 3, 0);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        device->setChannelName(QStringLiteral("door"), it.key(), it.value());

    // The controller moves to another address of this machine.
    QPopupRunner::setMenuResponder(
        [](QMenu *menu) { return menu->findChild<QAction *>("changeAddressAction"); });
    // The answer is queued first, because the menu, the prompt and the change of address all
    // happen inside controllerContextMenu().
    prompts.queueText(QStringLiteral("localhost"));
    view->controllerContextMenu(tree->visualItemRect(tree->topLevelItem(0)).center());
    QPopupRunner::setMenuResponder({});
    // One prompt means that the new address was asked for and no error message followed. It offers
    // the old address as its starting value.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).value, "127.0.0.1");
    // The row is changed in place; a move must not leave the old address behind as a second
    // controller.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "localhost");
    EXPECT_EQ(column(tree, 2), QStringList({"Front; Back"}));
    EXPECT_NE(tree->topLevelItem(0)->foreground(1).color(), QColor(Qt::red));

    // The page goes first, while the shell and the list its browser writes to still exist.
    view.reset();
    QDoorControlView::setBrowserFactory(previous);
}
