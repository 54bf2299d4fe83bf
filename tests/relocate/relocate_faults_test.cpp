// SPDX-License-Identifier: BSD-2-Clause
// Every allocation the relocation makes is failed in turn; each run must give
// null and release what it had (LeakSanitizer checks that at exit).
#include "relocate/alloc_faults.h"
#include "relocate/path_components.h"
#include "relocate/path_name.h"
#include "relocate/relocate.h"
#include "relocate/temp_tree.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char *bin_dir = "/usr/local/bin/";
constexpr const char *lib_dir = "/usr/local/lib/kesh13/kesh/";

// Fails call 1, 2, ... of `run` until a run succeeds; returns how many
// allocations the successful run made, and releases its result.
int fail_each_allocation(const std::function<void *()> &run,
                         const std::function<void(void *)> &release = free)
{
    for (int fail_at = 1; fail_at < 100; ++fail_at) {
        void *result = nullptr;
        int calls = 0;
        {
            AllocFaults faults(fail_at);
            result = run();
            calls = faults.calls();
        }
        if (calls < fail_at) {
            EXPECT_NE(result, nullptr) << "no allocation failed, yet no result";
            release(result);
            return calls;
        }
        EXPECT_EQ(result, nullptr) << "allocation " << fail_at << " failed, yet a result";
        release(result);
    }
    ADD_FAILURE() << "never succeeded";
    return 0;
}

TEST(RelocateFaults, EveryAllocationFailureIsANullResult)
{
    TempTree tree;
    tree.file("pkg/bin/kesh-ar");
    std::string link = tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    std::string long_path(5000, 'x');
    struct Case {
        const char *what;
        std::string program;
        std::string path_value;
        bool resolve;
        int min_calls; // allocations of a successful run: the result, and a heap candidate buffer
    };
    for (const Case &c : {
             Case{"absolute, resolved", link, "", true, 1},
             Case{"absolute, unresolved", link, "", false, 1},
             Case{"bare, stack buffer", "kesh-ar", tree.path("opt/bin"), true, 1},
             Case{"bare, heap buffer", "kesh-ar", long_path + ":" + tree.path("opt/bin"), true, 2},
         }) {
        EnvGuard env("PATH", c.path_value);
        int calls = fail_each_allocation(
            [&] { return relocate_prefix_common(c.program.c_str(), bin_dir, lib_dir, c.resolve); });
        EXPECT_GE(calls, c.min_calls) << c.what;
    }
}

TEST(RelocateFaults, LocatedPathFailsOnlyAsANullResult)
{
    TempTree tree;
    tree.file("pkg/bin/kesh-ar");
    tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    // A heap candidate buffer and the copy: both may fail.
    EnvGuard env("PATH", std::string(5000, 'p') + ":" + tree.path("opt/bin"));
    // Found, but with no copy to return: not reported as found.
    int calls = fail_each_allocation([] {
        bool on_path = true;
        char *located = relocate_program_path("kesh-ar", &on_path);
        EXPECT_EQ(on_path, located != nullptr);
        return static_cast<void *>(located);
    });
    EXPECT_EQ(calls, 2);
}

// The located path is copied whole: its allocation holds the terminating
// NUL, which only a count of the size shows in a build without sanitizers.
TEST(RelocateFaults, LocatedPathIsCopiedWithItsNul)
{
    TempTree tree;
    tree.file("pkg/bin/kesh-ar");
    tree.link(tree.path("pkg/bin/kesh-ar"), "opt/bin/kesh-ar");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(tree.path("pkg/bin/kesh-ar").c_str(), resolved), nullptr);
    const std::string expected = resolved;
    EnvGuard env("PATH", tree.path("opt/bin"));
    char *located = nullptr;
    {
        AllocFaults faults(0);
        located = relocate_program_path("kesh-ar", nullptr);
        EXPECT_EQ(faults.calls(), 1);
        ASSERT_EQ(faults.calls_of_size(expected.size() + 1), 1);
    }
    ASSERT_NE(located, nullptr);
    EXPECT_EQ(std::string(located), expected);
    free(located);
}

TEST(RelocateFaults, SplitReleasesPartialArrays)
{
    int count = -7;
    int calls = fail_each_allocation(
        [&] {
            int n = -7;
            char **parts = split_path_components("/usr//local/bin/kesh-ar", &n);
            if (parts == nullptr) {
                EXPECT_EQ(n, -7);
            }
            count = n;
            return static_cast<void *>(parts);
        },
        [](void *parts) { path_components_free(static_cast<char **>(parts)); });
    EXPECT_EQ(calls, 6); // the array and five components
    EXPECT_EQ(count, 5);
}

TEST(RelocateFaults, CanonicalCopyFailureIsNull)
{
    EXPECT_EQ(fail_each_allocation([] { return static_cast<void *>(path_canonical("/")); }), 1);
}

// The candidate buffer moves to the heap exactly when it needs 4032 bytes:
// the length of the name + the length of PATH + 2.
TEST(RelocateFaults, CandidateBufferLeavesTheStackAt4032Bytes)
{
    const std::string name = "kesh-ar";
    for (size_t size : {size_t{4030}, size_t{4031}, size_t{4032}, size_t{4033}}) {
        EnvGuard env("PATH", std::string(size - name.size() - 2, 'p'));
        AllocFaults faults(0);
        char *result = relocate_prefix_unresolved(name.c_str(), bin_dir, lib_dir);
        EXPECT_EQ(faults.calls_of_size(size), size >= 4032 ? 1 : 0) << size;
        free(result);
    }
    // An empty PATH value still has room for "./", the name and NUL.
    EnvGuard env("PATH", "");
    AllocFaults faults(0);
    char *result = relocate_prefix_unresolved(name.c_str(), bin_dir, lib_dir);
    EXPECT_STREQ(result, "../lib/kesh13/kesh/");
    free(result);
}

} // namespace
