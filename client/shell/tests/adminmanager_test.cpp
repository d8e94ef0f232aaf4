// Administrator mode: the login rules with their signals, the stored digest
// and when it is written, and the login dialog.

#include "client/shell/adminlogindialog.h"
#include "client/shell/adminmanager.h"
#include "client/shell/settingslocal.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test its own temporary settings folder, so a password stored by one test cannot reach
// the next. The manager member is constructed before SetUp() runs, so its login data is loaded
// explicitly once the path points to the new folder.
class AdminManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QSettingsLocal::setLocalSettingsPath(m_folder.path());
        m_admin.loadLoginInfo();
    }

    // Reads through a new settings object, so the tests see what was stored and not what the
    // manager holds in memory.
    QByteArray storedPassword() const
    {
        return QSettingsLocal(QStringLiteral("loginInfo")).value("password").toByteArray();
    }

    QTemporaryDir m_folder;
    QAdminManager m_admin;
};

// Walks a table of combinations. Each row checks the result of logIn(), the resulting state and
// the number of signals, which must be one on success and none on refusal.
TEST_F(AdminManagerTest, LogInFollowsProtectionPermissionRightAndPassword)
{
    enum Password { Right, Wrong, Empty };
    struct Case
    {
        bool protection;
        bool allowed;
        Password password;
        // Defaults to true, so the first ten rows leave it out and only the last four turn it off.
        bool result;
        // The user holds the administrator right.
        bool right = true;
    };
    const Case cases[] = {
        {false, true, Right, true},
        {false, true, Wrong, true},
        {false, true, Empty, true},
        {true, true, Right, true},
        {true, true, Wrong, false},
        {true, true, Empty, false},
        {false, false, Right, false},
        {false, false, Empty, false},
        {true, false, Right, false},
        {true, false, Wrong, false},
        // Without the right only the password of the protection lets in.
        {false, true, Empty, false, false},
        {false, true, Right, false, false},
        {true, true, Right, true, false},
        {true, true, Wrong, false, false},
    };
    for (const Case &c : cases) {
        // A new manager for each row, since a login left over from the previous row would make
        // logIn() return true without checking anything.
        QAdminManager admin;
        // The password is set even in rows without protection; the row with a wrong password and
        // protection off thus shows that the password is not consulted there.
        admin.setPassword(QStringLiteral("Geheim"));
        admin.setEnabled(c.protection);
        admin.setLoginAllowed(c.allowed);
        const bool right = c.right;
        admin.setRightCheck([right] { return right; });
        QSignalSpy changes(&admin, &QAdminManager::loginChanged);
        // The wrong password differs from the right one only in the case of its first letter, so
        // the rows also show that the comparison is case-sensitive.
        const QString typed = c.password == Right ? QStringLiteral("Geheim")
            : c.password == Wrong                 ? QStringLiteral("geheim")
                                                  : QString();
        // Names the row in a failure message, as all rows share the same expectations.
        SCOPED_TRACE(::testing::Message()
            << "protection " << c.protection << " allowed " << c.allowed << " password "
            << int(c.password) << " right " << c.right);
        EXPECT_EQ(admin.logIn(typed), c.result);
        EXPECT_EQ(admin.isLoggedIn(), c.result);
        // Stops the test on a mismatch, because changes.at(0) below needs a recorded signal.
        ASSERT_EQ(changes.count(), c.result ? 1 : 0);
        if (c.result) {
            EXPECT_TRUE(changes.at(0).at(0).toBool());
            // Already in the mode: true again, nothing emitted.
            EXPECT_TRUE(admin.logIn(QStringLiteral("anything")));
            EXPECT_EQ(changes.count(), 1);
        }
    }
}

TEST_F(AdminManagerTest, AUserWithoutTheRightLeavesTheModeThatStoodOnNoPassword)
{
    bool right = true;
    // Captured by reference, so assigning the variable later changes what the manager sees at its
    // next check.
    m_admin.setRightCheck([&right] { return right; });
    ASSERT_TRUE(m_admin.logIn(QString()));
    QSignalSpy changes(&m_admin, &QAdminManager::loginChanged);
    // With the right still held this check must change nothing; the single signal counted below
    // belongs to the second check, after the right is gone.
    m_admin.checkRight();
    EXPECT_TRUE(m_admin.isLoggedIn());
    right = false;
    m_admin.checkRight();
    EXPECT_FALSE(m_admin.isLoggedIn());
    ASSERT_EQ(changes.count(), 1);
    // Entered with the protection's password, the mode stays.
    m_admin.setPassword(QStringLiteral("Geheim"));
    // The right is still missing here, so this login rests on the password alone, and checkRight()
    // has no reason to end it.
    m_admin.setEnabled(true);
    ASSERT_TRUE(m_admin.logIn(QStringLiteral("Geheim")));
    m_admin.checkRight();
    EXPECT_TRUE(m_admin.isLoggedIn());
}

// The settings folder is new, so no password has been stored. Even an empty entry must be refused
// and not be taken as matching the absent password.
TEST_F(AdminManagerTest, ProtectionWithoutStoredPasswordAcceptsNothing)
{
    m_admin.setEnabled(true);
    EXPECT_FALSE(m_admin.logIn(QString()));
    EXPECT_FALSE(m_admin.logIn(QStringLiteral("x")));
    EXPECT_FALSE(m_admin.isLoggedIn());
}

TEST_F(AdminManagerTest, LeavingTheModeEmitsOncePerChange)
{
    QSignalSpy changes(&m_admin, &QAdminManager::loginChanged);
    // Logging out while already logged out is no change and must stay silent.
    m_admin.logOut();
    EXPECT_EQ(changes.count(), 0);

    m_admin.enterAdministratorMode();
    m_admin.enterAdministratorMode();
    ASSERT_EQ(changes.count(), 1);
    // Forbidding the login also ends a running administrator mode, which gives the second signal,
    // with the argument false.
    m_admin.setLoginAllowed(false);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    EXPECT_FALSE(m_admin.isLoggedIn());
    // Neither a repeated logout nor allowing the login again changes the mode, so the count stays
    // at 2. The pair of calls after that adds one signal each, making 4, and index 3 is the last
    // logout.
    m_admin.logOut();
    m_admin.setLoginAllowed(true);
    EXPECT_EQ(changes.count(), 2);

    m_admin.enterAdministratorMode();
    m_admin.logOut();
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(changes.at(3).at(0).toBool());
}

// Compares the stored digest with one computed by Python, an independent implementation. The
// password has characters outside ASCII, so a different text encoding would give a different
// digest.
TEST_F(AdminManagerTest, StoresTheRawMd5OfTheUtf8Password)
{
    const QString password = QString::fromUtf8("Grüße-Ω");
    m_admin.setPassword(password);
    m_admin.setEnabled(true);

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import hashlib,sys;"
                           "print(hashlib.md5(sys.argv[1].encode('utf-8')).hexdigest())"),
            password});
    // Also fails when the interpreter cannot be started, so the test needs python3 at this path.
    ASSERT_TRUE(python.waitForFinished(30000));
    // Trimming removes the line break that print adds.
    const QByteArray expected = python.readAllStandardOutput().trimmed();

    const QByteArray stored = storedPassword();
    // The digest is kept as 16 raw bytes; the hexadecimal form would have 32 characters, hence
    // toHex() for the comparison below.
    EXPECT_EQ(stored.size(), 16);
    EXPECT_EQ(stored.toHex(), expected);
    EXPECT_TRUE(QSettingsLocal(QStringLiteral("loginInfo")).value("enabled").toBool());

    // The next start reads both back; administrator mode itself is not kept.
    m_admin.enterAdministratorMode();
    // A second manager on the same settings folder stands in for a restart of the program.
    QAdminManager next;
    next.loadLoginInfo();
    EXPECT_TRUE(next.isEnabled());
    EXPECT_EQ(next.storedHash(), stored);
    EXPECT_FALSE(next.isLoggedIn());
    EXPECT_TRUE(next.logIn(password));
}

TEST_F(AdminManagerTest, UnchangedValuesWriteNothing)
{
    m_admin.setPassword(QStringLiteral("same"));
    m_admin.setEnabled(true);
    // The missing file serves as the detector: any write by the repeated calls below would create
    // it again. The assertion also proves that the first calls had written it.
    ASSERT_TRUE(QFile::remove(QSettingsLocal::localSettingsFile()));

    m_admin.setPassword(QStringLiteral("same"));
    m_admin.setEnabled(true);
    EXPECT_FALSE(QFile::exists(QSettingsLocal::localSettingsFile()));

    // Setting a password leaves protection as it was.
    m_admin.setEnabled(false);
    m_admin.setPassword(QStringLiteral("other"));
    EXPECT_FALSE(m_admin.isEnabled());
    EXPECT_EQ(storedPassword(), QAdminManager::passwordHash(QStringLiteral("other")));
}

// With protection off, the call must return without opening a dialog, which would wait for input
// nobody gives. The second call finds the mode already on, so only one signal is counted.
TEST_F(AdminManagerTest, InteractiveLoginWithoutProtectionAsksNothing)
{
    QSignalSpy changes(&m_admin, &QAdminManager::loginChanged);
    EXPECT_TRUE(m_admin.logInInteractive(nullptr));
    EXPECT_TRUE(m_admin.logInInteractive(nullptr));
    EXPECT_EQ(changes.count(), 1);

    m_admin.logOut();
    m_admin.setLoginAllowed(false);
    EXPECT_FALSE(m_admin.logInInteractive(nullptr));
    EXPECT_FALSE(m_admin.isLoggedIn());
}

// Drives the dialog through its child widgets, found by object name, so renaming one of them in
// the dialog breaks this test.
TEST_F(AdminManagerTest, LoginDialogReportsAWrongPasswordUntilEdited)
{
    m_admin.setPassword(QStringLiteral("secret"));
    m_admin.setEnabled(true);
    QAdminLoginDialog dialog(m_admin);
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("password"));
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("errorLabel"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(field && error && buttons);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Administrator verification"));
    // A child widget counts as visible only while its window is shown; without this call the check
    // that the error label is hidden would pass for any dialog.
    dialog.show();
    EXPECT_FALSE(error->isVisible());

    field->setText(QStringLiteral("wrong"));
    // click() runs the connected slots before it returns, so the outcome can be checked at once
    // without an event loop.
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(QStringLiteral("Wrong password ! Please try again.")));
    EXPECT_TRUE(dialog.isVisible());
    // The refused text stays in the field so that the user can correct it.
    EXPECT_EQ(field->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(m_admin.isLoggedIn());

    // Changing the text is enough to hide the error, before any new attempt.
    field->setText(QStringLiteral("secret"));
    EXPECT_FALSE(error->isVisible());
    QSignalSpy changes(&m_admin, &QAdminManager::loginChanged);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(m_admin.isLoggedIn());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(AdminManagerTest, CancelledLoginDialogLeavesTheModeOff)
{
    m_admin.setPassword(QStringLiteral("secret"));
    m_admin.setEnabled(true);
    QAdminLoginDialog dialog(m_admin);
    dialog.show();
    // The right password is entered on purpose: the mode can then stay off only because Cancel was
    // pressed.
    dialog.findChild<QLineEdit *>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Cancel)
        ->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(m_admin.isLoggedIn());
}

} // namespace
