// SPDX-License-Identifier: BSD-2-Clause
#include "search/local_list.h"

#include <cstdlib>

// safe_malloc has C++ linkage, so the linker wraps its mangled name, which
// depends on the type size_t is; the build names it in KESH_SAFE_MALLOC_SYMBOL.
void *real_safe_malloc(size_t size) __asm__("__real_" KESH_SAFE_MALLOC_SYMBOL);
void *wrap_safe_malloc(size_t size) __asm__("__wrap_" KESH_SAFE_MALLOC_SYMBOL);

namespace {
std::vector<size_t> &recorded()
{
    static std::vector<size_t> sizes;
    return sizes;
}
} // namespace

void *wrap_safe_malloc(size_t size)
{
    recorded().push_back(size);
    return real_safe_malloc(size);
}

void safe_malloc_reset()
{
    recorded().clear();
}
std::vector<size_t> safe_malloc_sizes()
{
    return recorded();
}

LocalList::~LocalList()
{
    search_entry *entry = list.head;
    while (entry != nullptr) {
        search_entry *next = entry->next;
        free(entry); // its prefix shares the block
        entry = next;
    }
}

std::vector<std::string> LocalList::prefixes() const
{
    std::vector<std::string> out;
    for (const search_entry *e = list.head; e != nullptr; e = e->next)
        out.emplace_back(e->prefix);
    return out;
}
