// SPDX-License-Identifier: BSD-2-Clause
#include "search/search_list.h"

#include "support/alloc.h"
#include "support/trace_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// A file past 2 GiB or with a 64-bit inode number fails with EOVERFLOW where
// off_t is 32 bits: the top-level CMakeLists.txt defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

namespace {

bool tracing()
{
    return (search_trace_flags & 1) != 0;
}

void trace(const char *line)
{
    if (tracing())
        (void)fputs(line, stderr);
}

char *find_absolute(const search_list *list, const char *name, size_t name_len, int mode,
                    char *buffer)
{
    if (access(name, mode) == 0) {
        memcpy(buffer, name, name_len + 1);
        trace("  - found: absolute path\n");
        return buffer;
    }
    trace("  - failed to locate using absolute path\n");
    if (list->head == nullptr)
        trace("  - failed: no entries in prefix list\n");
    free(buffer);
    return nullptr;
}

} // namespace

char *search_list_find(search_list *list, const char *name, int mode)
{
    if (tracing()) {
        const trace_piece line[] = {{"Looking for ", trace_text}, {name, trace_quoted_word}};
        trace_line_write(line, sizeof line / sizeof *line);
    }

    // Every candidate is some prefix (at most max_len bytes) plus the name,
    // so this one buffer serves the whole walk and becomes the result.
    size_t name_len = strlen(name);
    size_t max_len = list->max_len > 0 ? static_cast<size_t>(list->max_len) : 0;
    auto *buffer = static_cast<char *>(safe_malloc(max_len + name_len + 1));

    if (name[0] == '/')
        return find_absolute(list, name, name_len, mode, buffer);

    if (list->head == nullptr) {
        trace("  - failed: no entries in prefix list\n");
        free(buffer);
        return nullptr;
    }

    for (const search_entry *entry = list->head; entry != nullptr; entry = entry->next) {
        size_t prefix_len = strlen(entry->prefix);
        // Only a prefix longer than INT32_MAX bytes can fail this.
        if (prefix_len > max_len)
            continue;
        memcpy(buffer, entry->prefix, prefix_len);
        memcpy(buffer + prefix_len, name, name_len + 1);
        struct stat st; // read only after stat() has filled it
        if (stat(buffer, &st) == 0 && !S_ISDIR(st.st_mode) && access(buffer, mode) == 0)
            return buffer;
    }
    free(buffer);
    return nullptr;
}
