// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_basename_dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct basename_case {
    const char *path;
    const char *base; // the tail of `path` that must come back
};

// The path in test names, with bytes outside printable ASCII as \xNN.
void PrintTo(const basename_case &c, std::ostream *os)
{
    static constexpr char hex[] = "0123456789abcdef";
    *os << '"';
    for (const char *p = c.path; *p != '\0'; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7f)
            *os << *p;
        else
            *os << "\\x" << hex[b >> 4] << hex[b & 0xf];
    }
    *os << '"';
}

constexpr basename_case basename_cases[] = {
    {"C:foo", "foo"},
    {"c:/dir/file", "file"},
    {"C:\\dir\\file", "file"},
    {"C:", ""},
    {"C:/", ""},
    {"dir/sub\\name", "name"},
    {"dir\\sub/name", "name"},
    {"dir/", ""},
    {"dir\\", ""},
    {"", ""},
    {"plain", "plain"},
    {"/abs/x", "x"},
    {"\\\\server\\share", "share"},
    {"a:b:c", "b:c"},
    {"z:x", "x"},
    {"Z:x", "x"},
    // Not drive letters: a digit, nothing, the bytes next to the letter
    // ranges, '_' (an identifier start, not a letter) and a high byte.
    {"1:x", "1:x"},
    {":x", ":x"},
    {"@:x", "@:x"},
    {"[:x", "[:x"},
    {"`:x", "`:x"},
    {"{:x", "{:x"},
    {"_:x", "_:x"},
    {"\xc3:x", "\xc3:x"},
    // Only the first position is a drive.
    {"xC:y", "xC:y"},
    {"C:D:e", "D:e"},
};

class PathBasenameDos : public testing::TestWithParam<basename_case> {};

TEST_P(PathBasenameDos, PointsAtLastComponentInsideArgument)
{
    const basename_case &c = GetParam();
    const char *got = path_basename_dos(c.path);
    EXPECT_EQ(got, c.path + strlen(c.path) - strlen(c.base)) << "path \"" << c.path << '"';
    EXPECT_STREQ(got, c.base);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathBasenameDos, testing::ValuesIn(basename_cases));

} // namespace
