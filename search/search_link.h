// Linking a prefix that is already the list's own copy.
//
// search_list_link() takes `prefix`, a heap string of `len` bytes that the
// list owns from now on, puts it in a new entry at the front or after the
// last entry, and raises max_len to `len` when it is longer. The insertions
// copy their argument first; filling from a ':'-separated string builds each
// prefix straight into its copy.
#pragma once

#include "search/search_list.h"

#include <cstddef>

void search_list_link(search_list *list, char *prefix, size_t len, bool at_front);
