#pragma once

// The sanitizer build is the checked build: its guards stop at a fault that
// the release build logs and goes past. One definition, so that gcc's and
// clang's ways of saying so are never spelled out twice.
#if defined(__SANITIZE_ADDRESS__)
#define QM_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_CHECKED_BUILD 1
#endif
#endif
