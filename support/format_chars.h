// SPDX-License-Identifier: BSD-2-Clause
// clang-format off
// Generated from Unicode 14.0.0 by: python3.11 scripts/gen-format-chars.py > support/format_chars.h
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

struct unicode_range {
    char32_t first;
    char32_t last;
};

// Categories Cf, Zl and Zp.
inline constexpr unicode_range format_chars[] = {
    {0x00AD, 0x00AD}, // SOFT HYPHEN
    {0x0600, 0x0605}, // ARABIC NUMBER SIGN .. ARABIC NUMBER MARK ABOVE
    {0x061C, 0x061C}, // ARABIC LETTER MARK
    {0x06DD, 0x06DD}, // ARABIC END OF AYAH
    {0x070F, 0x070F}, // SYRIAC ABBREVIATION MARK
    {0x0890, 0x0891}, // ARABIC POUND MARK ABOVE .. ARABIC PIASTRE MARK ABOVE
    {0x08E2, 0x08E2}, // ARABIC DISPUTED END OF AYAH
    {0x180E, 0x180E}, // MONGOLIAN VOWEL SEPARATOR
    {0x200B, 0x200F}, // ZERO WIDTH SPACE .. RIGHT-TO-LEFT MARK
    {0x2028, 0x202E}, // LINE SEPARATOR .. RIGHT-TO-LEFT OVERRIDE
    {0x2060, 0x2064}, // WORD JOINER .. INVISIBLE PLUS
    {0x2066, 0x206F}, // LEFT-TO-RIGHT ISOLATE .. NOMINAL DIGIT SHAPES
    {0xFEFF, 0xFEFF}, // ZERO WIDTH NO-BREAK SPACE
    {0xFFF9, 0xFFFB}, // INTERLINEAR ANNOTATION ANCHOR .. INTERLINEAR ANNOTATION TERMINATOR
    {0x110BD, 0x110BD}, // KAITHI NUMBER SIGN
    {0x110CD, 0x110CD}, // KAITHI NUMBER SIGN ABOVE
    {0x13430, 0x13438}, // EGYPTIAN HIEROGLYPH VERTICAL JOINER .. EGYPTIAN HIEROGLYPH END SEGMENT
    {0x1BCA0, 0x1BCA3}, // SHORTHAND FORMAT LETTER OVERLAP .. SHORTHAND FORMAT UP STEP
    {0x1D173, 0x1D17A}, // MUSICAL SYMBOL BEGIN BEAM .. MUSICAL SYMBOL END PHRASE
    {0xE0001, 0xE0001}, // LANGUAGE TAG
    {0xE0020, 0xE007F}, // TAG SPACE .. CANCEL TAG
};

// Category Zs.
inline constexpr unicode_range space_chars[] = {
    {0x0020, 0x0020}, // SPACE
    {0x00A0, 0x00A0}, // NO-BREAK SPACE
    {0x1680, 0x1680}, // OGHAM SPACE MARK
    {0x2000, 0x200A}, // EN QUAD .. HAIR SPACE
    {0x202F, 0x202F}, // NARROW NO-BREAK SPACE
    {0x205F, 0x205F}, // MEDIUM MATHEMATICAL SPACE
    {0x3000, 0x3000}, // IDEOGRAPHIC SPACE
};
// clang-format on
