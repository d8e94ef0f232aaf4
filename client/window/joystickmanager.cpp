/*
 * Construction only keeps the shell pointer; starting is left to init().
 */
#include "client/window/joystickmanager.h"

QJoystickManager::QJoystickManager(KivInterface *shell)
    : m_shell(shell)
{ }
