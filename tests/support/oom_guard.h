// SPDX-License-Identifier: BSD-2-Clause
// Whether this test binary can watch the real allocator run out.
//
// Under AddressSanitizer an impossible request aborts the process unless
// allocator_may_return_null is on. The binary turns it on by default; an
// explicit allocator_may_return_null=0 in ASAN_OPTIONS still wins, and then
// the tests that need a real failure are skipped. The sanitizer announces
// each refused request with a line of its own, which is not ours to check.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define KESH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESH_TEST_ASAN 1
#endif
#endif

inline bool real_oom_observable()
{
#ifdef KESH_TEST_ASAN
    const char *options = getenv("ASAN_OPTIONS");
    return options == nullptr || strstr(options, "allocator_may_return_null=0") == nullptr;
#else
    return true;
#endif
}

// `err` without the sanitizer's "==<pid>==WARNING: AddressSanitizer failed to
// allocate" lines; unchanged in a build without the sanitizer.
inline std::string without_sanitizer_notes(std::string err)
{
#ifdef KESH_TEST_ASAN
    const std::string note = "==WARNING: AddressSanitizer failed to allocate";
    for (size_t at; (at = err.find(note)) != std::string::npos;) {
        const size_t newline_before = at == 0 ? std::string::npos : err.rfind('\n', at - 1);
        const size_t start = newline_before == std::string::npos ? 0 : newline_before + 1;
        const size_t end = err.find('\n', at);
        err.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }
#endif
    return err;
}
