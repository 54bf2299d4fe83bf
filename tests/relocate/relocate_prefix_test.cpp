// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/relocate.h"

#include "relocate/temp_tree.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char *bin_dir = "/usr/local/bin/";
constexpr const char *lib_dir = "/usr/local/lib/kesh13/kesh/";
constexpr const char *libexec_dir = "/usr/local/libexec/kesh13/kesh/";

// The relocated prefix, or nullopt for a null result.
std::optional<std::string> relocate(const std::string &program, const std::string &bin,
                                    const std::string &prefix, bool resolve)
{
    std::unique_ptr<char, decltype(&free)> result(
        relocate_prefix_common(program.c_str(), bin.c_str(), prefix.c_str(), resolve), &free);
    if (!result)
        return std::nullopt;
    return std::string(result.get());
}

// Cases that never search PATH (the program name holds a '/') and need no
// files: resolving links would find nothing to resolve, so both modes agree
// except where a case says otherwise.
struct NameCase {
    const char *program;
    const char *bin;
    const char *prefix;
    std::optional<std::string> expected;
};

// Names the case in test output, escaping odd bytes.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.program) + " " + c.bin + " " + c.prefix);
}

class RelocateByName : public testing::TestWithParam<NameCase> {};

TEST_P(RelocateByName, Unresolved)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(relocate(c.program, c.bin, c.prefix, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelocateByName,
    testing::Values(
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, lib_dir, "/opt/tc/bin/../lib/kesh13/kesh/"},
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, libexec_dir,
                 "/opt/tc/bin/../libexec/kesh13/kesh/"},
        NameCase{"/usr/local/bin/kesh-ar", bin_dir, lib_dir, std::nullopt},
        NameCase{"/usr/local/bin/kesh-ar", bin_dir, libexec_dir, std::nullopt},
        NameCase{"/usr/local/bin//kesh-ar", bin_dir, lib_dir,
                 "/usr/local/bin//../lib/kesh13/kesh/"},
        NameCase{"./kesh-ar", bin_dir, lib_dir, "./../lib/kesh13/kesh/"},
        NameCase{"bin/kesh-ar", bin_dir, lib_dir, "bin/../lib/kesh13/kesh/"},
        NameCase{"/kesh-ar", bin_dir, lib_dir, "/../lib/kesh13/kesh/"},
        // A '/' after the name still leaves the name the last component.
        NameCase{"/opt/tc/bin/kesh-ar/", bin_dir, lib_dir, "/opt/tc/bin/../lib/kesh13/kesh/"},
        NameCase{"/usr/local/bin/kesh-ar//", bin_dir, lib_dir, std::nullopt},
        // Deeper and shallower installations than the build-time one.
        NameCase{"/a/b/c/d/e/kesh-ar", bin_dir, lib_dir, "/a/b/c/d/e/../lib/kesh13/kesh/"},
        NameCase{"/x/kesh-ar", "/usr/local/bin/", "/opt/kesh/", "/x/../../../opt/kesh/"},
        // A prefix equal to or below the bin prefix needs no "../".
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, bin_dir, "/opt/tc/bin/"},
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, "/usr/local/bin/x/y", "/opt/tc/bin/x/y"},
        // Nothing shared at the first component: no relocation.
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, "usr/local/lib/", std::nullopt},
        NameCase{"/opt/tc/bin/kesh-ar", "usr/local/bin/", lib_dir, std::nullopt},
        NameCase{"/opt/tc/bin/kesh-ar", "//usr/local/bin/", lib_dir, std::nullopt},
        // Empty strings cut into nothing.
        NameCase{"", bin_dir, lib_dir, std::nullopt},
        NameCase{"/opt/tc/bin/kesh-ar", "", lib_dir, std::nullopt},
        NameCase{"/opt/tc/bin/kesh-ar", bin_dir, "", std::nullopt},
        // Arbitrary bytes are only compared and copied.
        NameCase{"/\x01\xff/\t:/kesh-ar", bin_dir, lib_dir, "/\x01\xff/\t:/../lib/kesh13/kesh/"}));

TEST(RelocatePrefix, NullArgumentsGiveNull)
{
    EXPECT_EQ(relocate_prefix(nullptr, bin_dir, lib_dir), nullptr);
    EXPECT_EQ(relocate_prefix("/opt/tc/bin/kesh-ar", nullptr, lib_dir), nullptr);
    EXPECT_EQ(relocate_prefix("/opt/tc/bin/kesh-ar", bin_dir, nullptr), nullptr);
    EXPECT_EQ(relocate_prefix_unresolved(nullptr, bin_dir, lib_dir), nullptr);
}

TEST(RelocatePrefix, PathsLongerThanPathMaxAreStillComputed)
{
    std::string dir = "/" + std::string(3000, 'a') + "/" + std::string(3000, 'b') + "/";
    std::string expected = dir + "../lib/kesh13/kesh/";
    EXPECT_EQ(relocate(dir + "kesh-ar", bin_dir, lib_dir, false), expected);
    // realpath() cannot take it; the path is used as written.
    EXPECT_EQ(relocate(dir + "kesh-ar", bin_dir, lib_dir, true), expected);
}

// An installation tree below a scratch directory, with the build-time
// directories spelled inside it.
class RelocateTree : public testing::Test {
  protected:
    TempTree tree;
    std::string bin = tree.path("usr/local/bin/");
    std::string lib = tree.path("usr/local/lib/kesh13/kesh/");
};

TEST_F(RelocateTree, SymbolicLinksAreFollowedOnlyWhenResolving)
{
    tree.file("opt/tc/pkg/bin/kesh-ar");
    std::string link = tree.link(tree.path("opt/tc/pkg/bin/kesh-ar"), "opt/tc/bin/kesh-ar");
    tree.link("../pkg/bin/kesh-ar", "opt/tc/rel/kesh-ar");
    tree.file("other/tree/deep/down/kesh-ar");
    tree.link(tree.path("other/tree/deep/down/kesh-ar"), "usr/local/bin/kesh-ar");

    EXPECT_EQ(relocate(link, bin, lib, true), tree.path("opt/tc/pkg/bin/../lib/kesh13/kesh/"));
    EXPECT_EQ(relocate(link, bin, lib, false), tree.path("opt/tc/bin/../lib/kesh13/kesh/"));
    EXPECT_EQ(relocate(tree.path("opt/tc/rel/kesh-ar"), bin, lib, true),
              tree.path("opt/tc/pkg/bin/../lib/kesh13/kesh/"));
    // A link in the build-time bin directory to another tree relocates.
    EXPECT_EQ(relocate(tree.path("usr/local/bin/kesh-ar"), bin, lib, true),
              tree.path("other/tree/deep/down/../lib/kesh13/kesh/"));
    EXPECT_EQ(relocate(tree.path("usr/local/bin/kesh-ar"), bin, lib, false), std::nullopt);
}

TEST_F(RelocateTree, DanglingLinkIsTakenAsWritten)
{
    std::string link = tree.link(tree.path("gone/kesh-ar"), "opt/bin/kesh-ar");
    EXPECT_EQ(relocate(link, bin, lib, true), tree.path("opt/bin/../lib/kesh13/kesh/"));
}

TEST_F(RelocateTree, DoubledSlashIsRecognisedOnlyAfterResolving)
{
    tree.file("usr/local/bin/kesh-ar");
    std::string doubled = tree.path("usr/local/bin//kesh-ar");
    EXPECT_EQ(relocate(doubled, bin, lib, true), std::nullopt);
    EXPECT_EQ(relocate(doubled, bin, lib, false), tree.path("usr/local/bin//../lib/kesh13/kesh/"));
}

// Bare program names: the PATH walk.
class RelocatePathWalk : public RelocateTree {
  protected:
    std::optional<std::string> bare(const std::optional<std::string> &path_value, bool resolve)
    {
        EnvGuard env("PATH", path_value);
        return relocate("kesh-ar", bin, lib, resolve);
    }
};

TEST_F(RelocatePathWalk, SkipsWhatIsNotAnExecutableRegularFile)
{
    tree.dir("a/kesh-ar");                        // directory, passes X_OK
    tree.file("b/kesh-ar", 0644);                 // not executable
    tree.link(tree.path("nowhere"), "c/kesh-ar"); // dangling
    tree.dir("d");                                // no such file
    tree.file("e/kesh-ar");
    tree.file("f/kesh-ar"); // later hit must not win
    std::string path_value;
    for (const char *dir : {"a", "b", "c", "d", "e", "f"})
        path_value += tree.path(dir) + ":";
    path_value.pop_back();
    EXPECT_EQ(bare(path_value, false), tree.path("e/../lib/kesh13/kesh/"));
}

TEST_F(RelocatePathWalk, ExecutableReachedThroughALinkIsResolved)
{
    tree.file("pkg/bin/kesh-ar");
    tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    EXPECT_EQ(bare(tree.path("opt/bin"), true), tree.path("pkg/bin/../lib/kesh13/kesh/"));
    EXPECT_EQ(bare(tree.path("opt/bin"), false), tree.path("opt/bin/../lib/kesh13/kesh/"));
}

TEST_F(RelocatePathWalk, ElementsAreJoinedWithExactlyOneAddedSlash)
{
    tree.file("opt/tc/bin/kesh-ar");
    struct Case {
        std::string path_value;
        std::string expected;
    };
    for (const Case &c : {
             Case{tree.path("opt/tc/bin/"), tree.path("opt/tc/bin/../lib/kesh13/kesh/")},
             Case{tree.path("opt/tc/bin"), tree.path("opt/tc/bin/../lib/kesh13/kesh/")},
             Case{tree.path("opt//tc/bin//"), tree.path("opt//tc/bin//../lib/kesh13/kesh/")},
             Case{tree.path("x") + "::" + tree.path("opt/tc/bin"),
                  tree.path("opt/tc/bin/../lib/kesh13/kesh/")},
         }) {
        EXPECT_EQ(bare(c.path_value, false), c.expected) << c.path_value;
    }
}

TEST_F(RelocatePathWalk, EmptyElementsMeanTheCurrentDirectory)
{
    tree.file("cwd/kesh-ar");
    CwdGuard cwd(tree.path("cwd"));
    std::string elsewhere = tree.dir("elsewhere");
    std::string doubled = elsewhere + "::";
    doubled += elsewhere;
    for (const std::string &path_value :
         {std::string(""), ":" + elsewhere, elsewhere + ":", doubled}) {
        EXPECT_EQ(bare(path_value, false), "./../lib/kesh13/kesh/") << path_value;
        EXPECT_EQ(bare(path_value, true), tree.path("cwd/../lib/kesh13/kesh/")) << path_value;
    }
}

TEST_F(RelocatePathWalk, NameNotFoundIsUsedBare)
{
    tree.dir("empty");
    tree.file("withfile/kesh-ar", 0644); // in the cwd but not executable
    std::string empty = tree.path("empty");
    {
        CwdGuard cwd(empty);
        for (const std::optional<std::string> &path_value :
             {std::optional<std::string>(), std::optional<std::string>(empty)}) {
            EXPECT_EQ(bare(path_value, false), "../lib/kesh13/kesh/");
            EXPECT_EQ(bare(path_value, true), "../lib/kesh13/kesh/");
        }
    }
    // Not found on PATH, but the current directory holds the name: resolving
    // makes it the canonical path of that file.
    CwdGuard cwd(tree.path("withfile"));
    EXPECT_EQ(bare(empty, false), "../lib/kesh13/kesh/");
    EXPECT_EQ(bare(empty, true), tree.path("withfile/../lib/kesh13/kesh/"));
    EXPECT_EQ(bare(std::nullopt, true), tree.path("withfile/../lib/kesh13/kesh/"));
}

TEST_F(RelocatePathWalk, NameWithSlashIsNeverSearched)
{
    tree.file("opt/bin/sub/kesh-ar");
    EnvGuard env("PATH", tree.path("opt/bin"));
    CwdGuard cwd(tree.dir("empty"));
    EXPECT_EQ(relocate("sub/kesh-ar", bin, lib, false), "sub/../lib/kesh13/kesh/");
}

TEST_F(RelocatePathWalk, ThousandsOfElementsAndAHeapCandidateBuffer)
{
    tree.file("found/kesh-ar");
    std::string path_value;
    for (int i = 0; i < 5000; ++i)
        path_value += tree.path("missing" + std::to_string(i % 7)) + "/:";
    path_value += tree.path("found");
    ASSERT_GT(path_value.size(), 4032U);
    EXPECT_EQ(bare(path_value, false), tree.path("found/../lib/kesh13/kesh/"));
    EXPECT_EQ(bare(path_value + ":" + tree.path("other"), true),
              tree.path("found/../lib/kesh13/kesh/"));
    // Arbitrary bytes in PATH elements are just names that do not exist.
    EXPECT_EQ(bare("\x01\xff:\t\n:" + std::string(5000, '\x7f') + ":" + tree.path("found"), false),
              tree.path("found/../lib/kesh13/kesh/"));
}

// The entry points as callers reach them, on a bare name found along PATH
// through a link: each searches PATH itself, and resolves the link or not
// as its name says.
TEST_F(RelocatePathWalk, EntryPointsSearchPathThemselves)
{
    tree.file("pkg/bin/kesh-ar");
    tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    EnvGuard env("PATH", tree.path("nowhere") + ":" + tree.path("opt/bin"));
    CwdGuard cwd(tree.dir("empty"));
    struct Case {
        const char *what;
        char *(*relocate)(const char *, const char *, const char *);
        std::string expected;
    };
    for (const Case &c : {
             Case{"relocate_prefix", relocate_prefix, tree.path("pkg/bin/../lib/kesh13/kesh/")},
             Case{"relocate_prefix_unresolved", relocate_prefix_unresolved,
                  tree.path("opt/bin/../lib/kesh13/kesh/")},
         }) {
        std::unique_ptr<char, decltype(&free)> result(
            c.relocate("kesh-ar", bin.c_str(), lib.c_str()), &free);
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(std::string(result.get()), c.expected) << c.what;
    }
}

// The driver locates and resolves the program once and relocates each
// directory from that path: every road must end where relocate_prefix()
// ends, and a null program has no path.
TEST_F(RelocatePathWalk, LocatedPathRelocatesAsTheProgramDoes)
{
    tree.file("pkg/bin/kesh-ar");
    tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    tree.link("../pkg/bin/kesh-ar", "rel/kesh-ar");
    tree.link(tree.path("gone"), "dangling/kesh-ar");
    tree.file("usr/local/bin/kesh-ar");
    tree.file("cwd/kesh-ar", 0644); // in the cwd but not executable
    CwdGuard cwd(tree.path("cwd"));
    const std::string long_dir = "/" + std::string(3000, 'a') + "/" + std::string(3000, 'b');
    struct Case {
        std::string program;
        std::optional<std::string> path_value;
        bool on_path; // a bare name found along PATH
    };
    for (const Case &c : {
             Case{tree.path("opt/bin/kesh-ar"), std::nullopt, false},
             Case{tree.path("opt/bin/kesh-ar"), tree.path("opt/bin"), false},
             Case{tree.path("rel/kesh-ar"), std::nullopt, false},
             Case{tree.path("dangling/kesh-ar"), std::nullopt, false},
             Case{tree.path("usr/local/bin//kesh-ar"), std::nullopt, false},
             Case{long_dir + "/kesh-ar", std::nullopt, false},
             Case{"kesh-ar", tree.path("opt/bin"), true},
             Case{"kesh-ar", std::string(5000, 'p') + ":" + tree.path("rel"), true},
             Case{"kesh-ar", tree.path("dangling"), false}, // not found: the cwd's file
             Case{"kesh-ar", "", false},                    // the cwd's file is not executable
             Case{"kesh-ar", std::nullopt, false},
         }) {
        EnvGuard env("PATH", c.path_value);
        bool on_path = !c.on_path;
        std::unique_ptr<char, decltype(&free)> located(
            relocate_program_path(c.program.c_str(), &on_path), &free);
        ASSERT_NE(located, nullptr) << c.program;
        EXPECT_EQ(on_path, c.on_path) << c.program << " " << c.path_value.value_or("(no PATH)");
        // The PATH-only lookup gives the same file, or nothing for a bare
        // name PATH does not give and for a name with a '/'.
        std::unique_ptr<char, decltype(&free)> on_path_only(
            relocate_program_on_path(c.program.c_str()), &free);
        if (c.on_path) {
            ASSERT_NE(on_path_only, nullptr) << c.program;
            EXPECT_STREQ(on_path_only.get(), located.get());
        } else {
            EXPECT_EQ(on_path_only, nullptr) << c.program << " " << located.get();
        }
        for (const std::string &prefix : {lib, tree.path("usr/local/libexec/kesh13/kesh/")}) {
            EXPECT_EQ(relocate(located.get(), bin, prefix, false),
                      relocate(c.program, bin, prefix, true))
                << c.program << " " << c.path_value.value_or("(no PATH)");
        }
    }
    bool found_on_path = true;
    EXPECT_EQ(relocate_program_path(nullptr, &found_on_path), nullptr);
    EXPECT_FALSE(found_on_path);
    EXPECT_EQ(relocate_program_on_path(nullptr), nullptr);
}

} // namespace
