#pragma once

// The offscreen platform of the console's GUI test programs (see
// offscreen.cpp, compiled into every program that links
// tolmarc_testsupport_client_shell).

namespace tolmarc::test {

// The LeakSanitizer suppressions of Qt's offscreen platform, for a child
// program a test starts on that platform (with either unwinder).
const char *offscreenLeakSuppressions();

} // namespace tolmarc::test
