// SPDX-License-Identifier: BSD-2-Clause
#include "alloc_wrap.h"

alloc_record alloc_seen;

namespace {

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
    return note(alloc_call::malloc, size) ? nullptr : __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    return note(alloc_call::calloc, count * size) ? nullptr : __real_calloc(count, size);
}

void *__wrap_realloc(void *old, size_t size)
{
    return note(alloc_call::realloc, size) ? nullptr : __real_realloc(old, size);
}
}
