// SPDX-License-Identifier: BSD-2-Clause
#include "search/search_link.h"
#include "search/search_list.h"

#include "support/alloc.h"

#include <cstdint>
#include <cstring>

// Builds prefix-list entries and splices them in. Each entry shares one heap block with its prefix
// copy. search_list_link_at puts an entry in front of the link it is given, raises max_len, and
// returns the new entry's next field. A caller that keeps that field as its tail can append in
// order without walking the list again, which search_list_add_string does after one
// search_list_end call. search_list_insert links an unchanged copy at the head, or at the end,
// which search_list_end finds by walking every entry.
search_entry **search_list_end(search_list *list)
{
    search_entry **link = &list->head;
    while (*link != nullptr)
        link = &(*link)->next;
    return link;
}

search_entry *search_entry_new(size_t len)
{
    // The block holds the struct plus len + 1 bytes, so prefix points just past the struct. The
    // caller writes the len bytes and the terminator.
    auto *entry = static_cast<search_entry *>(safe_malloc(sizeof(search_entry) + len + 1));
    entry->prefix = reinterpret_cast<char *>(entry + 1);
    entry->next = nullptr;
    return entry;
}

search_entry **search_list_link_at(search_list *list, search_entry **link, search_entry *entry,
                                   size_t len)
{
    // Saturates so that a lookup never sizes its buffer below a stored
    // prefix; search_list_find skips any prefix longer than max_len.
    int32_t clamped = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
    if (clamped > list->max_len)
        list->max_len = clamped;

    // With link at the null end this appends. With &list->head it prepends.
    entry->next = *link;
    *link = entry;
    return &entry->next;
}

void search_list_link(search_list *list, search_entry *entry, size_t len, bool at_front)
{
    (void)search_list_link_at(list, at_front ? &list->head : search_list_end(list), entry, len);
}

void search_list_insert(search_list *list, const char *prefix, bool at_front)
{
    size_t len = strlen(prefix);
    search_entry *entry = search_entry_new(len);
    // len + 1 copies the terminator too. No '/' is added here.
    memcpy(entry->prefix, prefix, len + 1);
    search_list_link(list, entry, len, at_front);
}

void search_list_append(search_list *list, const char *prefix)
{
    search_list_insert(list, prefix, false);
}

void search_list_prepend(search_list *list, const char *prefix)
{
    search_list_insert(list, prefix, true);
}
