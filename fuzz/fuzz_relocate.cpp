// SPDX-License-Identifier: BSD-2-Clause
// relocate_prefix_common, links unresolved, on arbitrary bytes: the input is
// cut at NUL bytes into program name, bin prefix and prefix. PATH names only
// absent directories (short, long enough for the heap candidate buffer, or
// unset, chosen by the first byte), so the program's path is its name, and a
// non-null result must be the name's directory, one "../" per bin component
// not shared with the prefix, then the rest of the prefix.
#include "fuzz/fuzz_check.h"
#include "relocate/relocate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> out;
    std::string current;
    for (size_t i = 0; i < path.size(); ++i) {
        current += path[i];
        if (path[i] == '/' && (i + 1 == path.size() || path[i + 1] != '/')) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

std::optional<std::string> model(const std::string &program, const std::string &bin_prefix,
                                 const std::string &prefix)
{
    std::vector<std::string> prog = components(program);
    std::vector<std::string> bin = components(bin_prefix);
    std::vector<std::string> target = components(prefix);
    if (prog.empty() || bin.empty() || target.empty())
        return std::nullopt;
    prog.pop_back();
    if (prog == bin)
        return std::nullopt;
    size_t c = 0;
    while (c < bin.size() && c < target.size() && bin[c] == target[c])
        ++c;
    if (c == 0)
        return std::nullopt;
    std::string out;
    for (const std::string &part : prog)
        out += part;
    for (size_t i = c; i < bin.size(); ++i)
        out += "../";
    for (size_t i = c; i < target.size(); ++i)
        out += target[i];
    return out;
}

std::string short_path;
std::string long_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    short_path = "/kesh-fuzz-absent/a:/kesh-fuzz-absent/b/";
    long_path = "/kesh-fuzz-absent/" + std::string(4100, 'l') + ":/kesh-fuzz-absent/c";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string parts[3];
    size_t start = 0;
    for (std::string &part : parts) {
        if (start > input.size())
            break;
        size_t end = input.find('\0', start);
        part = input.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? input.size() + 1 : end + 1;
    }

    switch (size > 0 ? data[0] % 3 : 0) {
    case 0:
        setenv("PATH", short_path.c_str(), 1);
        break;
    case 1:
        setenv("PATH", long_path.c_str(), 1);
        break;
    default:
        unsetenv("PATH");
        break;
    }

    char *result =
        relocate_prefix_common(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), false);
    std::optional<std::string> expected = model(parts[0], parts[1], parts[2]);
    FUZZ_CHECK(expected.has_value() == (result != nullptr));
    if (result != nullptr)
        FUZZ_CHECK(*expected == result);
    free(result);
    return 0;
}
