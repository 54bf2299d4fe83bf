// SPDX-License-Identifier: BSD-2-Clause
// Joining a null-terminated list of strings.
//
// Every member takes its strings as C variable arguments ended by a null
// pointer; a list whose first pointer is null is the empty list. Results are
// byte concatenations with one terminating NUL. str_join and str_rejoin
// return a new exact-size allocation owned by the caller (never null: memory
// exhaustion ends the process, see alloc.h). str_join_into and
// str_join_static write into memory the caller owns and check no bounds: the
// caller sizes it with str_join_length() + 1.
#pragma once

#include <cstdarg>
#include <cstddef>

#define KESH_SENTINEL __attribute__((sentinel))

// Destination of str_join_static(); null until the caller sets it.
extern char *str_join_buffer;

KESH_SENTINEL char *str_join(const char *first, ...);
KESH_SENTINEL size_t str_join_length(const char *first, ...);
KESH_SENTINEL char *str_join_into(char *dest, const char *first, ...);
KESH_SENTINEL char *str_join_static(const char *first, ...);
// Joins, then frees `previous` (which may itself be one of the listed strings).
KESH_SENTINEL char *str_rejoin(char *previous, const char *first, ...);
