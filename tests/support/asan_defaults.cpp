// SPDX-License-Identifier: BSD-2-Clause
#include "oom_guard.h"

#ifdef KESH_TEST_ASAN
extern "C" const char *__asan_default_options();

// Read by the sanitizer runtime before main; ASAN_OPTIONS overrides it.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
