// SPDX-License-Identifier: BSD-2-Clause
#include "alloc_wrap.h"

alloc_record alloc_seen;

namespace {

// Set while a wrapper forwards to the C library. In a static link --wrap
// also reroutes the C library's own calls (musl's calloc and realloc call
// malloc), and those are not requests of the code under test.
bool forwarding = false;

struct forward_guard {
    bool outer = !forwarding;
    forward_guard() { forwarding = true; }
    ~forward_guard() { forwarding = !outer; }
    forward_guard(const forward_guard &) = delete;
    forward_guard &operator=(const forward_guard &) = delete;
};

bool note(alloc_call call, size_t size)
{
    alloc_seen.last = call;
    alloc_seen.last_size = size;
    ++alloc_seen.requests;
    if (alloc_seen.watcher != 0 && getpid() != alloc_seen.watcher)
        ++alloc_seen.foreign_requests;
    bool fail = alloc_seen.fail_next;
    alloc_seen.fail_next = false;
    return fail;
}

} // namespace

extern "C" {

void *__wrap_malloc(size_t size)
{
    if (forwarding)
        return __real_malloc(size);
    if (note(alloc_call::malloc, size))
        return nullptr;
    forward_guard guard;
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    if (forwarding)
        return __real_calloc(count, size);
    if (note(alloc_call::calloc, count * size))
        return nullptr;
    forward_guard guard;
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *old, size_t size)
{
    if (forwarding)
        return __real_realloc(old, size);
    if (note(alloc_call::realloc, size))
        return nullptr;
    forward_guard guard;
    return __real_realloc(old, size);
}
}
