// Linking a prefix that is already the list's own copy.
//
// search_list_link_at() takes `prefix`, a heap string of `len` bytes that the
// list owns from now on, puts it in a new entry at `*link` (the list's head or
// some entry's next), raises max_len to `len` when it is longer, and returns
// the new entry's next link: the place right after it. search_list_end()
// returns the link after the last entry, where an append goes. Filling keeps
// that link from one element to the next, so a fill of n elements walks the
// list once, not n times. search_list_link() puts the prefix at the front or
// after the last entry. The insertions copy their argument first; filling
// from a ':'-separated string builds each prefix straight into its copy.
#pragma once

#include "search/search_list.h"

#include <cstddef>

search_entry **search_list_end(search_list *list);
search_entry **search_list_link_at(search_list *list, search_entry **link, char *prefix,
                                   size_t len);
void search_list_link(search_list *list, char *prefix, size_t len, bool at_front);
