#include "search/search_list.h"

#include "support/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void search_list_add_string(const char *elements, search_list *list)
{
    constexpr char separator = ':';
    if ((search_trace_flags & 1) != 0)
        (void)fprintf(stderr, "Convert string '%s' into prefixes, separator = '%c'\n", elements,
                      separator);

    // The longest prefix built is one element plus '/' and NUL, or "./" and
    // NUL for an empty string: length + 3 bytes always suffice.
    auto *work = static_cast<char *>(safe_malloc(strlen(elements) + 3));
    const char *start = elements;
    for (;;) {
        const char *end = strchr(start, separator);
        size_t len = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (len == 0) {
            memcpy(work, "./", 3);
        } else {
            memcpy(work, start, len);
            if (work[len - 1] != '/')
                work[len++] = '/';
            work[len] = '\0';
        }
        if ((search_trace_flags & 1) != 0)
            (void)fprintf(stderr, "  - add prefix: %s\n", work);
        search_list_append(list, work);
        if (end == nullptr)
            break;
        start = end + 1;
    }
    free(work);
}

void search_list_add_env(const char *variable, search_list *list)
{
    const char *value = getenv(variable);
    if (value != nullptr)
        search_list_add_string(value, list);
}
