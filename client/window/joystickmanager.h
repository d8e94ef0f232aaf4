#pragma once

// The joystick manager as the shell drives it: started with the shell, told
// when a server connection comes and goes, shut down first when the shell
// goes. No joystick is read yet; it keeps the state the shell gave it.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/joystickmanagerinterface.h"

class KivInterface;

class QJoystickManager : public QObject, public JoystickManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(JoystickManagerInterface)

public:
    explicit QJoystickManager(KivInterface *shell);

    void init() { m_started = true; }
    void onConnected() { m_connected = true; }
    void onDisconnected() { m_connected = false; }
    void shutdown()
    {
        m_connected = false;
        m_started = false;
    }

    int joystickCount() const override { return 0; }
    bool isStarted() const { return m_started; }
    bool isConnected() const { return m_connected; }

private:
    KivInterface *const m_shell;
    bool m_started = false;
    bool m_connected = false;
};
