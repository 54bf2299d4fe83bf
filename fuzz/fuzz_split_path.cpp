// SPDX-License-Identifier: BSD-2-Clause
// split_path_components and path_basename on arbitrary bytes: the components
// concatenate back to the input, each one is a name followed by one whole run
// of '/' (only the last may lack the run), and the count matches.
#include "fuzz/fuzz_check.h"
#include "relocate/path_components.h"
#include "relocate/path_name.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path(reinterpret_cast<const char *>(data), size);
    path.resize(strlen(path.c_str())); // a C string ends at the first NUL

    const char *base = path_basename(path.c_str());
    size_t last_slash = path.rfind('/');
    FUZZ_CHECK(base == path.c_str() + (last_slash == std::string::npos ? 0 : last_slash + 1));

    int count = -1;
    char **parts = split_path_components(path.c_str(), &count);
    if (path.empty()) {
        FUZZ_CHECK(parts == nullptr && count == -1);
        return 0;
    }
    FUZZ_CHECK(parts != nullptr);

    int runs = 0;
    for (size_t i = 0; i < path.size(); ++i)
        runs += path[i] == '/' && (i == 0 || path[i - 1] != '/') ? 1 : 0;
    int expected = runs + (path.back() != '/' ? 1 : 0);

    std::string joined;
    int n = 0;
    for (; parts[n] != nullptr; ++n) {
        std::string part = parts[n];
        size_t name_end = part.find('/');
        FUZZ_CHECK(!part.empty());
        if (name_end == std::string::npos) {
            FUZZ_CHECK(parts[n + 1] == nullptr); // only the last has no run
        } else {
            FUZZ_CHECK(part.find_first_not_of('/', name_end) == std::string::npos);
        }
        joined += part;
    }
    FUZZ_CHECK(n == count && n == expected);
    FUZZ_CHECK(joined == path);
    path_components_free(parts);
    return 0;
}
