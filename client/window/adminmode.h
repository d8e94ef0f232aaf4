#pragma once

// Administrator mode as the operator screens see it: whether the administrator
// is logged in, and a call on every change. The shell's administrator manager
// is reached through its meta-object (its invokable isLoggedIn and its signal
// loginChanged(bool)); without one the administrator is logged out.
//
// GUI thread only.

class KivInterface;
class QObject;

namespace QAdminMode {
// The shell's administrator manager, or the one a test installed; may be null.
QObject *manager(KivInterface *shell);
bool isLoggedIn(KivInterface *shell);
// Connects the manager's loginChanged(bool) to the receiver's slot (given
// with SLOT()); false without a manager.
bool connectLoginChanged(KivInterface *shell, const QObject *receiver, const char *slot);
// Replaces the shell's manager for every shell (null restores it); returns the
// one installed before.
QObject *setManager(QObject *manager);
} // namespace QAdminMode
