// SPDX-License-Identifier: BSD-2-Clause
// Allocation that never hands back a null pointer.
//
// Every block returned here is a new heap allocation owned by the caller and
// released with free(). A request for zero bytes is served as a request for
// one byte. When the C library cannot serve a request, alloc_failed() prints
// one line naming the size and ends the process with status 1 through
// exit_with_hook(); no caller ever sees an allocation failure.
#pragma once

#include <cstddef>

// Name printed in front of the out-of-memory message; "" until set.
extern const char *alloc_program_name;

void *safe_malloc(size_t size);
void *safe_calloc(size_t count, size_t size);
void *safe_realloc(void *old, size_t size);
char *safe_strdup(const char *text);

// Keeps the pointer, not a copy: the string must outlive every allocation.
void alloc_set_program_name(const char *name);

// "\n<name>: out of memory allocating <size> bytes\n" on stderr, then exit(1).
[[noreturn]] void alloc_failed(size_t size);
