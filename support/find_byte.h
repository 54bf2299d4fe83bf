// SPDX-License-Identifier: BSD-2-Clause
// Finding a byte in a bounded run of memory.
//
// Header only, allocation free and bounded by the caller's `end`: it reads
// nothing outside [begin, end), so it also serves relocation, which stands on
// the C library alone.
#pragma once

#include <cstdint>
#include <cstring>

// The first `byte` in [begin, end), or `end` when there is none.
//
// The lists split with this (PATH and the installation's directories) are
// read once per program start and are usually a few hundred bytes. Eight
// bytes are tested at a time, so the scan costs less than the first call of
// a C library search function, which makes the dynamic loader look that
// function up.
inline const char *find_byte(const char *begin, const char *end, char byte)
{
    constexpr uint64_t ones = 0x0101010101010101U;
    constexpr uint64_t highs = 0x8080808080808080U;
    const uint64_t pattern = ones * static_cast<unsigned char>(byte);
    const char *p = begin;
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        // A byte of `word` equal to `byte` is a zero byte of x; the high bit
        // of its lane survives this test, whatever the byte order.
        uint64_t x = word ^ pattern;
        if (((x - ones) & ~x & highs) != 0)
            break;
        p += 8;
    }
    while (p != end && *p != byte)
        ++p;
    return p;
}
