// SPDX-License-Identifier: BSD-2-Clause
#include "search/search_link.h"
#include "search/search_list.h"

#include "support/trace_line.h"

#include <cstdlib>
#include <cstring>

void search_list_add_string(const char *elements, search_list *list)
{
    constexpr char separator = ':';
    if ((search_trace_flags & 1) != 0) {
        // The quoted string stands where '%s' stood, so a plain one reads as
        // it always did; the fixed text names the separator.
        const trace_piece line[] = {{"Convert string ", trace_text},
                                    {elements, trace_quoted_word},
                                    {" into prefixes, separator = ':'", trace_text}};
        trace_line_write(line, sizeof line / sizeof *line);
    }

    // Each prefix is built straight into the list's copy, sized for exactly
    // what it holds: the element and a '/' unless it ends in one.
    // The end of the list is found once and then follows each new entry.
    search_entry **tail = search_list_end(list);
    const char *start = elements;
    const char *last = elements + strlen(elements);
    for (;;) {
        const char *end = strchr(start, separator);
        if (end == nullptr)
            end = last;
        auto len = static_cast<size_t>(end - start);
        // An empty element is the current directory.
        const char *text = len != 0 ? start : ".";
        size_t text_len = len != 0 ? len : 1;
        size_t built = text_len + (text[text_len - 1] != '/' ? 1 : 0);
        search_entry *entry = search_entry_new(built);
        char *prefix = entry->prefix;
        memcpy(prefix, text, text_len);
        if (built > text_len)
            prefix[text_len] = '/';
        prefix[built] = '\0';
        if ((search_trace_flags & 1) != 0) {
            const trace_piece line[] = {{"  - add prefix: ", trace_text}, {prefix, trace_word}};
            trace_line_write(line, sizeof line / sizeof *line);
        }
        tail = search_list_link_at(list, tail, entry, built);
        if (end == last)
            break;
        start = end + 1;
    }
}

void search_list_add_env(const char *variable, search_list *list)
{
    const char *value = getenv(variable);
    if (value != nullptr)
        search_list_add_string(value, list);
}
