// SPDX-License-Identifier: BSD-2-Clause
// Locale-independent ASCII character classes and case maps.
//
// All three tables have 256 entries indexed by the byte read as unsigned;
// bytes 0x80 to 0xff carry no class and map to themselves. They are computed
// at compile time from the class rules below.
#pragma once

#include <cstdint>

enum : uint16_t {
    CHAR_BLANK = 0x0001,   // tab, space
    CHAR_CONTROL = 0x0002, // 0x00-0x1f, 0x7f
    CHAR_DIGIT = 0x0004,   // 0-9
    CHAR_LOWER = 0x0008,   // a-z
    CHAR_PRINT = 0x0010,   // 0x20-0x7e
    CHAR_PUNCT = 0x0020,   // printable, not space, letter or digit
    CHAR_SPACE = 0x0040,   // 0x09-0x0d, space
    CHAR_UPPER = 0x0080,   // A-Z
    CHAR_XDIGIT = 0x0100,  // 0-9, A-F, a-f
    CHAR_IDSTART = 0x0200, // letters and '_'
    CHAR_VSPACE = 0x0400,  // line feed, carriage return
    CHAR_HSPACE = 0x0800,  // NUL, tab, vertical tab, form feed, space
};

extern const uint16_t char_class_table[256];
extern const unsigned char char_upper_table[256];
extern const unsigned char char_lower_table[256];
