// SPDX-License-Identifier: BSD-2-Clause
// The C library's allocator as the support layer sees it in this test binary.
//
// malloc, calloc and realloc are routed here at link time. Every request is
// recorded; a test can make the next request fail, to reach the
// out-of-memory path with an ordinary size. A request is a call the code
// under test made: what the C library itself allocates while serving one is
// neither counted nor failed, in a static link (where --wrap reroutes the C
// library's own calls too) as in a dynamic one. Sets, checks and resets happen on
// one thread, between calls of the code under test.
#pragma once

#include <cstddef>
#include <unistd.h>

enum class alloc_call { none, malloc, calloc, realloc };

struct alloc_record {
    alloc_call last = alloc_call::none;
    size_t last_size = 0; // count x size for calloc
    unsigned requests = 0;
    bool fail_next = false;
    // Requests made by another process sharing this memory: a vfork child,
    // which must not allocate. Counted against the process that started
    // the watch.
    pid_t watcher = 0;
    unsigned foreign_requests = 0;
};

extern alloc_record alloc_seen;

// Forget earlier requests; subsequent ones are counted from zero.
inline void alloc_watch_start()
{
    alloc_seen = alloc_record{};
    alloc_seen.watcher = getpid();
}

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *old, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *old, size_t size);
}
