#pragma once

// The tests' one assertion: unlike assert it stays in a release build. A failed check prints
// where it is and what it says, and the test exits with status 1 once it has run every check.

#include <cstdio>

namespace vorn_test {

inline int failures = 0;

inline void check(bool ok, const char* what, const char* file, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    ++failures;
}

inline int result(const char* name) {
    if (failures == 0) std::printf("%s: ok\n", name);
    return failures == 0 ? 0 : 1;
}

}  // namespace vorn_test

#define CHECK(...) \
    ::vorn_test::check(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__, __FILE__, __LINE__)
