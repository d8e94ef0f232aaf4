#pragma once

// Door codes of the server for the names that access-control and door-control
// devices send in their events. Every function compares case-sensitively and
// keeps no state; names not listed give the function's "other" code.

#include <QString>

// "Locked" 1 ... "DoubleLocked" 7; anything else 0.
int doorModeFromOnvif(const QString &mode);
// "DoorForcedOpen" 11, "DoorOpenTooLong" 12; anything else 10.
int doorAlarmFromOnvif(const QString &alarm);
// "Open" 21, "Closed" 22, "Fault" 23; anything else 20.
int doorPhysicalStateFromOnvif(const QString &state);
// The event code of a door state change: the topic is compared by its end, the
// value exactly; -1 for a pair that is not handled.
int doorStateEventCode(const QString &topic, const QString &value);
// The translated user text of a credential's denial reason; empty for an
// unknown reason.
QString credentialDenyReasonText(const QString &reason);
