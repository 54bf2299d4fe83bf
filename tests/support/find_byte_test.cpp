// SPDX-License-Identifier: BSD-2-Clause
// find_byte against std::find: every length up to a few words, every place of
// the first match, neighbours of the byte sought and bytes with the high bit
// set. Each input sits in its own exact-size heap block, so a read past
// either bound is an error under AddressSanitizer; the bytes around the
// range in the test's view are the byte sought, so a result taken from
// outside the range is also a wrong answer.
#include "support/find_byte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The bytes sought, and fillers chosen to defeat a word test that only
// looks at some bits of each lane: the byte's neighbours, the byte with its
// high bit flipped, and the extremes.
struct byte_case {
    char sought;
    std::vector<unsigned char> fillers;
};

const byte_case byte_cases[] = {
    {':', {'a', ':' - 1, ':' + 1, ':' ^ 0x80, 0x00 + 1, 0xff}},
    {'/', {'.', '/' ^ 0x80, 0x7f, 0x80}},
    {static_cast<char>(0xff), {0xfe, 0x7f, 0x00 + 1, 'x'}},
    {static_cast<char>(0x80), {0x00 + 1, 0x7f, 0x81, 0xff}},
};

// Checks find_byte on `bytes`, copied into an exact-size block.
void expect_same_as_find(const std::vector<char> &bytes, char sought)
{
    const size_t n = bytes.size();
    auto block = std::make_unique<char[]>(n == 0 ? 1 : n);
    std::copy(bytes.begin(), bytes.end(), block.get());
    const char *begin = block.get();
    const char *end = begin + n;
    const char *want = std::find(begin, end, sought);
    ASSERT_EQ(find_byte(begin, end, sought), want)
        << "length " << n << ", byte " << int(static_cast<unsigned char>(sought));
}

TEST(FindByte, AgreesWithFindForEveryLengthAndPlace)
{
    for (const byte_case &c : byte_cases) {
        for (unsigned char filler : c.fillers) {
            for (size_t n = 0; n <= 40; ++n) {
                std::vector<char> bytes(n, static_cast<char>(filler));
                expect_same_as_find(bytes, c.sought); // none
                for (size_t at = 0; at < n; ++at) {
                    bytes[at] = c.sought;
                    expect_same_as_find(bytes, c.sought);
                    // A second match later must not be the one found.
                    if (at + 9 < n) {
                        bytes[at + 9] = c.sought;
                        expect_same_as_find(bytes, c.sought);
                        bytes[at + 9] = static_cast<char>(filler);
                    }
                    bytes[at] = static_cast<char>(filler);
                }
            }
        }
    }
}

TEST(FindByte, StopsAtTheGivenEnd)
{
    // The byte sought lies just past the range: it is not in it.
    const char text[] = "abcdefghijklmnop:rest";
    const char *colon = std::strchr(text, ':');
    for (const char *end = text; end <= colon; ++end)
        EXPECT_EQ(find_byte(text, end, ':'), end);
    EXPECT_EQ(find_byte(text, colon + 1, ':'), colon);
}

TEST(FindByte, FindsNulLikeAnyOtherByte)
{
    const char text[] = "abcdefghij\0klmnopq";
    const char *end = text + sizeof text - 1;
    EXPECT_EQ(find_byte(text, end, '\0'), text + 10);
}

} // namespace
