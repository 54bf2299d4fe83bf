// SPDX-License-Identifier: BSD-2-Clause
// Joining null-terminated string lists: contents, exact single allocation,
// and the members that write into the caller's memory.
#include "alloc_wrap.h"
#include "support/str_join.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// A list whose first pointer is null is empty; the second null is only there
// because the compiler's sentinel check wants one among the variadic arguments.

TEST(StrJoin, EmptyListGivesNewEmptyString)
{
    // Counting starts here, so requests and last_size below describe only the str_join call.
    alloc_watch_start();
    char *s = str_join(nullptr, nullptr);
    EXPECT_EQ(alloc_seen.requests, 1u);
    // Even an empty join allocates: one byte for the terminating NUL, so the caller still gets a
    // string it can free.
    EXPECT_EQ(alloc_seen.last_size, 1u);
    EXPECT_STREQ(s, "");
    free(s);
}

TEST(StrJoin, ConcatenatesInOrderInOneExactAllocation)
{
    alloc_watch_start();
    char *s = str_join("a", "", "bc", nullptr);
    EXPECT_EQ(alloc_seen.requests, 1u);
    EXPECT_EQ(alloc_seen.last, alloc_call::malloc);
    // "a" + "" + "bc" is three bytes plus the NUL, so 4. The empty member adds nothing, and no
    // slack is requested.
    EXPECT_EQ(alloc_seen.last_size, 4u);
    EXPECT_STREQ(s, "abc");
    free(s);
}

// Ten texts, two of them empty, cycled by index. Their lengths are 1+1+2+0+4+1+0+2+1+1, which is
// 13 bytes per ten.
constexpr const char *digit_text[] = {"0", "1", "22", "", "4444", "5", "", "77", "8", "9"};

template <size_t... I>
char *join_digits(std::index_sequence<I...>)
{
    // The pack expands into one variadic call: count texts followed by the sentinel.
    return str_join(digit_text[I % 10]..., nullptr);
}

TEST(StrJoin, ThousandsOfStringsInOneList)
{
    // 4096 indices are 409 full cycles (5317 bytes) plus indices 0 to 5 (9 bytes). That gives 5326
    // bytes, so the single request should be 5327.
    constexpr size_t count = 4096;
    std::string expected;
    for (size_t i = 0; i < count; ++i)
        expected += digit_text[i % 10];

    alloc_watch_start();
    char *s = join_digits(std::make_index_sequence<count>{});
    EXPECT_EQ(alloc_seen.requests, 1u);
    EXPECT_EQ(alloc_seen.last_size, expected.size() + 1);
    EXPECT_EQ(s, expected);
    free(s);
}

TEST(StrJoin, MegabyteStrings)
{
    const std::string a(4 << 20, 'a');
    const std::string b(3 << 20, 'b');
    const std::string c(5 << 20, 'c');
    alloc_watch_start();
    char *s = str_join(a.c_str(), b.c_str(), c.c_str(), nullptr);
    EXPECT_EQ(alloc_seen.requests, 1u);
    // 4 + 3 + 5 MiB is 12 MiB of text, plus one byte for the NUL.
    EXPECT_EQ(alloc_seen.last_size, (12u << 20) + 1);
    EXPECT_TRUE(s == a + b + c);
    free(s);
}

TEST(StrJoinLength, SumsLengthsWithoutAllocating)
{
    alloc_watch_start();
    // Unlike the allocation sizes checked above, the length leaves out the terminator.
    EXPECT_EQ(str_join_length(nullptr, nullptr), 0u);
    EXPECT_EQ(str_join_length("a", "", "bc", nullptr), 3u);
    EXPECT_EQ(alloc_seen.requests, 0u);
}

TEST(StrJoinInto, WritesTerminatedResultAndNothingBeyond)
{
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    alloc_watch_start();
    EXPECT_EQ(str_join_into(buf, "ab", "", "c", nullptr), buf);
    // Five bytes are compared so that the NUL must sit at index 3 and index 4 must still hold the
    // 'Z' fill.
    EXPECT_EQ(std::string(buf, 5), std::string("abc\0Z", 5));

    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(str_join_into(buf, nullptr, nullptr), buf);
    EXPECT_EQ(std::string(buf, 2), std::string("\0Z", 2));
    EXPECT_EQ(alloc_seen.requests, 0u);
}

TEST(StrJoinStatic, WritesIntoTheDesignatedBuffer)
{
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    struct restore {
        // Runs on every exit from the test, so str_join_buffer never keeps pointing at this stack
        // array.
        ~restore() { str_join_buffer = nullptr; }
    } guard;
    str_join_buffer = buf;

    alloc_watch_start();
    EXPECT_EQ(str_join_static("x", "yz", nullptr), buf);
    EXPECT_EQ(std::string(buf, 5), std::string("xyz\0Z", 5));
    EXPECT_EQ(str_join_static(nullptr, nullptr), buf);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(alloc_seen.requests, 0u);
}

TEST(StrRejoin, PreviousMayBeAmongTheListedStrings)
{
    // Sanitizers catch the previous string being released before it is copied.
    char *s = str_join("abc", nullptr);
    alloc_watch_start();
    // s is both the previous string and the first member, so "abc" must be copied before the old
    // block is released: 3 + 2 + 1 = 6 bytes.
    s = str_rejoin(s, s, "de", nullptr);
    EXPECT_EQ(alloc_seen.requests, 1u);
    EXPECT_EQ(alloc_seen.last_size, 6u);
    EXPECT_STREQ(s, "abcde");

    // Here the previous string sits in the middle of the list rather than first.
    s = str_rejoin(s, "<", s, ">", nullptr);
    EXPECT_STREQ(s, "<abcde>");
    free(s);
}

TEST(StrRejoin, NullPreviousAndEmptyList)
{
    alloc_watch_start();
    char *s = str_rejoin(nullptr, nullptr, nullptr);
    EXPECT_EQ(alloc_seen.last_size, 1u);
    EXPECT_STREQ(s, "");
    s = str_rejoin(s, nullptr, nullptr); // releases the previous empty string
    EXPECT_STREQ(s, "");
    free(s);
}

// Every superseded string is released: the leak checker sees the other 2999.
TEST(StrRejoin, ExtendsAStringInPlaceOfItselfManyTimes)
{
    char *s = nullptr;
    for (int i = 0; i < 3000; ++i)
        s = str_rejoin(s, s == nullptr ? "" : s, i % 2 == 0 ? "x" : "y", nullptr);
    ASSERT_EQ(strlen(s), 3000u);
    EXPECT_EQ(std::string(s, 4), "xyxy");
    EXPECT_EQ(s[2999], 'y');
    free(s);
}

} // namespace
