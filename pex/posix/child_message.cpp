// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/child_message.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace {

// The line so far, on the child's stack; written out when full and at the end.
struct line_out {
    int fd;
    bool lost; // a write failed
    size_t used;
    char bytes[256];
};

// Each write is retried through EINTR and short counts: after a failed exec
// the caller's mask is back, so a signal may cut one short.
void flush(line_out *out)
{
    const char *at = out->bytes;
    size_t left = out->used;
    out->used = 0;
    while (left > 0) {
        ssize_t n = write(out->fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out->lost = true;
            return;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
}

void put(line_out *out, const char *text, size_t n)
{
    while (n > 0) {
        if (out->used == sizeof out->bytes)
            flush(out);
        size_t room = sizeof out->bytes - out->used;
        size_t piece = n < room ? n : room;
        memcpy(out->bytes + out->used, text, piece);
        out->used += piece;
        text += piece;
        n -= piece;
    }
}

void put(line_out *out, const char *text)
{
    put(out, text, strlen(text));
}

bool is_plain(const char *word)
{
    static const char punctuation[] = "@%+=:,./_-";
    if (*word == '\0')
        return false;
    for (; *word != '\0'; ++word) {
        const char c = *word;
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && memchr(punctuation, c, sizeof punctuation - 1) == nullptr)
            return false;
    }
    return true;
}

// The escape of one byte inside $'...': a letter where ls uses one, three
// octal digits otherwise.
void put_escape(line_out *out, unsigned char byte)
{
    static const char letters[] = "\a\b\t\n\v\f\r";
    static const char names[] = "abtnvfr";
    const auto *letter = static_cast<const char *>(memchr(letters, byte, sizeof letters - 1));
    if (letter != nullptr) {
        const char escape[] = {'\\', names[letter - letters]};
        put(out, escape, sizeof escape);
        return;
    }
    const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                          static_cast<char>('0' + ((byte >> 3) & 7)),
                          static_cast<char>('0' + (byte & 7))};
    put(out, octal, sizeof octal);
}

// The word in single quotes; a run of bytes that are not printable ASCII
// leaves them for $'...' and comes back into them after.
void put_quoted(line_out *out, const char *word)
{
    bool escaping = false;
    put(out, "'");
    for (const char *c = word; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        const bool shown = byte >= 0x20 && byte < 0x7f;
        if (shown && escaping)
            put(out, "''"); // closes $'...', opens '...'
        else if (!shown && !escaping)
            put(out, "'$'"); // closes '...', opens $'...'
        escaping = !shown;
        if (!shown)
            put_escape(out, byte);
        else if (byte == '\'')
            put(out, "'\\''");
        else
            put(out, c, 1);
    }
    put(out, "'"); // closes whichever is open
}

// A plain word as it stands, in single quotes when `in_quotes`; any other
// word (a null one is empty) in its quoted form alone.
void put_word(line_out *out, const char *word, bool in_quotes)
{
    if (word == nullptr || !is_plain(word)) {
        put_quoted(out, word != nullptr ? word : "");
        return;
    }
    if (in_quotes)
        put(out, "'");
    put(out, word);
    if (in_quotes)
        put(out, "'");
}

// `value` in decimal: strerror and the C library's formatters may take
// locale locks or load a message catalogue, and a thread of the caller may
// hold those locks, stalling the child and with it the parent. Worked in
// the negative range, so that INT_MIN needs no special case.
void put_decimal(line_out *out, int value)
{
    char digits[12];
    char *p = digits + sizeof digits;
    int rest = value < 0 ? value : -value;
    do {
        *--p = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        *--p = '-';
    put(out, p, static_cast<size_t>(digits + sizeof digits - p));
}

} // namespace

bool pex_posix_child_message(int fd, const char *prog_name, const char *executable,
                             const char *step, int errnum)
{
    line_out out;
    out.fd = fd;
    out.lost = false;
    out.used = 0;
    put_word(&out, prog_name, false);
    put(&out, ": error trying to exec ");
    put_word(&out, executable, true);
    put(&out, ": ");
    put(&out, step != nullptr ? step : "");
    put(&out, ": errno ");
    put_decimal(&out, errnum);
    put(&out, "\n");
    flush(&out);
    return !out.lost;
}
