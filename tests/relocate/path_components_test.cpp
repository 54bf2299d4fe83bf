// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_components.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A path and the components it must split into, in order.
struct SplitCase {
    const char *path;
    std::vector<std::string> components;
};

// Names the case in test output, escaping odd bytes.
void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.path));
}

// Copies the null-terminated array into strings and frees it; a null result gives an empty vector,
// with count left as the callee left it.
std::vector<std::string> split(const std::string &path, int *count)
{
    char **parts = split_path_components(path.c_str(), count);
    std::vector<std::string> out;
    if (parts == nullptr)
        return out;
    for (char **p = parts; *p != nullptr; ++p)
        out.emplace_back(*p);
    path_components_free(parts);
    return out;
}

class SplitPathComponents : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathComponents, KeepsSlashRunsInsideTheComponentTheyEnd)
{
    const SplitCase &c = GetParam();
    // Starting at -1 shows a count that was never written.
    int count = -1;
    std::vector<std::string> parts = split(c.path, &count);
    EXPECT_EQ(parts, c.components);
    EXPECT_EQ(count, static_cast<int>(c.components.size()));
    // Joining the parts must give back the path: no byte is dropped and each run of slashes stays
    // with the component it ends.
    std::string joined;
    for (const std::string &part : parts)
        joined += part;
    EXPECT_EQ(joined, c.path);
}

// The last case shows bytes other than '/' have no special meaning, so control and high bytes stay
// in their components.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathComponents,
    testing::Values(SplitCase{"/usr/local/bin/", {"/", "usr/", "local/", "bin/"}},
                    SplitCase{"/usr//local/bin/kesh-ar",
                              {"/", "usr//", "local/", "bin/", "kesh-ar"}},
                    SplitCase{"//usr", {"//", "usr"}}, SplitCase{"kesh-ar", {"kesh-ar"}},
                    SplitCase{"/", {"/"}}, SplitCase{"///", {"///"}}, SplitCase{"a//", {"a//"}},
                    SplitCase{"./kesh-ar", {"./", "kesh-ar"}},
                    SplitCase{"a/b/../c", {"a/", "b/", "../", "c"}},
                    SplitCase{"\x01/\xff\xfe//x", {"\x01/", "\xff\xfe//", "x"}}));

TEST(SplitPathComponentsEdges, EmptyPathIsNullAndLeavesCountAlone)
{
    // 42 must survive: an empty path returns null without touching the count.
    int count = 42;
    EXPECT_EQ(split_path_components("", &count), nullptr);
    EXPECT_EQ(count, 42);
}

TEST(SplitPathComponentsEdges, LongPathOfManyRunsRoundTrips)
{
    // Far beyond PATH_MAX, alternating names and slash runs of varying length.
    std::string path;
    std::vector<std::string> expected;
    // Component i is "d" plus i and then 1 + i % 3 slashes, so i = 4 gives "d4//".
    for (int i = 0; i < 3000; ++i) {
        std::string part = "d";
        part += std::to_string(i);
        part.append(1 + i % 3, '/');
        expected.push_back(part);
        path += part;
    }
    int count = 0;
    EXPECT_EQ(split(path, &count), expected);
    EXPECT_EQ(count, 3000);
}

TEST(PathComponentsFree, AcceptsNull)
{
    // Freeing null must be accepted, so callers need not check the split's result first.
    path_components_free(nullptr);
}

} // namespace
