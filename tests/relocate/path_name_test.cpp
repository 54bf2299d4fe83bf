#include "relocate/path_name.h"

#include "relocate/temp_tree.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using unique_cstr = std::unique_ptr<char, decltype(&free)>;

std::string canonical(const std::string &path)
{
    unique_cstr copy(path_canonical(path.c_str()), &free);
    EXPECT_NE(copy, nullptr);
    return copy ? copy.get() : "";
}

TEST(PathBasename, PointsPastTheLastSlashInsideTheArgument)
{
    struct Case {
        const char *path;
        size_t offset;
    };
    for (const Case &c : {Case{"/usr/bin/ar", 9}, Case{"ar", 0}, Case{"", 0}, Case{"/usr/bin/", 9},
                          Case{"/", 1}, Case{"a//b", 3}, Case{"c:\\dos\\ar", 0}}) {
        EXPECT_EQ(path_basename(c.path), c.path + c.offset) << c.path;
    }
}

TEST(PathCanonical, ResolvesLinksDotsAndDoubledSlashes)
{
    TempTree tree;
    tree.file("real/bin/tool");
    tree.link(tree.path("real/bin"), "alias");
    tree.link("../real/bin/tool", "sub/rel-link");

    EXPECT_EQ(canonical(tree.path("alias/tool")), tree.path("real/bin/tool"));
    EXPECT_EQ(canonical(tree.root() + "//real/./bin/../bin//tool"), tree.path("real/bin/tool"));
    EXPECT_EQ(canonical(tree.path("sub/rel-link")), tree.path("real/bin/tool"));

    CwdGuard cwd(tree.path("real"));
    EXPECT_EQ(canonical("bin/tool"), tree.path("real/bin/tool"));
}

TEST(PathCanonical, UnresolvablePathComesBackAsAPlainCopy)
{
    TempTree tree;
    tree.link(tree.path("nowhere"), "dangling");
    std::string too_long = "/" + std::string(5000, 'x');
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep += "../";
    for (const std::string &path :
         {tree.path("missing/tool"), tree.path("dangling"), std::string("relative/missing"),
          too_long, deep + "nope", std::string("")}) {
        EXPECT_EQ(canonical(path), path);
    }
}

} // namespace
