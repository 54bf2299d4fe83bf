// SPDX-License-Identifier: BSD-2-Clause
#include "search/search_list.h"

// Holds the search trace switch; search_set_trace keeps only flags' low eight bits.
unsigned char search_trace_flags = 0;

void search_set_trace(int flags)
{
    search_trace_flags = static_cast<unsigned char>(flags & 0xff);
}
