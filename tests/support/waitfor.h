#pragma once

#include <functional>

namespace tolmarc::test {

// Waits until the condition holds or the deadline passes, processing Qt events
// meanwhile. Returns the last value of the condition. Tests wait on conditions
// this way instead of sleeping a fixed time.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

} // namespace tolmarc::test
