#pragma once

// Administrator mode of the console: the mode itself (never stored, off at
// every start), whether a password protects it, and the password's MD5 digest
// (the raw 16 bytes of the UTF-8 text), kept in the local settings group
// "loginInfo" under "password" and "enabled". loginChanged is emitted on
// every change of the mode and only then. Without password protection only
// a user with the administrator right enters the mode.
//
// GUI thread only.

#include "client/shell/adminmanagerinterface.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QAdminManager : public QObject, public AdminManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(AdminManagerInterface)
    Q_CLASSINFO("ClassID", "{9C18D092-28FB-4a72-A2EA-E54D48582231}")
    Q_CLASSINFO("InterfaceID", "{F9DCC978-0C10-46a7-89EA-FC51AE775D90}")
    Q_CLASSINFO("EventsID", "{926D2BFC-F0A4-4c21-9673-6ED256689086}")
    Q_CLASSINFO("ToSuperClass", "QAdminManager")
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)

public:
    explicit QAdminManager(QObject *parent = nullptr);
    ~QAdminManager() override;

    // Reads "loginInfo": a missing group gives protection off and no digest.
    void loadLoginInfo();

    static QByteArray passwordHash(const QString &password);
    QByteArray storedHash() const { return m_hash; }

    void setLoginAllowed(bool allowed) override;
    bool isLoginAllowed() override { return m_allowed; }
    void setEnabled(bool on) override;
    bool isEnabled() override { return m_enabled; }
    Q_INVOKABLE void setPassword(const QString &password) override;
    Q_INVOKABLE bool logIn(const QString &password) override;
    Q_INVOKABLE void logOut() override;
    Q_INVOKABLE bool isLoggedIn() override { return m_loggedIn; }
    bool logInInteractive(QWidget *parent) override;

    // Enters the mode without a password (the configuration console).
    virtual void enterAdministratorMode();

    // Whether the user the console works for holds the administrator right
    // (the shell root asks its connection); without a check, everyone does.
    // Without password protection only such a user enters the mode; with
    // protection on, the password decides.
    using RightCheck = std::function<bool()>;
    void setRightCheck(RightCheck check);
    bool hasAdministratorRight() const;
    // Leaves the mode when it stands neither on the right nor on the
    // password (the user of a new connection lacks the right); a mode that
    // enterAdministratorMode gave stays.
    void checkRight();

signals:
    void loginChanged(bool isLoggedIn);

private:
    void saveLoginInfo();

    bool m_enabled = false;
    bool m_loggedIn = false;
    bool m_allowed = true;
    QByteArray m_hash;
    RightCheck m_rightCheck;
    // The mode was entered without a password or right (the configuration
    // console's, enterAdministratorMode): checkRight leaves it.
    bool m_entered = false;
};
