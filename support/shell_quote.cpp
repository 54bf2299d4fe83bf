// SPDX-License-Identifier: BSD-2-Clause
#include "support/shell_quote.h"

#include "support/format_chars.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>

namespace {

// The quoted form being measured (`out` null) or written: the same walk does
// both, so what a caller allocates is exactly what the writing fills.
struct quoted_out {
    char *out;
    size_t length;
    bool in_quotes;  // inside '...'
    bool in_escapes; // inside $'...'
    size_t escaped;  // bytes written as escapes
};

void put(quoted_out *q, const char *text, size_t n)
{
    if (q->out != nullptr)
        memcpy(q->out + q->length, text, n);
    q->length += n;
}

// The escape of a control byte inside $'...' where ls uses a letter; null
// for the others, which get three octal digits.
const char *letter_escape(unsigned char byte)
{
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

void put_escaped(quoted_out *q, unsigned char byte)
{
    if (!q->in_escapes)
        put(q, q->in_quotes ? "'$'" : "$'", q->in_quotes ? 3 : 2);
    q->in_quotes = false;
    q->in_escapes = true;
    ++q->escaped;
    const char *letter = letter_escape(byte);
    if (letter != nullptr) {
        put(q, letter, 2);
        return;
    }
    const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                          static_cast<char>('0' + ((byte >> 3) & 7)),
                          static_cast<char>('0' + (byte & 7))};
    put(q, octal, sizeof octal);
}

// Bytes shown as they are: a quote closes the string, is escaped, and opens
// it again.
void put_plain(quoted_out *q, const char *bytes, size_t n)
{
    if (!q->in_quotes)
        put(q, "''", 2); // closes $'...', opens '...'
    q->in_quotes = true;
    q->in_escapes = false;
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\'')
            put(q, "'\\''", 4);
        else
            put(q, bytes + i, 1);
    }
}

bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f;
}

// The bytes a shell takes as part of an unquoted word wherever it stands,
// and a reader as part of a path or a name.
bool is_plain_ascii(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || (byte != '\0' && strchr("@%+=:,./_-", byte) != nullptr);
}

bool utf8_locale()
{
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

template <size_t n>
bool in_ranges(const unicode_range (&ranges)[n], char32_t code)
{
    for (const unicode_range &range : ranges) {
        if (code <= range.last)
            return code >= range.first;
    }
    return false;
}

// How one character is shown.
enum class shown_as {
    escaped, // byte by byte in $'...'
    as_is,   // as it is, inside quotes
    plain,   // as it is, and it may stand in a bare word
};

struct next_char {
    size_t length; // in bytes
    shown_as how;
};

// The character at `at`: an ASCII byte, or, in the UTF-8 locale, what
// mbrtowc() reads there. An invalid byte counts as an unprintable character
// of one byte; a sequence cut short by `end` as one unprintable character
// that runs to the end. Outside UTF-8 every byte from 0x80 up is escaped.
next_char read_char(const char *at, const char *end, bool utf8)
{
    auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x80) {
        if (is_control(byte))
            return {1, shown_as::escaped};
        return {1, is_plain_ascii(byte) ? shown_as::plain : shown_as::as_is};
    }
    if (!utf8)
        return {1, shown_as::escaped};
    mbstate_t state{};
    wchar_t wide = 0;
    auto left = static_cast<size_t>(end - at);
    size_t n = mbrtowc(&wide, at, left, &state);
    if (n == static_cast<size_t>(-2))
        return {left, shown_as::escaped};
    if (n == static_cast<size_t>(-1) || n == 0)
        return {1, shown_as::escaped};
    const auto code = static_cast<char32_t>(wide);
    if (iswprint(static_cast<wint_t>(wide)) == 0 || in_ranges(format_chars, code))
        return {n, shown_as::escaped};
    return {n, in_ranges(space_chars, code) ? shown_as::as_is : shown_as::plain};
}

// The one walk behind the quoted form; `state` starts inside the quotes.
void quote(quoted_out *state, const char *word)
{
    quoted_out &q = *state;
    const bool utf8 = utf8_locale();
    const char *end = word + strlen(word);
    put(&q, "'", 1);
    for (const char *c = word; c < end;) {
        next_char next = read_char(c, end, utf8);
        if (next.how != shown_as::escaped) {
            put_plain(&q, c, next.length);
            c += next.length;
            continue;
        }
        for (const char *stop = c + next.length; c < stop; ++c)
            put_escaped(&q, static_cast<unsigned char>(*c));
    }
    put(&q, "'", 1); // closes whichever is open
}

} // namespace

size_t shell_quote(char *out, const char *word)
{
    quoted_out q{out, 0, true, false, 0};
    quote(&q, word);
    return q.length;
}

bool shell_quote_is_plain(const char *word)
{
    const bool utf8 = utf8_locale();
    const char *end = word + strlen(word);
    for (const char *c = word; c < end;) {
        next_char next = read_char(c, end, utf8);
        if (next.how != shown_as::plain)
            return false;
        c += next.length;
    }
    return end != word;
}

size_t shell_quote_unless_plain(char *out, const char *word)
{
    if (!shell_quote_is_plain(word))
        return shell_quote(out, word);
    size_t length = strlen(word);
    if (out != nullptr)
        memcpy(out, word, length);
    return length;
}

bool shell_quote_shows_as_is(const char *word)
{
    quoted_out q{nullptr, 0, true, false, 0};
    quote(&q, word);
    return q.escaped == 0;
}

char *shell_quote_alloc(const char *word)
{
    size_t length = shell_quote(nullptr, word);
    auto *quoted = static_cast<char *>(malloc(length + 1));
    if (quoted == nullptr)
        return nullptr;
    shell_quote(quoted, word);
    quoted[length] = '\0';
    return quoted;
}
