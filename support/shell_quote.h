// SPDX-License-Identifier: BSD-2-Clause
// A word quoted for the shell, so that a terminal shows its bytes instead of
// acting on them, and a shell reads it back as exactly those bytes.
//
// shell_quote() writes the quoted form of the NUL-terminated `word` at `out`
// and returns its length in bytes, without a NUL; with `out` null it only
// measures, so a caller measures, allocates and then writes. The form is GNU
// ls's shell-escape style with quotes always on: the word in single quotes
// (a quote in it becomes '\''), and in $'...' between the quoted runs every
// byte that is not printable text: C0 controls and DEL as \a \b \t \n \v \f
// \r or three octal digits, bytes from 0x80 up as three octal digits each.
// When the character locale (LC_CTYPE) is UTF-8, a sequence that mbrtowc()
// reads as a character that iswprint() calls printable stays as it is; a C1
// control (U+0080 to U+009F), an invalid byte or a sequence cut short by the
// end of the word is escaped byte by byte. In any other locale every byte
// from 0x80 up is escaped. bash, zsh, ksh93, mksh and BusyBox ash read
// $'...' (POSIX sh since its 2024 edition; dash 0.5.12 does not).
//
// shell_quote_shows_as_is() tells whether no byte of `word` would be
// escaped: a terminal can be shown the word as it stands.
//
// shell_quote_alloc() returns the quoted form NUL-terminated in a new block
// from malloc(), which the caller frees; null when it cannot be allocated.
//
// It reads the locale and never sets it: a program that wants UTF-8 text
// shown as text calls setlocale(LC_CTYPE, "") first. Nothing is allocated;
// reentrant as long as nobody changes the locale meanwhile.
#pragma once

#include <cstddef>

size_t shell_quote(char *out, const char *word);
bool shell_quote_shows_as_is(const char *word);
char *shell_quote_alloc(const char *word);
