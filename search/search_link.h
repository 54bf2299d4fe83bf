// SPDX-License-Identifier: BSD-2-Clause
// Linking a new entry whose prefix shares its allocation.
//
// search_entry_new() returns an unlinked entry whose `prefix` points at room
// for `len` bytes and a NUL right behind the entry, in the same heap block:
// one allocation per prefix, never freed (the lists live until exit), and
// whoever releases one (a test) frees the entry alone. The caller fills the
// prefix. search_list_link_at() puts such an entry at `*link` (the list's
// head or some entry's next), raises max_len to `len` when it is longer, and
// returns the new entry's next link: the place right after it.
// search_list_end() returns the link after the last entry, where an append
// goes. Filling keeps that link from one element to the next, so a fill of
// n elements walks the list once, not n times. search_list_link() puts the
// entry at the front or after the last entry. The insertions copy their
// argument into the entry; filling from a ':'-separated string builds each
// prefix straight into it.
#pragma once

#include "search/search_list.h"

#include <cstddef>

search_entry *search_entry_new(size_t len);
search_entry **search_list_end(search_list *list);
search_entry **search_list_link_at(search_list *list, search_entry **link, search_entry *entry,
                                   size_t len);
void search_list_link(search_list *list, search_entry *entry, size_t len, bool at_front);
