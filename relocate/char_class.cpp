// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/char_class.h"

// Each entry is computed from the class rules at compile time; no entry is
// typed out, so a rule and the table can never disagree.

namespace {

// The rules are written with character literals; they mean ASCII bytes.
static_assert('A' == 0x41 && 'a' == 0x61 && '0' == 0x30 && '_' == 0x5f);

// Both bounds are inclusive, so in_range(c, '\t', '\r') holds for each byte from 0x09 through
// 0x0d.
constexpr bool in_range(unsigned c, unsigned first, unsigned last)
{
    return c >= first && c <= last;
}

// Each bit is decided on its own, so a byte can carry several: for '_' (0x5f) that is PRINT, PUNCT
// and IDSTART, and for 'a' (0x61) it is LOWER, PRINT, XDIGIT and IDSTART. Bytes 0x80 and up match
// no test and get 0.
constexpr uint16_t class_of(unsigned c)
{
    const bool upper = in_range(c, 'A', 'Z');
    const bool lower = in_range(c, 'a', 'z');
    const bool digit = in_range(c, '0', '9');
    const bool print = in_range(c, 0x20, 0x7e);

    unsigned bits = 0;
    if (c == '\t' || c == ' ')
        bits |= CHAR_BLANK;
    // 0x7f is a control byte and is not printable, because the print range stops at 0x7e.
    if (c < 0x20 || c == 0x7f)
        bits |= CHAR_CONTROL;
    if (digit)
        bits |= CHAR_DIGIT;
    if (lower)
        bits |= CHAR_LOWER;
    if (print)
        bits |= CHAR_PRINT;
    // Space is printable but is not punctuation, and '_' counts as punctuation even though it also
    // starts identifiers.
    if (print && c != ' ' && !upper && !lower && !digit)
        bits |= CHAR_PUNCT;
    if (in_range(c, '\t', '\r') || c == ' ')
        bits |= CHAR_SPACE;
    if (upper)
        bits |= CHAR_UPPER;
    if (digit || in_range(c, 'A', 'F') || in_range(c, 'a', 'f'))
        bits |= CHAR_XDIGIT;
    if (upper || lower || c == '_')
        bits |= CHAR_IDSTART;
    if (c == '\n' || c == '\r')
        bits |= CHAR_VSPACE;
    // Vertical tab and form feed count as horizontal here, and so does NUL.
    if (c == '\0' || c == '\t' || c == '\v' || c == '\f' || c == ' ')
        bits |= CHAR_HSPACE;
    return static_cast<uint16_t>(bits);
}

constexpr unsigned char upper_of(unsigned c)
{
    // For 'q' (0x71) the result is 0x71 - 0x61 + 0x41 = 0x51, which is 'Q'. Every byte outside
    // a-z, 0x80 and up included, maps to itself.
    return static_cast<unsigned char>(in_range(c, 'a', 'z') ? c - 'a' + 'A' : c);
}

constexpr unsigned char lower_of(unsigned c)
{
    // This mirrors upper_of: only A-Z move, each by +0x20.
    return static_cast<unsigned char>(in_range(c, 'A', 'Z') ? c - 'A' + 'a' : c);
}

} // namespace

// Expands to rule(0x00), rule(0x01), ..., rule(0xff): the 256 initialisers.
#define KESH_BYTES_16(rule, high)                                                                  \
    rule((high) | 0x0), rule((high) | 0x1), rule((high) | 0x2), rule((high) | 0x3),                \
        rule((high) | 0x4), rule((high) | 0x5), rule((high) | 0x6), rule((high) | 0x7),            \
        rule((high) | 0x8), rule((high) | 0x9), rule((high) | 0xa), rule((high) | 0xb),            \
        rule((high) | 0xc), rule((high) | 0xd), rule((high) | 0xe), rule((high) | 0xf)
// The high nibble is chosen here and the low nibble in KESH_BYTES_16, so entry i is always rule(i)
// and entries stay in byte order.
#define KESH_BYTES_256(rule)                                                                       \
    KESH_BYTES_16(rule, 0x00), KESH_BYTES_16(rule, 0x10), KESH_BYTES_16(rule, 0x20),               \
        KESH_BYTES_16(rule, 0x30), KESH_BYTES_16(rule, 0x40), KESH_BYTES_16(rule, 0x50),           \
        KESH_BYTES_16(rule, 0x60), KESH_BYTES_16(rule, 0x70), KESH_BYTES_16(rule, 0x80),           \
        KESH_BYTES_16(rule, 0x90), KESH_BYTES_16(rule, 0xa0), KESH_BYTES_16(rule, 0xb0),           \
        KESH_BYTES_16(rule, 0xc0), KESH_BYTES_16(rule, 0xd0), KESH_BYTES_16(rule, 0xe0),           \
        KESH_BYTES_16(rule, 0xf0)

// constinit turns any initialiser that cannot be evaluated at compile time into a build error, so
// the tables never need filling at run time.
constinit const uint16_t char_class_table[256] = {KESH_BYTES_256(class_of)};
constinit const unsigned char char_upper_table[256] = {KESH_BYTES_256(upper_of)};
constinit const unsigned char char_lower_table[256] = {KESH_BYTES_256(lower_of)};

#undef KESH_BYTES_256
#undef KESH_BYTES_16
