#pragma once

// Administrator mode as the operator screens see it: whether the administrator
// is logged in, and the connection of a slot to every change. Without an
// administrator manager the administrator is logged out.
//
// GUI thread only.

class KivInterface;
class QObject;

namespace QAdminMode {
bool isLoggedIn(KivInterface *shell);
// Connects the manager's loginChanged(bool) to the receiver's slot (given
// with SLOT()); false without a manager.
bool connectLoginChanged(KivInterface *shell, const QObject *receiver, const char *slot);
} // namespace QAdminMode
