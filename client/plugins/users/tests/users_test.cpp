// The users plug-in's views and dialogs against a user manager object served
// from tables in the test.

#include "client/plugins/users/domainlistdialogs.h"
#include "client/plugins/users/kivpluginusers.h"
#include "client/plugins/users/setuserdialog.h"
#include "client/plugins/users/setusergroupdialog.h"
#include "client/plugins/users/usermanagerview.h"
#include "client/plugins/users/userrescuepasswordview.h"
#include "client/plugins/users/userscommon.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QBitArray>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>

#include <QSet>

#include <gtest/gtest.h>

#include <type_traits>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecorderStore;
using tolmarc::test::ServedObject;

namespace {

// Runs the user manager view and the account, group, directory and rescue password dialogs against
// an in-memory user manager object, and checks the commands they send, the text they show and the
// prompts they raise. A case first fills the fixture's tables, because the views and dialogs load
// from them while they are constructed, and then sets widgets found by object name or calls the
// slots directly. Commands arrive in handle(), which logs the type name, refuses what failing
// lists and otherwise answers from the tables or records what was sent. PromptRecorder collects
// the prompts and plays back queued answers in order, so it is created before the call that
// prompts.
const QString kPath = QStringLiteral("object.users.manager..tolmarc");
const QString kView = QStringLiteral("UserManagerView.object.users.manager..tolmarc");

// The user manager object: groups and users in tables, every command
// recorded; a type listed in failing is refused.
class UsersTest : public ::testing::Test
{
protected:
    // The message types and the directory cache are registered with the app's io manager before
    // the object is served, so a dialog opened later finds both through registry(). The served
    // object is created in the constructor body, when the tables declared after it already exist,
    // so handle() can use them from the first command on.
    UsersTest()
    {
        registerUserMessages(fixture.app().ioManager());
        domainCache.registerFor(registry());
        served = std::make_unique<ServedObject>(
            &fixture.app(), kPath, [this](IfMsgBase *message) { handle(message); });
    }

    void handle(IfMsgBase *message)
    {
        // The cast is unchecked and holds only as long as nothing but commands is sent to this
        // object.
        auto *command = static_cast<IfCmd *>(message);
        const QString type = message->typeName();
        // Logging comes before the refusal below, so received and count() include refused commands
        // too.
        received << type;
        if (failing.contains(type)) {
            // Status 3 is used in this handler for every refusal: a type in failing, an unknown
            // group id and an unsupported command. Answered commands reach the finish(1) at the
            // end, so a refusing branch has to return.
            command->finish(3);
            return;
        }
        const QIfId id = message->interfaceId();
        if (id == IfUserGetGroupList::kId) {
            // QMap iterates in ascending id order, so the list is answered by id and not in the
            // order of the addGroup() calls. An empty table gives an empty list and still finishes
            // with 1.
            for (const QUserGroupInfo &group : qAsConst(groups)) {
                // The group is left out of the list only; asking for it by id below still returns
                // it. That is how a case makes an id taken without the client being able to see it
                // in the list.
                if (unlisted.contains(group.id))
                    continue;
                QUserGroupListItem item;
                item.id = group.id;
                item.name = group.name;
                item.description = group.description;
                item.domainAuth = group.domainAuth;
                qCmdResponse<QUserGetGroupList>(command)->groups.append(item);
            }
        } else if (id == IfUserGetUserList::kId) {
            for (const QUserInfo &user : qAsConst(users)) {
                QUserListItem item;
                item.login = user.login;
                item.description = user.description;
                item.authType = user.authType;
                item.groupId = user.groupId;
                qCmdResponse<QUserGetUserList>(command)->users.append(item);
            }
        } else if (id == IfUserGetGroup::kId) {
            const qint64 wanted = qCmdRequest<QUserGetGroup>(command)->id;
            // An unknown id is refused rather than answered with a blank group, so a client can
            // tell a free id from a taken one.
            if (!groups.contains(wanted)) {
                command->finish(3);
                return;
            }
            qCmdResponse<QUserGetGroup>(command)->group = groups.value(wanted);
        } else if (id == IfUserSetGroup::kId) {
            const QUserGroupInfo group = qCmdRequest<QUserSetGroup>(command)->group;
            // Kept twice: saved records what was sent, in order, while the table makes the stored
            // group visible to later list and lookup commands. An existing id is overwritten,
            // which is what the id collision case looks for.
            saved.append(group);
            groups.insert(group.id, group);
        } else if (id == IfUserGetUser::kId) {
            const QString login = qCmdRequest<QUserGetUser>(command)->login;
            // The login must match exactly. An unknown login is not refused: the response keeps
            // its default-constructed user and the command finishes with 1.
            for (const QUserInfo &user : qAsConst(users))
                if (user.login == login)
                    qCmdResponse<QUserGetUser>(command)->user = user;
        } else if (id == IfUserSetUser::kId) {
            // Only recorded. The users table stays as it was, so a saved account does not appear
            // in a later list.
            savedUsers.append(qCmdRequest<QUserSetUser>(command)->user);
        } else if (id == IfUserGetDefaultRights::kId) {
            // The two lists belong together by position. They are sent as they are, even with
            // different lengths, which one case uses to offer an id without a text.
            qCmdResponse<QUserGetDefaultRights>(command)->defaultRights = rightIds;
            qCmdResponse<QUserGetDefaultRights>(command)->descriptions = rightTexts;
        } else if (id == IfUserGetDomainUserList::kId) {
            // One entry per request, so the length of forceReloads tells how often the directory
            // was asked, and the values tell whether the cache was bypassed.
            forceReloads << qCmdRequest<QUserGetDomainUserList>(command)->forceReload;
            qCmdResponse<QUserGetDomainUserList>(command)->userList = domainUsers;
            qCmdResponse<QUserGetDomainUserList>(command)->resultMessage = resultMessage;
        } else if (id == IfUserGetDomainGroupList::kId) {
            qCmdResponse<QUserGetDomainGroupList>(command)->groupList = domainGroups;
            qCmdResponse<QUserGetDomainGroupList>(command)->resultMessage = resultMessage;
        } else if (id == IfUserSetRescuePassword::kId) {
            rescuePasswords << qCmdRequest<QUserSetRescuePassword>(command)->password;
        } else if (id == IfUserDelUser::kId || id == IfUserDelGroup::kId) {
        } else {
            // Commands without a branch are refused. The two delete commands just above succeed
            // without changing the tables, so a reload after a delete still lists the removed
            // entry; cases check the delete through received.
            command->finish(3);
            return;
        }
        command->finish(1);
    }

    // Adding an id that is already present replaces that group. Rights, devices and domainAuth
    // keep their defaults, and cases that need them set them afterwards through groups[id].
    void addGroup(qint64 id, const QString &name, const QString &description = {})
    {
        QUserGroupInfo group;
        group.id = id;
        group.name = name;
        group.description = description;
        groups.insert(id, group);
    }
    // Nothing checks that the group exists or that the login is new, so a case can create an
    // account with a dangling group, such as 42 for bob.
    void addUser(
        const QString &login, qint64 groupId, qint32 authType = 0, const QString &description = {})
    {
        QUserInfo user;
        user.login = login;
        user.groupId = groupId;
        user.authType = authType;
        user.description = description;
        // Every account starts with the same known hash, so the account dialog case can tell a
        // password that was kept from one that was replaced.
        user.passwordMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        users.append(user);
    }
    IfIoManager *registry() { return fixture.app().ioManager(); }
    IfObjectProxy *proxy() { return served->proxy(); }
    int count(const QString &type) const { return received.count(type); }

    // Declared first, so it is built before the cache and the served object that use its app, and
    // destroyed after them.
    KivFixture fixture;
    // Each case's own directory cache: without one registered the dialogs
    // share a process-wide cache, and the accounts and groups one case left
    // there were offered to the next.
    QUserDomainCache domainCache;
    std::unique_ptr<ServedObject> served;
    QStringList received;
    QStringList failing;
    QMap<qint64, QUserGroupInfo> groups;
    // Groups the server has but does not list yet (stored meanwhile).
    QSet<qint64> unlisted;
    QList<QUserInfo> users;
    QList<QUserGroupInfo> saved;
    QList<QUserInfo> savedUsers;
    QStringList rightIds;
    QStringList rightTexts;
    QList<QDomainUserInfo> domainUsers;
    QList<QDomainGroupInfo> domainGroups;
    QString resultMessage;
    QList<bool> forceReloads;
    QStringList rescuePasswords;
};

// Reads column 0 of the rows that are not hidden, so each of those rows needs an item there. The
// names are sorted to make the result independent of how the table orders its rows.
QStringList visibleNames(QTableWidget *table)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!table->isRowHidden(row))
            names << table->item(row, 0)->text();
    names.sort();
    return names;
}

} // namespace

TEST_F(UsersTest, ManagerViewListsGroupsAndUsersAndFiltersByCaseSensitivePrefix)
{
    addGroup(1, "Administrators", "built in");
    addGroup(2, "Operators");
    addGroup(7, "Guards", "night shift");
    // Out of name order: the hidden rows must follow their rows when sorted.
    addUser("bob", 42, 5);
    // The description holds a line break and a run of spaces, to show that the table cell
    // collapses whitespace while the tooltip keeps the text unchanged.
    addUser("anna", 2, 2, "first line\nsecond   line");
    addUser("admin", 1);
    QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    QTableWidget *usersTable = view.findChild<QTableWidget *>(QStringLiteral("userWidget"));
    QTableWidget *groupsTable = view.findChild<QTableWidget *>(QStringLiteral("groupsWidget"));
    EXPECT_EQ(view.findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
    ASSERT_EQ(usersTable->rowCount(), 3);
    ASSERT_EQ(groupsTable->rowCount(), 3);
    EXPECT_TRUE(groupsTable->isColumnHidden(1));
    // The next id is the highest listed id plus one: groups 1, 2 and 7 give 8, and the gap at 3 is
    // not used.
    EXPECT_EQ(view.nextGroupId(), 8);

    // Keyed by login, so the checks below do not depend on the row order.
    QMap<QString, QStringList> rows;
    for (int row = 0; row < usersTable->rowCount(); ++row)
        rows.insert(usersTable->item(row, 0)->text(),
            {usersTable->item(row, 1)->text(), usersTable->item(row, 2)->text(),
                usersTable->item(row, 3)->text(), usersTable->item(row, 3)->toolTip()});
    EXPECT_EQ(rows.value("admin"), QStringList({"Administrators", "Password", "", ""}));
    EXPECT_EQ(rows.value("anna"),
        QStringList({"Operators", "Any", "first line second line", "first line\nsecond   line"}));
    // Group 42 is not in the table, so its cell is empty, and authentication type 5 is shown as a
    // question mark.
    EXPECT_EQ(rows.value("bob"), QStringList({"", "?", "", ""}));

    // The filter matches the start of the name or of the description and respects case. "night"
    // finds Guards through "night shift", "shift" finds nothing because it is not at the start,
    // and "adm" misses Administrators. An empty filter shows all groups again.
    struct Case
    {
        const char *filter;
        QStringList groups;
    } cases[] = {
        {"adm", {}},
        {"Adm", {"Administrators"}},
        {"night", {"Guards"}},
        {"shift", {}},
        {"", {"Administrators", "Guards", "Operators"}},
    };
    for (const Case &c : cases) {
        view.findChild<QLineEdit *>(QStringLiteral("groupFilterLineEdit"))->setText(c.filter);
        // Editing the filter disables the table until the filter has been applied. Calling
        // filterGroups() directly spares the case from waiting for that to happen.
        EXPECT_FALSE(groupsTable->isEnabled());
        view.filterGroups();
        EXPECT_TRUE(groupsTable->isEnabled());
        EXPECT_EQ(visibleNames(groupsTable), c.groups) << c.filter;
    }
    view.findChild<QLineEdit *>(QStringLiteral("userFilterLineEdit"))->setText("first");
    view.filterUsers();
    EXPECT_EQ(visibleNames(usersTable), QStringList({"anna"}));
    // A reload keeps the filter.
    view.loadUsers();
    EXPECT_EQ(visibleNames(usersTable), QStringList({"anna"}));

    // Column 1 was hidden while no group used directory authentication. One such group is enough
    // to show it, but only once the list is loaded again.
    groups[7].domainAuth = true;
    view.loadGroups();
    EXPECT_FALSE(groupsTable->isColumnHidden(1));
}

TEST_F(UsersTest, ManagerViewWithoutGroupsOpensOnGroupsAndRefusesAddingAUser)
{
    // With no groups the view opens on tab index 1, the groups, instead of index 0, and numbering
    // starts at 1.
    QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    EXPECT_EQ(view.findChild<QTabWidget *>("tabWidget")->currentIndex(), 1);
    EXPECT_EQ(view.nextGroupId(), 1);
    PromptRecorder prompts;
    view.addUser();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "Add user");
    EXPECT_EQ(prompts.requests().at(0).text, "You have to add a user group first !");
    EXPECT_EQ(count("UserGetUser"), 0);
}

TEST_F(UsersTest, ManagerViewRemovesOnlyOnYes)
{
    addGroup(1, "Operators");
    addUser("anna", 1);
    QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    // Removal acts on the current row, so both tables need one before delUser() and delGroup() are
    // called.
    view.findChild<QTableWidget *>(QStringLiteral("userWidget"))->setCurrentCell(0, 0);
    view.findChild<QTableWidget *>(QStringLiteral("groupsWidget"))->setCurrentCell(0, 0);
    PromptRecorder prompts;
    QPromptAnswer no;
    no.button = QMessageBox::No;
    prompts.queue(no);
    view.delUser();
    EXPECT_EQ(count("UserDelUser"), 0);
    EXPECT_EQ(prompts.requests().at(0).text, "Are sure you want to remove user: anna?");
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    prompts.queue(yes);
    // Drops the commands sent while the view was constructed, so that the comparison below covers
    // exactly what delGroup() sends: the delete first, then the reloads, since removing a group
    // affects the accounts as well.
    received.clear();
    view.delGroup();
    EXPECT_EQ(received, QStringList({"UserDelGroup", "UserGetGroupList", "UserGetUserList "}));
    EXPECT_EQ(prompts.requests().at(1).text,
        "This will remove group `Operators` and ALL USERS which belong to this group. Are you "
        "sure ?");
}

TEST_F(UsersTest, UserDialogChecksInputAndSendsTheAccount)
{
    addUser("anna", 1);
    const QString forbidden = QSetUserDialog::forbiddenCharacters();
    ASSERT_EQ(forbidden.size(), 16);
    const QString charsMessage
        = QStringLiteral("User name cannot contain following characters: %1!").arg(forbidden);
    const QString digest = QUsersCommon::passwordDigest("secret");
    // method is both the index set in typeComboBox and the authType expected in the saved account:
    // 0 uses a password, 1 a directory account and 2 both. Method 1 therefore ignores the password
    // fields: "secret" with an empty confirmation is accepted and sent with an empty hash. Method
    // 2 needs the sid as well as the password. Editing anna with both password fields empty sends
    // her stored hash back, while "secret" replaces it with the new digest.
    struct Case
    {
        QString editLogin; // empty: a new account
        QString login;
        int method;
        QString password;
        QString confirm;
        bool group;
        QString sid;
        QString warning; // empty: sent
        QString sentHash;
    } cases[] = {
        {"", "", 0, "x", "x", true, "", "User name cannot be empty!", ""},
        {"", "a%b", 0, "x", "x", true, "", charsMessage, ""},
        {"", "a,b", 0, "x", "x", true, "", charsMessage, ""},
        {"", "a\\b", 0, "x", "x", true, "", charsMessage, ""},
        {"", "new", 0, "", "", true, "", "Password cannot be empty!", ""},
        {"", "new", 0, "a", "b", true, "", "Passwords must match!", ""},
        {"", "new", 0, "x", "x", false, "", "Please select user group!", ""},
        {"", "new", 1, "", "", true, "",
            "Invalid ActiveDirectory user. Please select correct ActiveDirectory user!", ""},
        {"", "anna", 0, "x", "x", true, "", "User already exists!", ""},
        {"", "new", 0, "secret", "secret", true, "", "", digest},
        {"", "new", 1, "secret", "", true, "S-1", "", ""},
        {"", "new", 2, "secret", "secret", true, "S-1", "", digest},
        {"anna", "anna", 0, "", "", true, "", "", "0123456789abcdef0123456789abcdef"},
        {"anna", "anna", 0, "secret", "secret", true, "", "", digest},
        {"anna", "anna", 2, "", "", true, "",
            "Invalid ActiveDirectory user. Please select correct ActiveDirectory user!", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login.toStdString() + " method " + std::to_string(c.method));
        // savedUsers belongs to the fixture and outlives a row of the table, so without this the
        // size check would count accounts sent by earlier rows.
        savedUsers.clear();
        QMap<qint64, QString> groupMap;
        if (c.group)
            groupMap.insert(1, "Operators");
        // "anna" is passed as an existing login for every row. It blocks a new account of that
        // name, but not the rows that edit anna herself. An empty groupMap leaves nothing to
        // select and leads to the user group warning.
        QSetUserDialog dialog(proxy(), registry(), nullptr, c.editLogin, {"anna"}, groupMap);
        // When an account is edited, the login has to come from the record the dialog loaded, so
        // the case leaves the field alone.
        if (c.editLogin.isEmpty())
            dialog.findChild<QLineEdit *>("loginLineEdit")->setText(c.login);
        dialog.findChild<QComboBox *>("typeComboBox")->setCurrentIndex(c.method);
        dialog.findChild<QLineEdit *>("passwordLineEdit")->setText(c.password);
        dialog.findChild<QLineEdit *>(QStringLiteral("confirmPasswordLineEdit"))
            ->setText(c.confirm);
        dialog.findChild<QLineEdit *>("sidLineEdit")->setText(c.sid);
        // The domain is filled together with the sid, as choosing a directory account would do, so
        // a row without a sid has neither.
        dialog.findChild<QLineEdit *>("domainLineEdit")->setText(c.sid.isEmpty() ? "" : "CORP");
        PromptRecorder prompts;
        dialog.accept();
        if (!c.warning.isEmpty()) {
            ASSERT_EQ(prompts.requests().size(), 1);
            EXPECT_EQ(prompts.requests().at(0).title, "Warning!");
            EXPECT_EQ(prompts.requests().at(0).text, c.warning);
            EXPECT_TRUE(savedUsers.isEmpty());
            continue;
        }
        EXPECT_TRUE(prompts.requests().isEmpty());
        ASSERT_EQ(savedUsers.size(), 1);
        const QUserInfo &user = savedUsers.at(0);
        EXPECT_EQ(user.login, c.login);
        EXPECT_EQ(user.passwordMd5, c.sentHash);
        EXPECT_EQ(user.groupId, 1);
        EXPECT_EQ(user.authType, c.method);
        EXPECT_EQ(user.sid, c.method == 0 ? "" : c.sid);
        EXPECT_EQ(user.domain, c.method == 0 ? "" : "CORP");
    }
}

// Compares the digest with an independent implementation. Only text outside ASCII shows which
// encoding is hashed: the result must be the lowercase hex MD5 of the UTF-8 bytes.
TEST_F(UsersTest, PasswordDigestMatchesPythonForNonAsciiText)
{
    const QString password = QString::fromUtf8("Pässwörd-密码");
    QProcess python;
    // The password is passed as an argument of its own and no shell is involved, so it needs no
    // quoting.
    python.start("/usr/bin/python3",
        {"-c", "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode('utf-8')).hexdigest())",
            password});
    // False as well when the interpreter cannot be started, so a machine without python3 at this
    // path fails here and not in the comparison.
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(QUsersCommon::passwordDigest(password),
        QString::fromLatin1(python.readAllStandardOutput()).trimmed());
}

// A form whose record could not be loaded holds none of the stored values, and accepting it would
// send those blanks over the stored account or group. Keeping OK disabled prevents that.
TEST_F(UsersTest, FailedLoadsLeaveOkDisabled)
{
    addUser("anna", 1);
    addGroup(3, "Operators");
    failing << "UserGetUser"
            << "UserGetGroup";
    // Nothing is asserted on the recorder; it is there so that a prompt raised by the failing
    // loads cannot block the run.
    PromptRecorder prompts;
    QSetUserDialog user(proxy(), registry(), nullptr, "anna", {"anna"}, {{1, "Operators"}});
    EXPECT_FALSE(user.okButton()->isEnabled());
    QSetUserGroupDialog group(fixture.services(), proxy(), 3, {}, "tolmarc", true);
    EXPECT_FALSE(group.okButton()->isEnabled());
    // The same account opened with the same arguments now enables OK, which shows that the refused
    // load was what kept it disabled.
    failing.clear();
    QSetUserDialog loaded(proxy(), registry(), nullptr, "anna", {"anna"}, {{1, "Operators"}});
    EXPECT_TRUE(loaded.okButton()->isEnabled());
}

// With the server's list refused there are no rows to tick. Collecting the rights from the ticked
// rows alone would then save an empty list and revoke everything, so the rights loaded with the
// group must be sent back unchanged.
TEST_F(UsersTest, GroupDialogKeepsTheGroupsOwnRightsWhenTheServerListFails)
{
    addGroup(3, "Operators");
    groups[3].defaultRights = QStringList({"video", "ptz"});
    failing << "UserGetDefaultRights";
    PromptRecorder prompts;
    QSetUserGroupDialog dialog(fixture.services(), proxy(), 3, {}, "tolmarc", true);
    EXPECT_EQ(dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->count(), 0);
    dialog.accept();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).defaultRights, QStringList({"video", "ptz"}));
}

TEST_F(UsersTest, GroupDialogShowsDefaultRightsWithArchiveCompanions)
{
    // Three ids but only two texts: "ptz" has no text and is left out of the list. "video" and
    // "audio" each get an ".arch" companion placed directly after them, although the server sent
    // none.
    rightIds = QStringList({"video", "audio", "ptz"});
    rightTexts = QStringList({"Video", "Sound"});
    QSetUserGroupDialog dialog(fixture.services(), proxy(), 1, {}, "tolmarc", false);
    QStringList ids;
    for (int i = 0; i < dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->count();
         ++i)
        ids << dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))
                   ->item(i)
                   ->data(Qt::UserRole)
                   .toString();
    EXPECT_EQ(ids, QStringList({"video", "video.arch", "audio", "audio.arch"}));
}

TEST_F(UsersTest, GroupDialogListsEachRightOnceAndUntickingItRevokesIt)
{
    // The server's own list already holds the archive rights (sorted by id).
    rightIds = QStringList({"audio", "audio.arch", "ptz", "video", "video.arch"});
    rightTexts = QStringList({"Sound", "Archive sound", "PTZ", "Video", "Archive video"});
    addGroup(3, "Operators");
    groups[3].defaultRights = QStringList({"video", "video.arch"});
    QSetUserGroupDialog dialog(fixture.services(), proxy(), 3, {}, "tolmarc", true);
    QStringList ids;
    QListWidgetItem *archive = nullptr;
    for (int i = 0; i < dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->count();
         ++i) {
        QListWidgetItem *item
            = dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->item(i);
        ids << item->data(Qt::UserRole).toString();
        if (ids.last() == QLatin1String("video.arch"))
            archive = item;
    }
    EXPECT_EQ(ids, rightIds);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->checkState(), Qt::Checked);
    // Changing the tab and showing the dialog only serve the screenshot; the check below goes
    // through the item itself.
    if (auto *tabs = dialog.findChild<QTabWidget *>())
        tabs->setCurrentIndex(tabs->count() - 1);
    dialog.show();
    tolmarc::test::keepScreenshot(&dialog, QStringLiteral("group_dialog_rights"));
    // The group started with "video" and "video.arch", so the saved list must shrink to "video". A
    // right that is listed but not ticked may not be carried over from the loaded group.
    archive->setCheckState(Qt::Unchecked);
    dialog.accept();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).defaultRights, QStringList({"video"}));
}

TEST_F(UsersTest, NewGroupTakesTheNextFreeIdWhenAnotherConsoleTookIt)
{
    addGroup(1, "Administrators");
    QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    // The id is computed before the other groups arrive, so by the time the dialog is accepted it
    // is out of date.
    const qint64 id = view.nextGroupId();
    ASSERT_EQ(id, 2);
    QSetUserGroupDialog dialog(
        fixture.services(), proxy(), id, view.groupNames(), "tolmarc", false);
    // Meanwhile another console stores groups 2 and 5.
    addGroup(2, "Theirs");
    addGroup(5, "Theirs too");
    dialog.findChild<QLineEdit *>("nameEdit")->setText("Mine");
    dialog.accept();
    ASSERT_EQ(saved.size(), 1);
    // Id 2 is taken by then, and the replacement is again the highest id plus one: 5 gives 6,
    // although 3 and 4 are free. Saving under 2 would have overwritten the other group.
    EXPECT_EQ(saved.at(0).id, 6);
    EXPECT_EQ(groups.value(2).name, "Theirs");
    EXPECT_EQ(groups.value(5).name, "Theirs too");
}

TEST_F(UsersTest, NewGroupWithoutAFreeIdIsNotSavedAndSaysSo)
{
    addGroup(1, "Administrators");
    QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    QSetUserGroupDialog dialog(
        fixture.services(), proxy(), view.nextGroupId(), view.groupNames(), "tolmarc", false);
    // Every id the dialog tries is taken, and the list never shows them.
    for (qint64 id = 2; id < 20; ++id) {
        addGroup(id, "Theirs");
        unlisted.insert(id);
    }
    dialog.findChild<QLineEdit *>("nameEdit")->setText("Mine");
    PromptRecorder prompts;
    dialog.accept();
    EXPECT_TRUE(saved.isEmpty());
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text, "Unable to find a free group id!");
    // The dialog is not closed as accepted, so the caller cannot take the group for saved.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(UsersTest, GroupDialogRefusesEmptyNameAndDomainGroupWithoutSid)
{
    QSetUserGroupDialog dialog(fixture.services(), proxy(), 1, {}, "tolmarc", false);
    PromptRecorder prompts;
    dialog.accept();
    // With a name filled in, the second attempt gets past the name check and reaches the one for
    // the sid.
    dialog.findChild<QLineEdit *>("nameEdit")->setText("Domain");
    // click() acts like a user and also emits clicked(), which setChecked() would not. Once
    // ticked, the name is taken from the directory and can no longer be typed.
    dialog.findChild<QCheckBox *>(QStringLiteral("activeDirectoryCheckBox"))->click();
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("nameEdit")->isEnabled());
    dialog.accept();
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(0).text, "Group name cannot be empty!");
    EXPECT_EQ(prompts.requests().at(1).text,
        "Invalid ActiveDirectory group. Please select correct ActiveDirectory group!");
    EXPECT_TRUE(saved.isEmpty());
}

namespace {

// Builds the XML description of a device through the app's own device manager, so it has the form
// that the client reads back from a recorder's schema.
QString recorderSchema(IfApp &app)
{
    QIfHolder<IfDeviceInfo> info;
    app.deviceManager()->createDevice("schema", info.slot());
    // Channel 2 is left out on purpose: with a gap, a row number and a channel number differ, and
    // a mix-up between them shows in the saved mask.
    QBitArray video(4);
    video.setBit(0);
    video.setBit(1);
    video.setBit(3);
    info->setMask("video", video, 3, 0);
    for (int n : {0, 1, 3})
        info->setChannelName("video", n, QStringLiteral("Cam %1").arg(n));
    // A right without channels. It appears on the "other" page and is saved as a mask with a
    // single value.
    info->setRight("ptz", "Camera control");
    return info->writeXml();
}

// The name is the id in upper case, so the two cannot be confused in a check. Type 1 marks the
// passive recorder in the case below, and type 0 the ordinary ones.
QDvrInfo recorder(const QString &id, qint32 type, const QString &schema)
{
    QDvrInfo info;
    info.dvrId = id;
    info.name = id.toUpper();
    info.type = type;
    info.schema = schema;
    return info;
}

} // namespace

TEST_F(UsersTest, GroupDeviceRightsRoundTrip)
{
    RecorderStore store(fixture.app());
    const QString schema = recorderSchema(fixture.app());
    store.set(
        "<item text=\"all\" object=\"group.root\">"
        "<item text=\"One\" object=\"dvr1\"/><item text=\"Two\" object=\"dvr2\"/>"
        "<item text=\"Passive\" object=\"dvr3\"/><item text=\"Kept\" object=\"dvr4\"/></item>",
        {recorder("dvr1", 0, schema), recorder("dvr2", 0, schema), recorder("dvr3", 1, schema),
            recorder("dvr4", 0, schema)});
    // The recorders have to be known before the dialog is constructed, since it fills its device
    // tree from them.
    ASSERT_TRUE(store.follow());
    rightIds = QStringList({"video"});
    rightTexts = QStringList({"Video"});
    addGroup(4, "Operators");
    QUserGroupDevice kept;
    kept.device = "dvr4";
    kept.defaultRights = true;
    // The dialog offers no field that this case uses for such data, so it must pass through a load
    // and save untouched.
    kept.data = {{"note", "keep me"}};
    QUserGroupDevice dropped;
    dropped.device = "dvr2";
    dropped.admin = true;
    QUserGroupDevice passive;
    passive.device = "dvr3";
    passive.types = {{"video", {true}}};
    groups[4].devices = {kept, dropped, passive};
    groups[4].defaultRights = QStringList({"video"});

    QSetUserGroupDialog dialog(fixture.services(), proxy(), 4, {}, "tolmarc", true);
    QXmlTreeWidget *tree = dialog.findChild<QXmlTreeWidget *>(QStringLiteral("deviceWidget"));
    EXPECT_EQ(
        dialog.findChild<QListWidget *>(QStringLiteral("rightsWidget"))->item(0)->checkState(),
        Qt::Checked);

    // The passive recorder offers "User" for its custom entry.
    tree->setCurrentItem(tree->findItemByObject("dvr3"));
    // isHidden() tests the widget's own flag. isVisible() would be false for every widget here, as
    // the dialog is never shown.
    EXPECT_TRUE(dialog.findChild<QRadioButton *>(QStringLiteral("customRadioButton"))->isHidden());
    EXPECT_TRUE(
        dialog.findChild<QRadioButton *>(QStringLiteral("defaultRadioButton"))->isChecked());
    EXPECT_EQ(
        dialog.findChild<QRadioButton *>(QStringLiteral("defaultRadioButton"))->text(), "User");

    // A new device starts custom from the default rights: every channel ticked.
    QTreeWidgetItem *one = tree->findItemByObject("dvr1");
    // Ticking a device also makes it the current one, so the radio buttons and rights pages now
    // refer to dvr1. It starts on the default rights, and switching to custom below turns those
    // into ticks per channel.
    one->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog.currentDevice(), "dvr1");
    EXPECT_TRUE(
        dialog.findChild<QRadioButton *>(QStringLiteral("defaultRadioButton"))->isChecked());
    dialog.findChild<QRadioButton *>(QStringLiteral("customRadioButton"))->setChecked(true);
    QListWidget *live = dialog.rightsPage("video");
    ASSERT_TRUE(live);
    // Three rows for a mask of four bits, because channel 2 does not exist. Row 2 is therefore
    // channel 3, labelled with its number counted from 1: "4. Cam 3".
    ASSERT_EQ(live->count(), 3);
    EXPECT_EQ(live->item(2)->text(), "4. Cam 3");
    EXPECT_EQ(live->item(1)->checkState(), Qt::Checked);
    live->item(1)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(dialog.rightsPage("other"));
    EXPECT_EQ(dialog.rightsPage("other")->count(), 1);
    // dvr2 is unchecked: dropped although its entry stays.
    tree->findItemByObject("dvr2")->setCheckState(0, Qt::Unchecked);

    // Collects the state of the form without sending it. The entries come out as dvr1, dvr3, dvr4,
    // although the group was loaded with dvr4, dvr2, dvr3.
    const QUserGroupInfo group = dialog.groupToSave();
    QStringList devices;
    for (const QUserGroupDevice &device : group.devices)
        devices << device.device;
    EXPECT_EQ(devices, QStringList({"dvr1", "dvr3", "dvr4"}));
    const QUserGroupDevice &custom = group.devices.at(0);
    EXPECT_FALSE(custom.admin);
    EXPECT_FALSE(custom.defaultRights);
    QMap<QString, QList<bool>> masks;
    for (const QUserGroupDeviceType &type : custom.types)
        masks.insert(type.type, type.mask);
    // The mask is indexed by channel and not by row: channel 1 was unticked, channel 2 does not
    // exist, and 0 and 3 remain set. "ptz" is false because the group's default rights held only
    // "video".
    EXPECT_EQ(masks.value("video"), QList<bool>({true, false, false, true}));
    EXPECT_EQ(masks.value("ptz"), QList<bool>({false}));
    // The passive recorder was loaded with a custom entry and no default rights. Since it only
    // offers "User", it is saved with defaultRights set.
    EXPECT_EQ(group.devices.at(1).defaultRights, true);
    EXPECT_EQ(group.devices.at(2).data.size(), 1);
    EXPECT_EQ(group.devices.at(2).data.at(0).value, "keep me");
}

TEST_F(UsersTest, DomainListsShareTheCacheReloadAndEmptyOnLostConnection)
{
    QDomainUserInfo user;
    user.login = "jdoe";
    user.fullName = "John Doe";
    user.sid = "S-1-5-21";
    user.domain = "CORP";
    QDomainUserInfo taken;
    taken.login = "anna";
    domainUsers = {user, taken};
    resultMessage = "Directory is slow";
    PromptRecorder prompts;
    {
        QDomainUserListDialog first({"anna"}, proxy(), registry(), nullptr);
        EXPECT_EQ(first.tree()->topLevelItemCount(), 2);
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_EQ(prompts.requests().at(0).title, "ActiveDirectory user list");
        EXPECT_EQ(prompts.requests().at(0).text, "Directory is slow");
        // Cleared so that the forced reload further down does not raise the same prompt again.
        resultMessage.clear();
        // "doe" finds John Doe and "oe" finds nothing, so a match has to begin at the start of a
        // word but ignores case. Between the edit and filterUsers() a single placeholder row takes
        // the place of the results.
        first.findChild<QLineEdit *>("filterLineEdit")->setText("doe");
        EXPECT_EQ(first.tree()->topLevelItem(0)->text(0), "Searching ...");
        first.filterUsers();
        ASSERT_EQ(first.tree()->topLevelItemCount(), 1);
        first.findChild<QLineEdit *>("filterLineEdit")->setText("oe");
        first.filterUsers();
        EXPECT_EQ(first.tree()->topLevelItemCount(), 0);
    }
    QDomainUserListDialog second({"anna"}, proxy(), registry(), nullptr);
    // Still one request after two dialogs: the second was filled from the cache that the first had
    // loaded.
    EXPECT_EQ(forceReloads, QList<bool>({false}));
    QTreeWidgetItem *present = nullptr;
    QTreeWidgetItem *free = nullptr;
    // Sorts the two rows by the login in column 1, so the case does not depend on their order.
    for (int i = 0; i < second.tree()->topLevelItemCount(); ++i)
        (second.tree()->topLevelItem(i)->text(1) == "anna" ? present : free)
            = second.tree()->topLevelItem(i);
    ASSERT_TRUE(present && free);
    // anna already has an account, so selecting her row must not accept the dialog, while the
    // other row does.
    second.userSelected(present);
    EXPECT_NE(second.result(), QDialog::Accepted);
    second.userSelected(free);
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(second.selected().sid, "S-1-5-21");
    second.findChild<QPushButton *>("reloadPushButton")->click();
    EXPECT_EQ(forceReloads, QList<bool>({false, true}));

    // Destroying a user manager view empties the user cache only.
    QDomainGroupInfo group;
    group.name = "Domain Admins";
    domainGroups = {group};
    {
        // Opened and closed only to load the groups into the shared cache.
        QDomainGroupListDialog groupsDialog({}, proxy(), registry(), nullptr);
    }
    {
        QUserManagerView view(fixture.services(), kView, nullptr, nullptr, {});
    }
    EXPECT_TRUE(QUserDomainCache::of(registry())->users().isEmpty());
    EXPECT_EQ(QUserDomainCache::of(registry())->groups().size(), 1);

    // A lost connection empties both.
    QUserDomainCache cache;
    cache.registerFor(registry());
    cache.watch(proxy());
    cache.users() = domainUsers;
    cache.groups() = domainGroups;
    // Comes last, because no command can be answered once the object is gone. The cache notices
    // the loss through the proxy given to watch().
    served->detach();
    EXPECT_TRUE(cache.users().isEmpty());
    EXPECT_TRUE(cache.groups().isEmpty());
}

TEST_F(UsersTest, RescuePasswordAsksBeforeRemovingTheProtection)
{
    QUserRescuePasswordView view(fixture.services(),
        "UserRescuePasswordView.object.users.manager..tolmarc", nullptr, nullptr, {});
    PromptRecorder prompts;
    QPromptAnswer cancelled;
    // A default-constructed answer counts as cancelling the text prompt, and nothing is sent.
    prompts.queue(cancelled);
    view.applyChanges();
    EXPECT_TRUE(rescuePasswords.isEmpty());

    QPromptAnswer no;
    no.button = QMessageBox::No;
    // Answers are used in the order they are queued, so the text comes before the button. With the
    // cancelled prompt that makes three requests, and the question about removing the password is
    // at index 2.
    prompts.queueText("");
    prompts.queue(no);
    view.applyChanges();
    EXPECT_TRUE(rescuePasswords.isEmpty());
    ASSERT_EQ(prompts.requests().size(), 3);
    EXPECT_EQ(prompts.requests().at(2).text,
        "Password will be reset. No password will be required to access application "
        "configuration on this machine.");
    EXPECT_TRUE(prompts.requests().at(2).buttons & QMessageBox::Yes);

    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    prompts.queueText("");
    prompts.queue(yes);
    view.applyChanges();
    // Two spaces are a password and not an empty entry: no question is asked, so no button is
    // queued, and the text is sent untrimmed.
    prompts.queueText("  ");
    view.applyChanges();
    EXPECT_EQ(rescuePasswords, QStringList({"", "  "}));
    // Only the first 17 characters are compared, the length of the expected sentence, so whatever
    // text follows it is left open.
    EXPECT_EQ(prompts.requests().last().text.left(17), "Password was set.");
    EXPECT_EQ(prompts.requests().at(1).echo, QLineEdit::PasswordEchoOnEdit);
}

namespace {

// Picks the first enabled entry of the picker that the next modal run opens.
template <class Dialog> void pickFromNextPicker()
{
    // A zero timer fires once an event loop runs, and here that is the loop of the modal picker.
    // The call must come right before the one that opens the picker, because that one returns only
    // after the picker closes.
    QTimer::singleShot(0, [] {
        auto *picker = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!picker)
            return;
        for (int i = 0; i < picker->tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = picker->tree()->topLevelItem(i);
            // Disabled rows, such as accounts that already exist, cannot be picked by a user
            // either.
            if (item->flags() & Qt::ItemIsEnabled) {
                QMetaObject::invokeMethod(picker, [picker, item] {
                    // if constexpr drops the other branch for each instantiation; with a plain if,
                    // both calls would have to compile for both dialog types.
                    if constexpr (std::is_same_v<Dialog, QDomainUserListDialog>)
                        picker->userSelected(item);
                    else
                        picker->groupSelected(item);
                });
                return;
            }
        }
        // Without an entry to pick, the picker still has to be closed, or the modal loop would
        // never return to the case.
        picker->reject();
    });
}

} // namespace

TEST_F(UsersTest, ChosenDirectoryAccountAndGroupFillTheForms)
{
    QDomainUserInfo user;
    user.login = "jdoe";
    user.fullName = "John Doe";
    // The trailing space shows that the text is trimmed when the full name and the description are
    // joined into the form's description.
    user.description = "Night shift ";
    user.sid = "S-1-5-21-7";
    user.domain = "CORP";
    domainUsers = {user};
    QDomainGroupInfo group;
    group.name = "Guards";
    group.sid = "S-1-5-21-9";
    group.domain = "CORP";
    group.description = "Site guards";
    domainGroups = {group};

    QSetUserDialog dialog(proxy(), registry(), nullptr, QString(), {}, {{1, "Operators"}});
    dialog.findChild<QComboBox *>("typeComboBox")->setCurrentIndex(1);
    // With method 1 the login comes from the directory, so it cannot be typed, and the password
    // field is hidden.
    EXPECT_FALSE(dialog.findChild<QLineEdit *>("loginLineEdit")->isEnabled());
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("passwordLineEdit")->isHidden());
    // Scheduled first, since chooseDomainUser() blocks until the picker has been answered.
    pickFromNextPicker<QDomainUserListDialog>();
    dialog.chooseDomainUser();
    EXPECT_EQ(dialog.findChild<QLineEdit *>("loginLineEdit")->text(), "jdoe");
    EXPECT_EQ(dialog.findChild<QLineEdit *>("sidLineEdit")->text(), "S-1-5-21-7");
    EXPECT_EQ(dialog.findChild<QLineEdit *>("domainLineEdit")->text(), "CORP");
    EXPECT_EQ(
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("descriptionTextEdit"))->toPlainText(),
        "John Doe\nNight shift");
    dialog.accept();
    ASSERT_EQ(savedUsers.size(), 1);
    // A pure directory account carries no password hash; it is identified by its sid and domain.
    EXPECT_EQ(savedUsers.at(0).passwordMd5, "");
    EXPECT_EQ(savedUsers.at(0).sid, "S-1-5-21-7");

    QSetUserGroupDialog groupDialog(fixture.services(), proxy(), 1, {}, "tolmarc", false);
    groupDialog.findChild<QCheckBox *>(QStringLiteral("activeDirectoryCheckBox"))->click();
    pickFromNextPicker<QDomainGroupListDialog>();
    groupDialog.chooseDomainGroup();
    EXPECT_EQ(groupDialog.findChild<QLineEdit *>("nameEdit")->text(), "Guards");
    // The name field is disabled, so the name, sid, domain and description saved here can only
    // come from the chosen directory group.
    groupDialog.accept();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.at(0).domainAuth);
    EXPECT_EQ(saved.at(0).domainGroupSid, "S-1-5-21-9");
    EXPECT_EQ(saved.at(0).domain, "CORP");
    EXPECT_EQ(saved.at(0).description, "Site guards");
}
