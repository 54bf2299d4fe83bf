// SPDX-License-Identifier: BSD-2-Clause
// Ordered lists of directory prefixes and file lookup in them.
//
// A list owns its entries and their prefix copies, each copy in its entry's
// own block; entries are only ever added, never removed or freed, and live
// until the process ends. A prefix is
// joined to a name exactly as stored, so a prefix naming a directory ends in
// '/' (search_list_add_string guarantees that; append and prepend store what
// they are given). search_list_find returns a new string owned by the caller,
// or null. Allocation failure ends the process (support/alloc.h). The lists
// and the trace switch are process-wide state for one thread. A trace line
// shows the string, prefix or name as support/shell_quote.h says: a plain
// prefix bare, any other quoted; the quoted string or name in place of the
// quotes of its fixed text. Each line goes to standard error in one write;
// how bytes from 0x80 up are shown follows the locale that the program set
// up (this module sets none).
#pragma once

#include <cstdint>

struct search_entry {
    char *prefix;
    search_entry *next;
};

struct search_list {
    search_entry *head;
    int32_t max_len; // longest prefix ever inserted; only grows
};

// Bit 0 switches the trace on standard error on; see search_set_trace().
extern unsigned char search_trace_flags;

char *search_list_find(search_list *list, const char *name, int mode);
void search_list_insert(search_list *list, const char *prefix, bool at_front);
void search_list_append(search_list *list, const char *prefix);
void search_list_prepend(search_list *list, const char *prefix);
// Note the order: the string or variable name first, the list second.
void search_list_add_string(const char *elements, search_list *list);
void search_list_add_env(const char *variable, search_list *list);
void search_set_trace(int flags);
