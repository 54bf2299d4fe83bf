// SPDX-License-Identifier: BSD-2-Clause
// A word shown for the shell, so that a terminal shows its bytes instead of
// acting on them, and a shell reads it back as exactly those bytes.
//
// shell_quote() writes the quoted form of the NUL-terminated `word` at `out`
// and returns its length in bytes, without a NUL; with `out` null it only
// measures, so a caller measures, allocates and then writes. The form is GNU
// ls's shell-escape style with quotes always on: the word in single quotes
// (a quote in it becomes '\''), and in $'...' between the quoted runs every
// byte that is not text a terminal shows as it is: C0 controls and DEL as
// \a \b \t \n \v \f \r or three octal digits, bytes from 0x80 up as three
// octal digits each. When the character locale (LC_CTYPE) is UTF-8, a
// sequence that mbrtowc() reads as a character stays as it is if iswprint()
// calls it printable and it is none of the format characters, line or
// paragraph separators of support/format_chars.h, which reorder or hide the
// text around them although a C library may call them printable (the
// bidirectional controls, zero-width characters, U+FEFF, the tags); a C1
// control (U+0080 to U+009F), such a character, an invalid byte or a
// sequence cut short by the end of the word is escaped byte by byte.
// Combining marks stay, the combining grapheme joiner and the variation
// selectors among them. In any other locale every byte from 0x80 up is
// escaped. bash, zsh, ksh93, mksh and BusyBox ash read $'...' (POSIX sh
// since its 2024 edition; dash 0.5.12 does not).
//
// A plain word is one a shell reads back as that one word unquoted and a
// reader sees whole: not empty, and every byte one of A-Z a-z 0-9 and
// @%+=:,./_- or, in a UTF-8 locale, part of a character shown as it is that
// is not a space (support/format_chars.h). shell_quote_is_plain() tells
// whether `word` is one. shell_quote_unless_plain() writes (or, with `out`
// null, measures) the word itself when it is plain and its quoted form
// otherwise: what stands for a word where a text has it bare. Where a text
// has the word in quotes already ('%s'), shell_quote() takes the quotes'
// place: a plain word comes out as 'word', any other as its quoted form
// alone, never quotes within quotes.
//
// shell_quote_shows_as_is() tells whether no byte of `word` would be
// escaped: a terminal can be shown the word as it stands.
//
// shell_quote_alloc() returns the quoted form NUL-terminated in a new block
// from malloc(), which the caller frees; null when it cannot be allocated.
// The others allocate nothing.
//
// Each reads the locale and never sets it: a program that wants UTF-8 text
// shown as text calls setlocale(LC_CTYPE, "") first. Reentrant as long as
// nobody changes the locale meanwhile.
#pragma once

#include <cstddef>

size_t shell_quote(char *out, const char *word);
bool shell_quote_is_plain(const char *word);
size_t shell_quote_unless_plain(char *out, const char *word);
bool shell_quote_shows_as_is(const char *word);
char *shell_quote_alloc(const char *word);
