// SPDX-License-Identifier: BSD-2-Clause
#include "support/alloc.h"

#include "support/exit_hook.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps the C allocators so a null result never reaches the caller. Each turns a zero-byte request
// into one byte. On failure, alloc_failed reports the size and exits through exit_with_hook.
const char *alloc_program_name = "";

void alloc_set_program_name(const char *name)
{
    alloc_program_name = name;
}

void alloc_failed(size_t size)
{
    // With no name set, the message stands alone, without a stray ": ".
    const char *sep = *alloc_program_name != '\0' ? ": " : "";
    // NOLINTNEXTLINE(cert-err33-c): nothing better to do if stderr is gone.
    fprintf(stderr, "\n%s%sout of memory allocating %zu bytes\n", alloc_program_name, sep, size);
    exit_with_hook(1);
}

void *safe_malloc(size_t size)
{
    size_t n = size != 0 ? size : 1;
    void *block = malloc(n);
    if (block == nullptr)
        alloc_failed(n);
    return block;
}

void *safe_calloc(size_t count, size_t size)
{
    // calloc may return null for zero items. One item of one byte is asked for instead.
    if (count == 0 || size == 0)
        count = size = 1;
    void *block = calloc(count, size);
    if (block == nullptr) {
        // A product past SIZE_MAX would wrap to a small, false figure.
        size_t total;
        if (__builtin_mul_overflow(count, size, &total))
            total = SIZE_MAX;
        alloc_failed(total);
    }
    return block;
}

void *safe_realloc(void *old, size_t size)
{
    size_t n = size != 0 ? size : 1;
    // realloc sees only a live block; a null old pointer means a fresh malloc.
    void *block = old == nullptr ? malloc(n) : realloc(old, n);
    if (block == nullptr)
        alloc_failed(n);
    return block;
}

char *safe_strdup(const char *text)
{
    // n counts the terminator, so the copy ends with a NUL.
    size_t n = strlen(text) + 1;
    return static_cast<char *>(memcpy(safe_malloc(n), text, n));
}
