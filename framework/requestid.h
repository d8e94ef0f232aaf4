#pragma once

// Request ids of command frames: random version-4 UUIDs in RFC 4122 byte
// order, 16 bytes. Drawn from the kernel's random generator a batch at a time
// into a pool per thread: QUuid::createUuid asks the processor's random seed
// instruction for every id, which costs microseconds on some machines and
// was the largest single cost of a command round trip. Any thread may call.

#include <QByteArray>

QByteArray qCmdFreshRequestId();
// The same into 16 bytes at out, without an allocation.
void qCmdFreshRequestId(char *out);
