// The byte at each offset of the data that pex_child's "gen" writes; tests
// check a pipeline's output against it byte for byte. Not periodic on any
// power-of-two boundary, so a lost or repeated buffer shows.
#pragma once

constexpr unsigned char pattern_byte(unsigned long long offset)
{
    return static_cast<unsigned char>(offset * 131 + (offset >> 13) + (offset >> 21));
}
