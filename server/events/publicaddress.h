#pragma once

// The address under which the server is seen from outside: an HTTP GET to
// the address service named by the option "tolmarc.ipDetect" answers it as
// the text of the body. The option is empty by default, which turns the
// detection off (the result is then empty).
//
// Thread: any thread that may run a local event loop; it blocks the caller
// for up to timeoutMs. The event server runs it on a pool thread.

#include <QString>

struct IfApp;

QString detectPublicAddress(IfApp *app, int timeoutMs = 5000);
