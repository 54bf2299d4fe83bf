// SPDX-License-Identifier: BSD-2-Clause
// Safe allocation: zero-size requests, and the out-of-memory exit with its
// exact message, both with real impossible sizes and with a failure injected
// into an ordinary request.
#include "alloc_wrap.h"
#include "child_run.h"
#include "oom_guard.h"
#include "support/alloc.h"
#include "support/str_join.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct zero_case {
    const char *name;
    void *(*call)();
    alloc_call expected;
    bool zero_filled;
};

// Shown in test names and failure messages instead of a byte dump.
void PrintTo(const zero_case &c, std::ostream *os)
{
    *os << c.name;
}

const zero_case zero_cases[] = {
    {"MallocZero", [] { return safe_malloc(0); }, alloc_call::malloc, false},
    {"CallocZeroCount", [] { return safe_calloc(0, 8); }, alloc_call::calloc, true},
    {"CallocZeroSize", [] { return safe_calloc(8, 0); }, alloc_call::calloc, true},
    {"CallocBothZero", [] { return safe_calloc(0, 0); }, alloc_call::calloc, true},
    {"ReallocNullZero", [] { return safe_realloc(nullptr, 0); }, alloc_call::malloc, false},
};

class ZeroSize : public testing::TestWithParam<zero_case> {};

// The C library is never asked for zero bytes, and a usable block comes back.
TEST_P(ZeroSize, AsksForOneByte)
{
    const zero_case &c = GetParam();
    alloc_watch_start();
    auto *block = static_cast<unsigned char *>(c.call());
    const alloc_record seen = alloc_seen;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(seen.requests, 1u);
    EXPECT_EQ(seen.last, c.expected);
    EXPECT_EQ(seen.last_size, 1u);
    if (c.zero_filled) {
        EXPECT_EQ(block[0], 0);
    }
    block[0] = 0xa5; // the byte must be ours to write
    free(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroSize, testing::ValuesIn(zero_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(SafeRealloc, KeepsContentsWhenGrowingAndShrinkingToZero)
{
    auto *block = static_cast<char *>(safe_malloc(4));
    block[0] = 'k';
    block[3] = 's';
    block = static_cast<char *>(safe_realloc(block, 1 << 20));
    EXPECT_EQ(block[0], 'k');
    EXPECT_EQ(block[3], 's');
    block[(1 << 20) - 1] = 'e';

    alloc_watch_start();
    block = static_cast<char *>(safe_realloc(block, 0));
    const alloc_record seen = alloc_seen;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(seen.last, alloc_call::realloc);
    EXPECT_EQ(seen.last_size, 1u);
    EXPECT_EQ(block[0], 'k');
    free(block);
}

TEST(SafeStrdup, CopiesTerminatorIncluded)
{
    const char text[] = "a\0b"; // only the part before the first NUL is a string
    alloc_watch_start();
    char *copy = safe_strdup(text);
    EXPECT_EQ(alloc_seen.last_size, 2u);
    EXPECT_STREQ(copy, "a");
    EXPECT_NE(copy, text);
    free(copy);

    char *empty = safe_strdup("");
    EXPECT_STREQ(empty, "");
    free(empty);
}

// Kept in a global so that a leak check in the child sees it as reachable.
void *held_block = nullptr;

struct oom_case {
    const char *name;
    bool injected; // false: the request is impossible for the real allocator
    void (*call)();
    size_t reported;
};

// Shown in test names and failure messages instead of a byte dump.
void PrintTo(const oom_case &c, std::ostream *os)
{
    *os << c.name;
}

// Larger than any object may be, so the real allocator refuses it on every
// target: a 32-bit process may well get SIZE_MAX / 2 bytes.
constexpr size_t huge = static_cast<size_t>(PTRDIFF_MAX) + 1;

const oom_case oom_cases[] = {
    {"MallocHuge", false, [] { safe_malloc(huge); }, huge},
    {"CallocHuge", false, [] { safe_calloc(huge / 8, 8); }, huge},
    {"CallocProductPastSizeMax", false, [] { safe_calloc(SIZE_MAX / 2, 4); }, SIZE_MAX},
    {"ReallocNullHuge", false, [] { safe_realloc(nullptr, huge); }, huge},
    {"ReallocBlockHuge", false,
     [] {
         held_block = safe_malloc(8);
         safe_realloc(held_block, huge);
     },
     huge},
    {"MallocZero", true, [] { safe_malloc(0); }, 1},
    {"MallocSmall", true, [] { safe_malloc(24); }, 24},
    {"CallocZeroCount", true, [] { safe_calloc(0, 7); }, 1},
    {"CallocSmall", true, [] { safe_calloc(3, 5); }, 15},
    {"ReallocNullZero", true, [] { safe_realloc(nullptr, 0); }, 1},
    {"Strdup", true, [] { safe_strdup("abc"); }, 4},
    {"StrJoin", true, [] { str_join("ab", "", "c", nullptr); }, 4},
    {"StrJoinEmpty", true, [] { str_join(nullptr, nullptr); }, 1},
    {"StrRejoin", true, [] { str_rejoin(nullptr, "abcde", nullptr); }, 6},
};

class OutOfMemory : public testing::TestWithParam<oom_case> {};

TEST_P(OutOfMemory, PrintsSizeAndExitsWithOne)
{
    const oom_case &c = GetParam();
    if (!c.injected && !real_oom_observable())
        GTEST_SKIP() << "ASAN_OPTIONS forbids allocator_may_return_null";
    child_result r = run_in_child([&c] {
        alloc_seen.fail_next = c.injected;
        c.call();
        return 99;
    });
    EXPECT_TRUE(exited_with(r, 1));
    EXPECT_EQ(without_sanitizer_notes(r.err),
              "\nout of memory allocating " + std::to_string(c.reported) + " bytes\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfMemory, testing::ValuesIn(oom_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(OutOfMemory, NamesTheProgramWhenOneIsSet)
{
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"kesh-nm", "\nkesh-nm: out of memory allocating 1 bytes\n"},
        {"", "\nout of memory allocating 1 bytes\n"},
    };
    for (const auto &c : cases) {
        child_result r = run_in_child([&c] {
            alloc_set_program_name(c.name);
            alloc_seen.fail_next = true;
            safe_malloc(0);
            return 99;
        });
        EXPECT_TRUE(exited_with(r, 1)) << "name \"" << c.name << '"';
        EXPECT_EQ(r.err, c.message);
    }
}

} // namespace
