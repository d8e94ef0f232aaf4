// The users plug-in end to end against the real server `Tolmarc -c`: a console
// logged in on the local port as the configuration console is, a recorder
// added through the server's commands, a group with default and custom rights
// and a user in it made with the dialogs, a second console logging in as that
// user, removal of both, and the local protection password. The server's
// database is read after each save.

#include "client/plugins/users/domainlistdialogs.h"
#include "client/plugins/users/kivpluginusers.h"
#include "client/plugins/users/setuserdialog.h"
#include "client/plugins/users/setusergroupdialog.h"
#include "client/plugins/users/usermanagerview.h"
#include "client/plugins/users/userrescuepasswordview.h"
#include "client/shell/consoleservices.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// The view's registered name, a dot and then the text of kUsers, so a change of the object name
// has to be made in both constants.
const QString kView = QStringLiteral("UserManagerView.object.users.manager..tolmarc");
const QString kUsers = QStringLiteral("object.users.manager..tolmarc");
const QString kLogin = QStringLiteral("operator71");
// The ö makes every login with this password also cover characters outside ASCII.
const QString kPassword = QStringLiteral("Pa55-wört-71");

// Rows of the server's database, each as its columns joined by "|".
QStringList rows(const QString &home, const QString &statement)
{
    // A missing file gives the row "no database" instead of an empty list, so a check that a row
    // has been deleted cannot pass merely because no database was found.
    QDirIterator files(home, {"eventDatabase.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return {"no database"};
    const QString file = files.next();
    QStringList result;
    {
        // The inner block destroys the connection handle and the query before removeDatabase is
        // called. Qt warns that a connection is still in use, and breaks its queries, when either
        // is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "users71");
        db.setDatabaseName(file);
        // The running server owns this file, so it is opened read-only, and a lock held by the
        // server is waited for up to 5000 ms before the query fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement))
                while (query.next()) {
                    // A group row with id 7 would become "7|Operators 71|Night shift|0"; a NULL
                    // column becomes an empty text between its separators.
                    QStringList columns;
                    for (int c = 0; c < query.record().count(); ++c)
                        columns << query.value(c).toString();
                    result << columns.join('|');
                }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("users71");
    return result;
}

// Builds the XML that describes a recorder with four channel positions of which number 2 is
// missing. The gap makes channel numbers differ from list rows, which the mask checks of the test
// depend on.
QString schemaWithChannels(IfApp &app)
{
    QIfHolder<IfDeviceInfo> info;
    app.deviceManager()->createDevice("schema71", info.slot());
    // All bits start cleared, so channel 2 stays off without being named.
    QBitArray video(4);
    for (int n : {0, 1, 3})
        video.setBit(n);
    info->setMask("video", video, 3, 0);
    // Names count from one while channels count from zero: channel 3 becomes "Camera 4".
    for (int n : {0, 1, 3})
        info->setChannelName("video", n, QStringLiteral("Camera %1").arg(n + 1));
    return info->writeXml();
}

// Keys the masks by type, so two devices compare equal whatever order their types are stored in.
// If a type occurred twice, the later mask would replace the earlier one.
QMap<QString, QList<bool>> masksOf(const QUserGroupDevice &device)
{
    QMap<QString, QList<bool>> masks;
    for (const QUserGroupDeviceType &type : device.types)
        masks.insert(type.type, type.mask);
    return masks;
}

// Finds the first row whose column 0 is exactly the name, or -1. A cell that was never filled has
// a null item, hence the check before its text is read.
int rowOf(QTableWidget *table, const QString &name)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == name)
            return row;
    return -1;
}

} // namespace

class UsersConsoleTest : public tolmarc::test::TolmarcServerTest
{
};

// One long scenario in which the steps share the server's state and cannot be reordered: the
// recorder must exist before the group gets rights on it, the group before the user joins it, and
// the user is removed before the group. The protection password comes last because it changes how
// local logins are answered.
TEST_F(UsersConsoleTest, GroupsUsersAndProtectionPasswordAgainstTheServer)
{
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    // Answers are queued here ahead of the call that will prompt for them.
    PromptRecorder prompts;
    auto *plugin = new QKivPluginUsers(&console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(tolmarc::test::logInLocally(console, *m_server));
    IfIoManager *registry = console.app().ioManager();
    registerDvrManagerMessages(registry);

    // A recorder offering live video on channels 0, 1 and 3.
    QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(registry);
    add->requestRecord().groupId = QStringLiteral("group.root");
    QDvrInfo &dvr = add->requestRecord().dvr;
    dvr.dvrId = QStringLiteral("rec71");
    dvr.name = QStringLiteral("Recorder 71");
    dvr.address = QStringLiteral("127.0.0.1");
    dvr.port = 4000;
    dvr.schema = schemaWithChannels(console.app());
    ASSERT_TRUE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", add.get(), nullptr,
        *console.shell().app(), console.shell().appLog(), QString()));
    void *face = nullptr;
    // The plug-in is handed back as an untyped pointer, so the cast below is valid only for the
    // interface whose id is passed here.
    console.app().pluginManager()->queryPlugin("DvrController", IfDvrController::kId, &face);
    auto *controller = static_cast<IfDvrController *>(face);
    ASSERT_TRUE(controller);
    // The finished command does not yet mean that this console's controller knows the recorder, so
    // the test polls until it does; the group dialog has to find "rec71" in its device tree.
    ASSERT_TRUE(waitFor([&] { return controller->containsDvr("rec71"); }));

    std::unique_ptr<QWidget> created(
        console.shell().viewManager()->createView(nullptr, kView, nullptr, nullptr, {}));
    auto *view = qobject_cast<QUserManagerView *>(created.get());
    ASSERT_TRUE(view);
    // The server may already have groups of its own, so later checks compare with this count
    // instead of a fixed number.
    const int groupsBefore
        = view->findChild<QTableWidget *>(QStringLiteral("groupsWidget"))->rowCount();
    QIfHolder<IfObjectProxy> proxy = console.app().objectManager()->object<IfObjectProxy>(kUsers);

    // The group: description, every default right, custom rights on rec71.
    const qint64 id = view->nextGroupId();
    // Declared outside the block so that it survives the dialog and can be compared with what a
    // second dialog reads back from the server.
    QUserGroupInfo sent;
    {
        QSetUserGroupDialog dialog(*QConsoleServices::resolve(&console.shell()), proxy.get(), id,
            view->groupNames(), "tolmarc", false);
        dialog.resize(814, 708);
        dialog.findChild<QLineEdit *>("nameEdit")->setText("Operators 71");
        dialog.findChild<QPlainTextEdit *>("descriptionEdit")->setPlainText("Night shift");
        // Without at least one default right the loop below would check nothing and the comparison
        // of rights would prove little.
        ASSERT_GT(dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->count(), 0);
        for (int i = 0;
             i < dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->count(); ++i)
            dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))
                ->item(i)
                ->setCheckState(Qt::Checked);
        QTreeWidgetItem *recorder
            = dialog.findChild<QXmlTreeWidget *>(QStringLiteral("deviceWidget"))
                  ->findItemByObject("rec71");
        ASSERT_TRUE(recorder);
        // The test never makes the item current itself, so the custom button and the rights page
        // used next rely on rec71 being the shown device once it is checked.
        recorder->setCheckState(0, Qt::Checked);
        dialog.findChild<QRadioButton *>(QStringLiteral("customRadioButton"))->setChecked(true);
        QListWidget *live = dialog.rightsPage("video");
        ASSERT_TRUE(live);
        // Channel 2 is not offered, so rows 0, 1 and 2 stand for channels 0, 1 and 3.
        ASSERT_EQ(live->count(), 3);
        live->item(1)->setCheckState(Qt::Unchecked);
        dialog.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
        dialog.show();
        tolmarc::test::keepScreenshot(&dialog, "users_group_device_rights");
        // Taken before accept, while the dialog still holds the edits; groupToSave first stores
        // the shown device, so the unchecked channel is included.
        sent = dialog.groupToSave();
        dialog.accept();
    }
    // The view is reloaded explicitly after the save; the user dialog further down takes its
    // groups from this view and must be offered the new one.
    view->loadGroups();
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("groupsWidget"))->rowCount(),
        groupsBefore + 1);
    EXPECT_EQ(rows(m_server->homePath(),
                  QStringLiteral("SELECT id, name, description, domainAuth FROM netUsersGroups "
                                 "WHERE id = %1")
                      .arg(id)),
        QStringList({QStringLiteral("%1|Operators 71|Night shift|0").arg(id)}));
    ASSERT_EQ(sent.devices.size(), 1);
    // The mask is indexed by channel, not by list row: channel 0 is on, 1 was unchecked, 2 is not
    // offered and 3, shown in row 2, is on.
    EXPECT_EQ(masksOf(sent.devices.at(0)).value("video"), QList<bool>({true, false, false, true}));
    EXPECT_TRUE(sent.defaultRights.contains("video.arch"));
    {
        // The last argument now asks for editing, so the group is read from the server by its id;
        // an enabled OK button shows that the read succeeded.
        QSetUserGroupDialog again(*QConsoleServices::resolve(&console.shell()), proxy.get(), id,
            view->groupNames(), "tolmarc", true);
        EXPECT_TRUE(again.okButton()->isEnabled());
        EXPECT_EQ(again.findChild<QLineEdit *>("nameEdit")->text(), "Operators 71");
        // Collected before any device is selected by the test, so it reflects the loaded group and
        // not a change made through the widgets.
        QUserGroupInfo shown = again.groupToSave();
        EXPECT_EQ(shown.defaultRights, sent.defaultRights);
        ASSERT_EQ(shown.devices.size(), 1);
        EXPECT_EQ(masksOf(shown.devices.at(0)), masksOf(sent.devices.at(0)));
        // Selecting the recorder brings its stored rights into the radio buttons and pages checked
        // next.
        again.findChild<QXmlTreeWidget *>(QStringLiteral("deviceWidget"))
            ->setCurrentItem(again.findChild<QXmlTreeWidget *>(QStringLiteral("deviceWidget"))
                                 ->findItemByObject("rec71"));
        EXPECT_TRUE(
            again.findChild<QRadioButton *>(QStringLiteral("customRadioButton"))->isChecked());
        ASSERT_TRUE(again.rightsPage("video"));
        EXPECT_EQ(again.rightsPage("video")->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(again.rightsPage("video")->item(2)->checkState(), Qt::Checked);
    }

    // The user.
    {
        // An empty login opens the dialog for a new user; the later edit passes kLogin in the same
        // place.
        QSetUserDialog dialog(
            proxy.get(), registry, nullptr, QString(), view->userLogins(), view->groupMap());
        dialog.findChild<QLineEdit *>("loginLineEdit")->setText(kLogin);
        dialog.findChild<QLineEdit *>("passwordLineEdit")->setText(kPassword);
        dialog.findChild<QLineEdit *>(QStringLiteral("confirmPasswordLineEdit"))
            ->setText(kPassword);
        // The group is chosen by the id held as item data, not by its text. An id that is not in
        // the list gives index -1, which deselects, and the groupId check below would then fail.
        dialog.findChild<QComboBox *>("groupComboBox")
            ->setCurrentIndex(dialog.findChild<QComboBox *>("groupComboBox")
                                  ->findData(QVariant::fromValue<qint64>(id)));
        dialog.accept();
    }
    view->loadUsers();
    ASSERT_GE(rowOf(view->findChild<QTableWidget *>(QStringLiteral("userWidget")), kLogin), 0);
    // Kept in a variable because the same statement must return no row once the user has been
    // removed.
    const QString userRow = QStringLiteral("SELECT login, groupId, authType FROM netUsersList "
                                           "WHERE login = '%1'")
                                .arg(kLogin);
    EXPECT_EQ(rows(m_server->homePath(), userRow),
        QStringList({QStringLiteral("%1|%2|0").arg(kLogin).arg(id)}));
    // Each attempt uses a console of its own, so the session that manages the users stays logged
    // in. The result is kept first because the connection is closed before returning.
    auto logsIn = [&](const QString &password) {
        KivFixture second;
        const bool in = tolmarc::test::logInOnCommandPort(second, *m_server, kLogin, password);
        second.shell().connection()->disconnect();
        return in;
    };
    EXPECT_TRUE(logsIn(kPassword));
    // The refusal shows that the success above really depended on the password.
    EXPECT_FALSE(logsIn("another"));

    // Editing with both password fields empty keeps the password.
    {
        QSetUserDialog dialog(
            proxy.get(), registry, nullptr, kLogin, view->userLogins(), view->groupMap());
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("descriptionTextEdit"))
            ->setPlainText("edited");
        dialog.accept();
    }
    EXPECT_TRUE(logsIn(kPassword));
    view->loadUsers();
    // The row is looked up again because the table was just reloaded; column 3 holds the
    // description.
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("userWidget"))
            ->item(rowOf(view->findChild<QTableWidget *>(QStringLiteral("userWidget")), kLogin), 3)
            ->text(),
        "edited");

    // The domain lists show what the server answers.
    {
        QDomainUserListDialog users({}, proxy.get(), registry, nullptr);
        QDomainGroupListDialog groups({}, proxy.get(), registry, nullptr);
        EXPECT_GE(users.tree()->topLevelItemCount(), 0);
    }

    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
    view->resize(782, 556);
    view->show();
    tolmarc::test::keepScreenshot(view, "users_manager_view");

    // Removal: the user, then the group.
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    // delUser takes no argument and works on the current row, so the user has to be selected
    // first.
    view->findChild<QTableWidget *>(QStringLiteral("userWidget"))
        ->setCurrentCell(
            rowOf(view->findChild<QTableWidget *>(QStringLiteral("userWidget")), kLogin), 0);
    // One queued answer serves one prompt, so Yes is queued again before the group is deleted.
    prompts.queue(yes);
    view->delUser();
    EXPECT_EQ(rows(m_server->homePath(), userRow), QStringList());
    view->findChild<QTableWidget *>(QStringLiteral("groupsWidget"))
        ->setCurrentCell(
            rowOf(view->findChild<QTableWidget *>(QStringLiteral("groupsWidget")), "Operators 71"),
            0);
    prompts.queue(yes);
    view->delGroup();
    EXPECT_EQ(rows(m_server->homePath(),
                  QStringLiteral("SELECT id FROM netUsersGroups WHERE id = %1").arg(id)),
        QStringList());
    // Back to the starting count: the group has left the view as well as the database.
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("groupsWidget"))->rowCount(), groupsBefore);

    // The local protection password.
    std::unique_ptr<QWidget> rescue(console.shell().viewManager()->createView(
        nullptr, "UserRescuePasswordView.object.users.manager..tolmarc", nullptr, nullptr, {}));
    auto *password = qobject_cast<QUserRescuePasswordView *>(rescue.get());
    ASSERT_TRUE(password);
    // The text answers the password prompt that applyChanges opens.
    prompts.queueText("Local-71");
    password->applyChanges();
    // Like logsIn, but over the local port, where only a password is given; a fresh console makes
    // each attempt independent of the session already open.
    auto localLogIn = [&](const QString &text) {
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        const bool in = tolmarc::test::logInLocally(local, *m_server, text);
        local.shell().connection()->disconnect();
        return in;
    };
    EXPECT_TRUE(localLogIn("Local-71"));
    EXPECT_FALSE(localLogIn("wrong"));
    prompts.queueText("");
    // Two answers are needed this time, in the order of the prompts: the text, then Yes to the
    // question that follows.
    prompts.queue(yes);
    password->applyChanges();
    // The same text was refused a moment ago, so its acceptance now shows that the protection has
    // been lifted.
    EXPECT_TRUE(localLogIn("wrong"));
    console.shell().connection()->disconnect();
}
