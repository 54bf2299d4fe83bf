// SPDX-License-Identifier: BSD-2-Clause
#include "support/str_join.h"

#include "support/alloc.h"

#include <cstdlib>
#include <cstring>

// Joins null-ended variable-argument lists of strings. list_length sums strlen over the list, and
// list_copy writes the bytes and one NUL. Each public function opens its own va_list for every
// pass. The allocating ones run the length pass, restart the list, and copy into a block of total
// + 1 bytes. str_join_static writes into str_join_buffer, which the caller must set and size
// beforehand.
char *str_join_buffer = nullptr;

namespace {

// The list is walked twice (lengths, then copies) so that the result is
// allocated once, with its exact size.
size_t list_length(const char *first, va_list ap)
{
    size_t total = 0;
    // Stops at the first null pointer, so a list whose first pointer is null sums to 0.
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *))
        total += strlen(s);
    return total;
}

char *list_copy(char *dest, const char *first, va_list ap)
{
    // end advances past each copied string, so the next one lands right after it.
    char *end = dest;
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *)) {
        size_t n = strlen(s);
        memcpy(end, s, n);
        end += n;
    }
    *end = '\0';
    return dest;
}

} // namespace

size_t str_join_length(const char *first, ...)
{
    va_list ap;
    va_start(ap, first);
    size_t total = list_length(first, ap);
    va_end(ap);
    return total;
}

char *str_join(const char *first, ...)
{
    va_list ap;
    va_start(ap, first);
    size_t total = list_length(first, ap);
    va_end(ap);

    // One extra byte for the NUL. For example, "ab" and "c" give total 3 and a 4-byte block
    // holding "abc".
    char *result = static_cast<char *>(safe_malloc(total + 1));
    // The length pass used up the va_list, so va_end and a new va_start begin again at first.
    va_start(ap, first);
    list_copy(result, first, ap);
    va_end(ap);
    return result;
}

char *str_join_into(char *dest, const char *first, ...)
{
    va_list ap;
    va_start(ap, first);
    list_copy(dest, first, ap);
    va_end(ap);
    return dest;
}

char *str_join_static(const char *first, ...)
{
    va_list ap;
    va_start(ap, first);
    list_copy(str_join_buffer, first, ap);
    va_end(ap);
    return str_join_buffer;
}

char *str_rejoin(char *previous, const char *first, ...)
{
    va_list ap;
    va_start(ap, first);
    size_t total = list_length(first, ap);
    va_end(ap);

    char *result = static_cast<char *>(safe_malloc(total + 1));
    va_start(ap, first);
    list_copy(result, first, ap);
    va_end(ap);
    // Only now: `previous` may have been one of the strings just copied.
    free(previous);
    return result;
}
