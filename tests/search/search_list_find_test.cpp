// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/temp_tree.h"
#include "search/local_list.h"
#include "search/search_list.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// search_list_find returns a heap string that the caller frees, so it is held with free as its
// deleter. A null result becomes nullopt; otherwise the text is copied before the block is
// released.
std::optional<std::string> find(search_list *list, const std::string &name, int mode)
{
    std::unique_ptr<char, decltype(&free)> found(search_list_find(list, name.c_str(), mode), &free);
    if (!found)
        return std::nullopt;
    return std::string(found.get());
}

// A tree where each directory holds a different kind of file named "tool".
class SearchFind : public testing::Test {
  protected:
    // The members are initialised in declaration order, so tree must come first, ahead of the
    // paths that are created in it.
    TempTree tree;
    std::string directory = tree.dir("dir/tool");      // passes X_OK, but a directory
    std::string plain = tree.file("plain/tool", 0644); // readable, not executable
    // Nothing named "gone" is ever created, so the link itself exists but stat on dangling/tool
    // fails.
    std::string dangling = tree.link(tree.path("gone"), "dangling/tool");
    std::string exec = tree.file("exec/tool", 0755);
    // A symlink to the executable exec/tool. The cases expect it to pass X_OK, so a candidate is
    // judged by what the link points at.
    std::string linked = tree.link(tree.path("exec/tool"), "linked/tool");

    // The trailing slash is needed because an entry is joined to the name with no separator in
    // between.
    std::string prefix(const char *dir) const { return tree.path(dir) + "/"; }
};

TEST_F(SearchFind, FirstEntryWhoseCandidatePassesStatTypeAndAccess)
{
    struct Case {
        std::vector<const char *> dirs;
        int mode;
        const char *expected_dir; // nullptr: not found
    };
    // Trace of row 1 under X_OK: dir is a directory, plain is not executable and dangling fails
    // stat, so exec is the first to pass, ahead of linked. Row 4: a directory is rejected even
    // under F_OK. Row 6: a missing directory and a directory both fail, so the result is nullopt.
    const Case cases[] = {
        {{"dir", "plain", "dangling", "exec", "linked"}, X_OK, "exec"},
        {{"dir", "dangling", "linked", "exec"}, X_OK, "linked"},
        {{"dir", "plain", "exec"}, R_OK, "plain"},
        {{"dir", "dangling", "plain"}, F_OK, "plain"},
        {{"dir", "plain", "dangling"}, X_OK, nullptr},
        {{"missing", "dir"}, F_OK, nullptr},
    };
    for (const Case &c : cases) {
        LocalList l;
        for (const char *dir : c.dirs)
            search_list_append(&l.list, prefix(dir).c_str());
        std::optional<std::string> expected;
        if (c.expected_dir != nullptr)
            expected = prefix(c.expected_dir) + "tool";
        // The streamed list size and mode identify which row failed.
        EXPECT_EQ(find(&l.list, "tool", c.mode), expected) << c.dirs.size() << " " << c.mode;
    }
}

// Where off_t may be 32 bits, stat() fails with EOVERFLOW on a file past
// 2 GiB (or an inode number past 32 bits) unless the build asks for 64-bit
// file offsets, and the file would not be found.
TEST_F(SearchFind, FilePastTwoGiBIsFound)
{
    // truncate's length argument must hold a value past 2 GiB.
    static_assert(sizeof(off_t) >= 8, "the build asks for 64-bit file offsets everywhere");
    std::string big = tree.file("big/tool", 0755);
    // (1 << 31) + 1 = 2147483649 bytes, one byte past 2 GiB.
    ASSERT_EQ(truncate(big.c_str(), (off_t{1} << 31) + 1), 0) << strerror(errno);
    LocalList l;
    search_list_append(&l.list, prefix("big").c_str());
    EXPECT_EQ(find(&l.list, "tool", X_OK), big);
}

TEST_F(SearchFind, PrefixesAreJoinedWithoutASeparator)
{
    tree.file("cwd/tool");
    tree.file("cwd/.tool");
    tree.file("cwd/sub/tool");
    // Relative candidates such as "tool" and ".tool" then resolve inside cwd.
    CwdGuard cwd(tree.path("cwd"));
    struct Case {
        const char *prefix;
        const char *name;
        std::optional<std::string> expected;
    };
    // "." + "tool" yields ".tool", the hidden file, and "su" + "b/tool" yields "sub/tool": the two
    // parts are joined byte for byte. "" + "sub" names a directory, so nothing is found.
    for (const Case &c : {Case{"", "tool", "tool"}, Case{".", "tool", ".tool"},
                          Case{"./", "tool", "./tool"}, Case{"", "sub/tool", "sub/tool"},
                          Case{"su", "b/tool", "sub/tool"}, Case{"", "sub", std::nullopt}}) {
        LocalList l;
        search_list_append(&l.list, c.prefix);
        EXPECT_EQ(find(&l.list, c.name, F_OK), c.expected) << c.prefix << "|" << c.name;
    }
}

TEST_F(SearchFind, AbsoluteNameIsTestedAloneAndMayBeADirectory)
{
    LocalList l;
    search_list_append(&l.list, prefix("exec").c_str());
    // An absolute name is tested by itself and returned exactly as given.
    EXPECT_EQ(find(&l.list, exec, X_OK), exec);
    // A directory passes here even though list candidates reject directories.
    EXPECT_EQ(find(&l.list, tree.path("dir/tool"), X_OK), tree.path("dir/tool"));
    // plain fails X_OK, and the list is not tried as a fallback.
    EXPECT_EQ(find(&l.list, plain, X_OK), std::nullopt);
    // The list would find exec/tool under this name if it were consulted.
    EXPECT_EQ(find(&l.list, "/tool", X_OK), std::nullopt);

    LocalList empty;
    // An empty list does not stop an absolute name from being found.
    EXPECT_EQ(find(&empty.list, exec, X_OK), exec);
    // A relative name with no entries finds nothing.
    EXPECT_EQ(find(&empty.list, "tool", F_OK), std::nullopt);
}

TEST_F(SearchFind, OneAllocationSizedForTheLongestPrefix)
{
    LocalList l;
    search_list_append(&l.list, prefix("dir").c_str());
    // The redundant "./" parts and slashes are kept as they are, so max_len counts raw bytes.
    const std::string longest = tree.root() + "/./././././////exec/";
    search_list_append(&l.list, longest.c_str());
    search_list_append(&l.list, "x/");
    ASSERT_EQ(l.list.max_len, static_cast<int32_t>(longest.size()));
    struct Case {
        std::string name;
        std::optional<std::string> found;
    };
    for (const Case &c :
         {Case{"tool", longest + "tool"}, Case{"none", std::nullopt}, Case{exec, exec}}) {
        safe_malloc_reset();
        EXPECT_EQ(find(&l.list, c.name, X_OK), c.found);
        // Each case expects exactly one allocation of longest prefix + name + 1 bytes, even when
        // nothing is found or the name is absolute. For "tool", the buffer holds the longest
        // prefix, the four-byte name and a terminator.
        EXPECT_EQ(safe_malloc_sizes(), std::vector<size_t>{longest.size() + c.name.size() + 1})
            << c.name;
    }
}

TEST_F(SearchFind, ManyEntriesAndOddBytes)
{
    LocalList l;
    // The 3000 prefixes contain bytes 0x01 and 0xff and name nothing, so each one misses before
    // the real entry is reached.
    for (int i = 0; i < 3000; ++i)
        search_list_append(&l.list, (tree.path("n") + std::to_string(i) + "\x01\xff/").c_str());
    // Candidates built from this entry exceed PATH_MAX, so they simply fail and the search goes
    // on.
    search_list_append(&l.list, std::string(6000, 'y').c_str()); // beyond PATH_MAX
    search_list_append(&l.list, prefix("exec").c_str());
    EXPECT_EQ(find(&l.list, "tool", X_OK), exec);
    EXPECT_EQ(find(&l.list, "\t\x7f\xfe", F_OK), std::nullopt);
    // An absolute name longer than PATH_MAX is not found, and no error is raised.
    EXPECT_EQ(find(&l.list, "/" + std::string(6000, 'z'), F_OK), std::nullopt);
}

TEST(SearchFindTrace, MessagesOfEachRoad)
{
    TempTree tree;
    std::string exec = tree.file("exec/tool");
    LocalList empty;
    LocalList full;
    search_list_append(&full.list, (tree.path("exec") + "/").c_str());
    struct Case {
        search_list *list;
        std::string name;
        std::string trace;
    };
    const std::string missing = tree.path("missing");
    // An absolute name prints only its own result line, plus "no entries" when the list is empty.
    // A relative name searched in a non-empty list prints only the header, whether it is found or
    // not.
    for (const Case &c : {
             Case{&empty.list, missing,
                  "Looking for '" + missing +
                      "'\n  - failed to locate using absolute path\n"
                      "  - failed: no entries in prefix list\n"},
             Case{&full.list, missing,
                  "Looking for '" + missing + "'\n  - failed to locate using absolute path\n"},
             Case{&full.list, exec, "Looking for '" + exec + "'\n  - found: absolute path\n"},
             Case{&empty.list, "tool",
                  "Looking for 'tool'\n  - failed: no entries in prefix list\n"},
             Case{&full.list, "tool", "Looking for 'tool'\n"},
             Case{&full.list, "none", "Looking for 'none'\n"},
             // Quoted where the fixed text has '%s' (the test runs in the C locale).
             Case{&full.list, "\x1b]0;t\a\xc2\x9b'",
                  "Looking for ''$'\\033'']0;t'$'\\a\\302\\233'''\\'''\n"},
         }) {
        // Tracing is on only while this object is alive, so each case is traced on its own.
        TraceOn trace;
        testing::internal::CaptureStderr();
        free(search_list_find(c.list, c.name.c_str(), X_OK));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace) << c.name;
    }
    // The last TraceOn has gone out of scope, so the same search must print nothing.
    testing::internal::CaptureStderr();
    free(search_list_find(&empty.list, missing.c_str(), X_OK));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
