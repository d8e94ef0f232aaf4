#pragma once

// ThreadSanitizer cannot see the ordering that Qt's own locks give, since
// Qt is not built for it: an event posted to another thread's event loop
// is one. Where our code relies on such an ordering it names it: the poster
// releases the event before posting it and the receiver acquires it first in
// event(). Without ThreadSanitizer both are empty.

#include "core/sanitizers.h"

#if defined(TOLMARC_TSAN)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

inline void qTsanRelease(const void *address)
{
    __tsan_release(const_cast<void *>(address));
}
inline void qTsanAcquire(const void *address)
{
    __tsan_acquire(const_cast<void *>(address));
}
#else
inline void qTsanRelease(const void *) { }
inline void qTsanAcquire(const void *) { }
#endif
