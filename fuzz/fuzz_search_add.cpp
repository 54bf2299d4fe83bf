// SPDX-License-Identifier: BSD-2-Clause
// search_list_add_string on arbitrary bytes, compared with a plain model:
// one prefix per ':'-separated element, in order, after what the list held;
// an empty element is "./", any other ends in '/'; max_len is the longest.
// A lookup then builds every candidate in its one buffer.
#include "fuzz/fuzz_check.h"
#include "search/search_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> model(const std::string &elements)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = elements.find(':', start);
        std::string element = elements.substr(start, end == std::string::npos ? end : end - start);
        if (element.empty())
            element = "./";
        else if (element.back() != '/')
            element += '/';
        out.push_back(element);
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

void free_entries(search_list *list)
{
    for (search_entry *e = list->head; e != nullptr;) {
        search_entry *next = e->next;
        free(e); // its prefix shares the block
        e = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string elements(reinterpret_cast<const char *>(data), size);
    elements.resize(strlen(elements.c_str()));

    // The first byte sometimes seeds the list with one entry of its own.
    search_list list{};
    std::vector<std::string> expected;
    if (size > 0 && (data[0] & 1) != 0) {
        search_list_append(&list, "seed");
        expected.emplace_back("seed");
    }
    search_list_add_string(elements.c_str(), &list);
    for (const std::string &prefix : model(elements))
        expected.push_back(prefix);

    std::vector<std::string> got;
    for (const search_entry *e = list.head; e != nullptr; e = e->next)
        got.emplace_back(e->prefix);
    FUZZ_CHECK(got == expected);
    size_t longest = 0;
    for (const std::string &prefix : expected)
        longest = std::max(longest, prefix.size());
    FUZZ_CHECK(static_cast<size_t>(list.max_len) == longest);

    // Relative to an absent directory, so no candidate can exist.
    char *found = search_list_find(&list, "/../kesh-fuzz-absent/x", F_OK);
    FUZZ_CHECK(found == nullptr);
    found = search_list_find(&list, "kesh-fuzz-absent\x01", F_OK);
    FUZZ_CHECK(found == nullptr);

    free_entries(&list);
    return 0;
}
