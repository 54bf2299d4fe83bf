// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/alloc_faults.h"

#include <cerrno>
#include <cstddef>

extern "C" {
// Under --wrap, the __real_ names reach the C library's functions and the __wrap_ names receive
// every call the program makes.
void *__real_malloc(size_t size);
char *__real_strdup(const char *text);
void *__wrap_malloc(size_t size);
char *__wrap_strdup(const char *text);
}

namespace {

// State shared by both wrappers and both classes; sizes records only the first max_sizes calls,
// later ones are counted but not stored.
bool armed = false;
bool in_library = false; // the C library serves a call already counted
int fail_at = 0;
int call_count = 0;
constexpr int max_sizes = 64;
size_t sizes[max_sizes];

// Counts a call only when armed and outside a library call; the call whose 1-based number equals
// fail_at fails with ENOMEM, so fail_at 3 lets calls 1 and 2 through, fails 3, then passes the
// rest, and fail_at 0 never matches.
bool next_call_fails(size_t size)
{
    if (!armed || in_library)
        return false;
    if (call_count < max_sizes)
        sizes[call_count] = size;
    ++call_count;
    if (call_count != fail_at)
        return false;
    errno = ENOMEM;
    return true;
}

} // namespace

void *__wrap_malloc(size_t size)
{
    if (next_call_fails(size))
        return nullptr;
    // Taken after the decision, so allocations the real call makes internally are neither counted
    // nor failed.
    AllocFaultsLibraryCall library;
    return __real_malloc(size);
}

char *__wrap_strdup(const char *text)
{
    // strdup is recorded with size 0, since the length of its text is not computed here.
    if (next_call_fails(0))
        return nullptr;
    AllocFaultsLibraryCall library;
    return __real_strdup(text);
}

// outer is true only for the outermost guard, so a nested guard's destructor leaves in_library set
// until the outermost one ends.
AllocFaultsLibraryCall::AllocFaultsLibraryCall() : outer(!in_library)
{
    in_library = true;
}

AllocFaultsLibraryCall::~AllocFaultsLibraryCall()
{
    in_library = !outer;
}

AllocFaults::AllocFaults(int fail)
{
    fail_at = fail;
    // The count restarts at each arming; sizes is not cleared, but calls_of_size reads only
    // entries below call_count.
    call_count = 0;
    armed = true;
}

AllocFaults::~AllocFaults()
{
    armed = false;
}
int AllocFaults::calls() const
{
    return call_count;
}

int AllocFaults::calls_of_size(size_t size) const
{
    int n = 0;
    for (int i = 0; i < call_count && i < max_sizes; ++i)
        n += sizes[i] == size ? 1 : 0;
    return n;
}
