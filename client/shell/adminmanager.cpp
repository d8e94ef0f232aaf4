/*
 * Tracks whether administrator mode is on and keeps the password settings that guard it. logIn()
 * tests the permission and then the password or the right, while enterAdministratorMode() switches
 * the mode on without those tests and marks it in m_entered. Calls that change nothing return
 * early, so loginChanged marks real transitions. The constructor reads no settings;
 * loadLoginInfo() has to run before stored ones count.
 */
#include "client/shell/adminmanager.h"

#include "client/shell/adminlogindialog.h"
#include "client/shell/prompt.h"
#include "client/shell/settingslocal.h"

#include <QCryptographicHash>

#include <utility>

namespace {
const QString loginGroup = QStringLiteral("loginInfo");
const QString passwordKey = QStringLiteral("password");
const QString enabledKey = QStringLiteral("enabled");
} // namespace

QAdminManager::QAdminManager(QObject *parent)
    : QObject(parent)
{ }

QAdminManager::~QAdminManager() = default;

// Stored values are compared with this result byte for byte, so another algorithm or text encoding
// would make existing passwords fail.
QByteArray QAdminManager::passwordHash(const QString &password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5);
}

void QAdminManager::loadLoginInfo()
{
    QSettingsLocal settings(loginGroup);
    // With no stored password the hash is empty. It equals no computed hash, which has 16 bytes,
    // so with protection on even an empty password is refused.
    m_hash = settings.value(passwordKey).toByteArray();
    m_enabled = settings.value(enabledKey, false).toBool();
}

void QAdminManager::saveLoginInfo()
{
    QSettingsLocal settings(loginGroup);
    settings.setValue(passwordKey, m_hash);
    settings.setValue(enabledKey, m_enabled);
}

void QAdminManager::setLoginAllowed(bool allowed)
{
    m_allowed = allowed;
    if (!allowed)
        logOut();
}

void QAdminManager::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    saveLoginInfo();
}

void QAdminManager::setPassword(const QString &password)
{
    const QByteArray hash = passwordHash(password);
    if (hash == m_hash)
        return;
    m_hash = hash;
    saveLoginInfo();
}

bool QAdminManager::logIn(const QString &password)
{
    // A console that may not enter administrator mode refuses every login,
    // so that each rights check built on this answer holds.
    if (!m_allowed)
        return false;
    // An existing login is confirmed without looking at the password, and no signal is sent.
    if (m_loggedIn)
        return true;
    if (m_enabled && passwordHash(password) != m_hash)
        return false;
    // Without protection the right alone lets a user in.
    if (!m_enabled && !hasAdministratorRight())
        return false;
    m_loggedIn = true;
    emit loginChanged(true);
    return true;
}

void QAdminManager::logOut()
{
    if (!m_loggedIn)
        return;
    m_loggedIn = false;
    // Cleared along with the login, and before the signal, so the next ordinary login is again
    // subject to checkRight().
    m_entered = false;
    emit loginChanged(false);
}

bool QAdminManager::logInInteractive(QWidget *parent)
{
    if (m_loggedIn)
        return true;
    if (!m_enabled) {
        // The empty password is not examined here, because protection is off and the right
        // decides.
        if (logIn(QString()))
            return true;
        if (m_allowed && !hasAdministratorRight())
            QPrompt::information(parent, tr("KIV"),
                tr("You don't have permission to modify application settings. Contact "
                   "Administrator."));
        return false;
    }
    QAdminLoginDialog dialog(*this, QPrompt::stackParent(parent));
    return QPrompt::exec(&dialog, parent) == QDialog::Accepted;
}

// After an ordinary login this returns early and leaves m_entered false, so checkRight() can still
// end that session.
void QAdminManager::enterAdministratorMode()
{
    if (m_loggedIn)
        return;
    m_loggedIn = true;
    m_entered = true;
    emit loginChanged(true);
}

void QAdminManager::setRightCheck(RightCheck check)
{
    m_rightCheck = std::move(check);
}

bool QAdminManager::hasAdministratorRight() const
{
    // With no check installed, the right counts as given.
    return !m_rightCheck || m_rightCheck();
}

void QAdminManager::checkRight()
{
    // Only an unprotected ordinary login depends on the right. A password login outlasts its loss
    // while protection stays on.
    if (m_loggedIn && !m_entered && !m_enabled && !hasAdministratorRight())
        logOut();
}
