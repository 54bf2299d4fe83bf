#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Print support/format_chars.h: the code point ranges that quoting escapes
although the C library may call them printable (Unicode categories Cf, Zl
and Zp), and the spaces (category Zs) that a plain word may not hold.

The table is pinned to one Unicode version, the one Python 3.11's
unicodedata carries; another version stops the script rather than print a
table that differs from what the tests were written against.

    python3.11 scripts/gen-format-chars.py > support/format_chars.h
"""
import sys
import unicodedata

PINNED = "14.0.0"


def ranges(categories):
    """Sorted, non-overlapping [first, last] runs of the given categories."""
    runs = []
    for code in range(sys.maxunicode + 1):
        if unicodedata.category(chr(code)) not in categories:
            continue
        if runs and runs[-1][1] == code - 1:
            runs[-1][1] = code
        else:
            runs.append([code, code])
    return runs


def table(name, comment, runs):
    lines = [f"// {comment}", f"inline constexpr unicode_range {name}[] = {{"]
    for first, last in runs:
        names = unicodedata.name(chr(first), "")
        if last != first:
            names += " .. " + unicodedata.name(chr(last), "")
        lines.append(f"    {{0x{first:04X}, 0x{last:04X}}}, // {names}".rstrip())
    lines.append("};")
    return "\n".join(lines)


def main():
    if unicodedata.unidata_version != PINNED:
        sys.exit(f"unicodedata is Unicode {unicodedata.unidata_version}, "
                 f"the table is pinned to {PINNED}: run this with Python 3.11")
    print(f"""// SPDX-License-Identifier: BSD-2-Clause
// clang-format off
// Generated from Unicode {PINNED} by: python3.11 scripts/gen-format-chars.py > support/format_chars.h
// Do not edit; regenerate, and let the tests that check it run.
//
// format_chars: every code point of the categories Cf (format: the
// bidirectional controls, zero-width characters, the byte order mark, the
// tag characters), Zl and Zp (line and paragraph separators). A C library
// may call them printable, yet a terminal shown one raw reorders or hides
// the text around it, so quoting escapes them byte by byte. Variation
// selectors (U+FE00..U+FE0F, category Mn) and the combining grapheme joiner
// (U+034F, Mn) are not among them and stay as they are, as every combining
// mark does: "cafe" + U+0301 must stay readable.
//
// space_chars: the spaces of category Zs. Shown as they are, but never
// printed bare: a reader could not tell one from the space between words.
//
// Both tables are sorted and their ranges do not overlap or touch, so a
// lookup can stop at the first range that ends at or after the character.
#pragma once

struct unicode_range {{
    char32_t first;
    char32_t last;
}};
""")
    print(table("format_chars", "Categories Cf, Zl and Zp.", ranges({"Cf", "Zl", "Zp"})))
    print()
    print(table("space_chars", "Category Zs.", ranges({"Zs"})))
    print("// clang-format on")


if __name__ == "__main__":
    main()
