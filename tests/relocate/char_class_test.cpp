// SPDX-License-Identifier: BSD-2-Clause
// The three byte tables, checked for every one of the 256 bytes against a
// table of ranges written down independently of the class rules.
#include "relocate/char_class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

struct byte_range {
    unsigned first;
    unsigned last;
    uint16_t entry;
};

// Sorted and contiguous from 0x00 to 0xff; 14 distinct entries.
constexpr byte_range expected_classes[] = {
    {0x00, 0x00, 0x0802}, {0x01, 0x08, 0x0002}, {0x09, 0x09, 0x0843}, {0x0a, 0x0a, 0x0442},
    {0x0b, 0x0c, 0x0842}, {0x0d, 0x0d, 0x0442}, {0x0e, 0x1f, 0x0002}, {0x20, 0x20, 0x0851},
    {0x21, 0x2f, 0x0030}, {0x30, 0x39, 0x0114}, {0x3a, 0x40, 0x0030}, {0x41, 0x46, 0x0390},
    {0x47, 0x5a, 0x0290}, {0x5b, 0x5e, 0x0030}, {0x5f, 0x5f, 0x0230}, {0x60, 0x60, 0x0030},
    {0x61, 0x66, 0x0318}, {0x67, 0x7a, 0x0218}, {0x7b, 0x7e, 0x0030}, {0x7f, 0x7f, 0x0002},
    {0x80, 0xff, 0x0000},
};

TEST(CharClassTable, EveryByteHasItsEntry)
{
    // The fixture itself must cover each byte exactly once.
    unsigned next = 0;
    std::set<uint16_t> distinct;
    for (const byte_range &r : expected_classes) {
        ASSERT_EQ(r.first, next);
        ASSERT_LE(r.first, r.last);
        next = r.last + 1;
        distinct.insert(r.entry);
    }
    ASSERT_EQ(next, 0x100u);
    ASSERT_EQ(distinct.size(), 14u);

    for (const byte_range &r : expected_classes) {
        for (unsigned b = r.first; b <= r.last; ++b)
            EXPECT_EQ(char_class_table[b], r.entry) << "byte 0x" << std::hex << b;
    }
}

TEST(CharCaseTables, OnlyAsciiLettersChange)
{
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned upper = b >= 0x61 && b <= 0x7a ? b - 0x20 : b;
        const unsigned lower = b >= 0x41 && b <= 0x5a ? b + 0x20 : b;
        EXPECT_EQ(char_upper_table[b], upper) << "byte 0x" << std::hex << b;
        EXPECT_EQ(char_lower_table[b], lower) << "byte 0x" << std::hex << b;
    }
}

} // namespace
