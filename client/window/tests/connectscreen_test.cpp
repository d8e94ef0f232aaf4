// The connect screen in a started shell against the login test server: the
// address book as tiles, a profile added and completed in the form, the
// connect after one turn of the event loop, and the connecting and
// disconnecting screens that a window shows in between.

#include "client/shell/adminmanager.h"
#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/connectionbeginview.h"
#include "client/window/connectionendview.h"
#include "client/window/connectionlistitemwidget.h"
#include "client/window/connectionlistwidget.h"
#include "client/window/connectionview.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/framework/logintestserver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

// Takes one server profile from the add tile to a closed session. Clicks on tiles open the edit
// form, a replaceable callback fills it in, and the outcome is read from the address book, the
// connection state and the login that the server noted. The two screens are made by a handler on
// the manager's state signal, so they exist only if the manager really passed through those
// states. The steps build on each other: the second click needs the profile saved by the first,
// and the disconnect needs the finished login.
TEST(ConnectScreen, AddsAProfileCompletesItAndConnectsThroughTheScreens)
{
    // Declared before the fixture, so it outlives the shell. Its first recorded text becomes the
    // failure message of the connect further down.
    PromptRecorder prompts;
    LoginTestServer server;
    ASSERT_NE(server.port(), 0);
    server.setSchema(QStringLiteral("<device name=\"Server\" icon=\"server\"><config/></device>"));
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QConnectionManager *manager = shell.connection();
    shell.admin()->enterAdministratorMode();

    // What a window does: the connecting and disconnecting screens by state.
    std::unique_ptr<QConnectionBeginView> connecting;
    std::unique_ptr<QConnectionEndView> disconnecting;
    // A functor connected without a receiver object runs directly inside the emit, so each screen
    // exists before the manager moves on to its next state.
    QObject::connect(manager,
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged),
        [&](ConnectionState state) {
            if (state == Connecting)
                connecting = std::make_unique<QConnectionBeginView>(fixture.services(),
                    QStringLiteral("ConnectionBeginView"), nullptr, nullptr, QVariantHash(),
                    nullptr);
            if (state == Disconnecting)
                disconnecting = std::make_unique<QConnectionEndView>(fixture.services(),
                    QStringLiteral("ConnectionEndView"), nullptr, nullptr, QVariantHash(), nullptr);
        });

    QConnectionView view(fixture.services(), QStringLiteral("ConnectionView"), nullptr, nullptr,
        QVariantHash(), nullptr);
    view.resize(1200, 900);
    view.show();
    QConnectionListWidget *list
        = view.findChild<QConnectionListWidget *>(QStringLiteral("addressList"));
    const int before = manager->addressBook()->count();
    // The list holds one row per profile plus the add tile. With 3 stored profiles it counts 4,
    // and the add tile is row 3, which is why `before` serves as its index.
    ASSERT_EQ(list->count(), before + 1);

    // The add tile opens the form: a server profile without its password.
    tolmarc::test::DialogsOf<QConnectionEditWidget> forms([&](QConnectionEditWidget &form) {
        form.findChild<QLineEdit *>("descriptionLineEdit")->setText("Head office");
        form.findChild<QCheckBox *>("isRemoteCheckBox")->setChecked(true);
        form.findChild<QLineEdit *>("addressLineEdit")->setText("127.0.0.1");
        form.findChild<QSpinBox *>("portSpinBox")->setValue(server.port());
        form.findChild<QLineEdit *>("loginLineEdit")->setText("admin");
        form.findChild<QToolButton *>("connectSaveButton")->click();
        // The save click leaves its result on the form, and that result is handed on as the
        // dialog's answer.
        return form.result();
    });
    auto *add = static_cast<QConnectionListItemWidget *>(list->itemWidget(list->item(before)));
    ASSERT_TRUE(add->isAddTile());
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(100, 50));
    ASSERT_EQ(manager->addressBook()->count(), before + 1);
    // One more profile and still one add tile: before + 1 + 1.
    EXPECT_EQ(list->count(), before + 2);
    // Gives a connect queued by the save its turn; without this the check for Disconnected would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->connectionState(), Disconnected) << "a new server profile waits";

    // Its tile asks only for the password, then connects from the event loop.
    QStringList asked;
    forms.answerWith([&](QConnectionEditWidget &form) {
        // isVisibleTo asks whether a field would show within the form, whatever the state of the
        // form itself. The search also finds the line edit inside the spin box, so a single name
        // in the result means that the port field is hidden too.
        for (auto *field : form.findChildren<QLineEdit *>())
            if (field->isVisibleTo(&form))
                asked << field->objectName();
        form.findChild<QLineEdit *>("passwordLineEdit")->setText("S3cret-pw");
        form.findChild<QToolButton *>("connectConnectButton")->click();
        return form.result();
    });
    // The new profile now holds the row where the add tile was, so the widget has to be fetched
    // again.
    auto *tile = static_cast<QConnectionListItemWidget *>(list->itemWidget(list->item(before)));
    EXPECT_EQ(tile->address().description, QStringLiteral("Head office"));
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(asked, QStringList {"passwordLineEdit"});
    EXPECT_EQ(manager->connectionState(), Disconnected);
    QCoreApplication::processEvents();
    // If no prompt was recorded, value(0) gives a default entry and the message stays empty
    // instead of reading past the end.
    ASSERT_EQ(manager->connectionState(), Connected)
        << prompts.requests().value(0).text.toStdString();
    EXPECT_FALSE(manager->isNewAddress()) << "a server profile";
    // The login is noted as fields joined by slashes; section 0 to 1 keeps the first two, the user
    // and the password, and drops what may follow.
    EXPECT_EQ(server.logins().value(0).section('/', 0, 1), QStringLiteral("admin/S3cret-pw"));

    ASSERT_TRUE(connecting);
    EXPECT_EQ(
        connecting->findChild<QLabel *>("connectionName")->text(), QStringLiteral("Head office"));
    EXPECT_GE(connecting->steps(), 2) << "one step per login text";
    EXPECT_EQ(
        connecting->findChild<QLabel *>("connectionMessage")->text(), QStringLiteral("Connected"));

    ASSERT_TRUE(manager->disconnect());
    ASSERT_TRUE(disconnecting);
    EXPECT_EQ(disconnecting->findChild<QLabel *>("connectionName")->text(),
        QStringLiteral("Head office"));
    EXPECT_EQ(disconnecting->findChild<QLabel *>("connectionMessage")->text(),
        QStringLiteral("Disconnecting ..."));
}

} // namespace
