#pragma once

// Administrator mode as views and plug-ins see it: whether the operator is in
// administrator mode, whether a password protects it, and the ways in and out.
// Editing the console's own configuration is offered only in this mode;
// administrator-only controls follow the manager's signal loginChanged(bool).

#include <QObject>
#include <QString>

class QWidget;

class AdminManagerInterface
{
public:
    /** Slot 0. */
    virtual ~AdminManagerInterface() = default;
    /** Slot 1: false logs out and keeps the mode off until allowed again. */
    virtual void setLoginAllowed(bool allowed) = 0;
    /** Slot 2. */
    virtual bool isLoginAllowed() = 0;
    /** Slot 3: password protection on or off (stored). */
    virtual void setEnabled(bool on) = 0;
    /** Slot 4. */
    virtual bool isEnabled() = 0;
    /** Slot 5: stores the password's digest; protection stays as it is. */
    virtual void setPassword(const QString &password) = 0;
    /** Slot 6: enters the mode when allowed and the password fits. */
    virtual bool logIn(const QString &password) = 0;
    /** Slot 7. */
    virtual void logOut() = 0;
    /** Slot 8. */
    virtual bool isLoggedIn() = 0;
    /** Slot 9: asks for the password with the login dialog when protected. */
    virtual bool logInInteractive(QWidget *parent) = 0;
};

Q_DECLARE_INTERFACE(AdminManagerInterface, "com.varnholt.Kiv.AdminManagerInterface/1.0")
