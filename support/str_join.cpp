// SPDX-License-Identifier: BSD-2-Clause
#include "support/str_join.h"

#include "support/alloc.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

char *str_join_buffer = nullptr;

namespace {

// What the measuring walk learnt: the total, and the lengths of the first few
// strings, so that the usual short list is measured once, not twice.
struct list_lengths {
    size_t total;
    size_t kept;
    size_t each[8];
};

// The list is walked twice (lengths, then copies) so that the result is
// allocated once, with its exact size. `lengths` may be null when only the
// total is wanted.
size_t list_length(const char *first, va_list ap, list_lengths *lengths = nullptr)
{
    size_t total = 0;
    size_t kept = 0;
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *)) {
        size_t n = strlen(s);
        if (lengths != nullptr && kept < std::size(lengths->each))
            lengths->each[kept++] = n;
        total += n;
    }
    if (lengths != nullptr) {
        lengths->total = total;
        lengths->kept = kept;
    }
    return total;
}

// `lengths` comes from list_length() over the same list, or is null.
char *list_copy(char *dest, const char *first, va_list ap, const list_lengths *lengths = nullptr)
{
    char *end = dest;
    size_t i = 0;
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *), ++i) {
        size_t n = lengths != nullptr && i < lengths->kept ? lengths->each[i] : strlen(s);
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
    list_lengths lengths;
    va_list ap;
    va_start(ap, first);
    list_length(first, ap, &lengths);
    va_end(ap);

    char *result = static_cast<char *>(safe_malloc(lengths.total + 1));
    va_start(ap, first);
    list_copy(result, first, ap, &lengths);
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
    list_lengths lengths;
    va_list ap;
    va_start(ap, first);
    list_length(first, ap, &lengths);
    va_end(ap);

    char *result = static_cast<char *>(safe_malloc(lengths.total + 1));
    va_start(ap, first);
    list_copy(result, first, ap, &lengths);
    va_end(ap);
    // Only now: `previous` may have been one of the strings just copied.
    free(previous);
    return result;
}
