#pragma once

// The clock of the user cache and the login throttle: milliseconds since the
// epoch; the system's unless one is given.

#include <QtGlobal>

#include <functional>

using QUserClock = std::function<qint64()>;

// The system clock.
QUserClock qUserSystemClock();
