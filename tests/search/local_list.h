// SPDX-License-Identifier: BSD-2-Clause
// A search list local to one test. The library never frees entries (its lists
// live until exit); this releases them so LeakSanitizer sees a clean test,
// and restores the trace switch.
#pragma once

#include "search/search_list.h"

#include <cstddef>
#include <string>
#include <vector>

struct LocalList {
    search_list list{};

    LocalList() = default;
    ~LocalList();
    LocalList(const LocalList &) = delete;
    LocalList &operator=(const LocalList &) = delete;

    std::vector<std::string> prefixes() const;
};

// Turns the trace on for one scope.
struct TraceOn {
    TraceOn() { search_set_trace(1); }
    ~TraceOn() { search_set_trace(0); }
    TraceOn(const TraceOn &) = delete;
    TraceOn &operator=(const TraceOn &) = delete;
};

// safe_malloc calls and their sizes since the last reset (test build only).
void safe_malloc_reset();
std::vector<size_t> safe_malloc_sizes();
