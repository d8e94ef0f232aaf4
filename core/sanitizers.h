#pragma once

// The sanitizer a build runs under, by one name for both compilers: GCC
// defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, Clang answers
// __has_feature. TOLMARC_ASAN is defined under AddressSanitizer, TOLMARC_TSAN
// under ThreadSanitizer.

#if defined(__SANITIZE_ADDRESS__)
#define TOLMARC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLMARC_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TOLMARC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLMARC_TSAN 1
#endif
#endif
