// SPDX-License-Identifier: BSD-2-Clause
#include "driver/trace.h"

#include "search/search_list.h"
#include "support/alloc.h"
#include "support/errno_text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A word is printed in single quotes, which keep every byte but the quote
// itself: a quote closes the string, is escaped, and opens it again (' becomes
// '\''). Control bytes (C0 and DEL) are printed as GNU ls's shell-escape
// style prints them in file names, in $'...' between the quoted runs:
// "a\rb" becomes 'a'$'\r''b'. A terminal then shows what the word holds
// instead of acting on it, and the line still reads back as exactly the
// bytes it stands for in shells that read $'...' (bash, zsh, ksh93, mksh,
// BusyBox ash; POSIX sh since its 2024 edition). Bytes from 0x80 up are left
// as they are, so UTF-8 text stays readable.
bool is_control(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// The escape of a control byte inside $'...': a letter where ls uses one,
// else three octal digits.
const char *letter_escape(char c)
{
    switch (c) {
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

// A line being measured (`text` null) or written: the same walk does both,
// so the allocation is exactly what the writing fills.
struct line_out {
    char *text;
    size_t length;
};

void put(line_out *out, const char *text)
{
    size_t n = strlen(text);
    if (out->text != nullptr)
        memcpy(out->text + out->length, text, n);
    out->length += n;
}

void put_quoted(line_out *out, const char *word)
{
    bool in_quotes = true;   // inside '...'
    bool in_escapes = false; // inside $'...'
    put(out, "'");
    for (const char *c = word; *c != '\0'; ++c) {
        if (is_control(*c)) {
            if (!in_escapes)
                put(out, in_quotes ? "'$'" : "$'");
            in_quotes = false;
            in_escapes = true;
            const char *letter = letter_escape(*c);
            auto byte = static_cast<unsigned char>(*c);
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7)), '\0'};
            put(out, letter != nullptr ? letter : octal);
            continue;
        }
        if (!in_quotes)
            put(out, "''"); // closes $'...', opens '...'
        in_quotes = true;
        in_escapes = false;
        const char plain[] = {*c, '\0'};
        put(out, *c == '\'' ? "'\\''" : plain);
    }
    put(out, "'"); // closes whichever is open
}

// One line, one write: "<name>: <text>" then, for each word, its lead and,
// unless the word is null, the word quoted.
struct line_word {
    const char *lead;
    const char *word;
};

void put_line(line_out *out, const char *name, const char *text, const line_word *words,
              size_t count)
{
    put(out, name);
    put(out, ": ");
    put(out, text);
    for (size_t i = 0; i < count; ++i) {
        put(out, words[i].lead);
        if (words[i].word != nullptr)
            put_quoted(out, words[i].word);
    }
    put(out, "\n");
}

void write_line(const char *name, const char *text, const line_word *words, size_t count)
{
    line_out measured{nullptr, 0};
    put_line(&measured, name, text, words, count);
    line_out line{static_cast<char *>(safe_malloc(measured.length)), 0};
    put_line(&line, name, text, words, count);
    // NOLINTNEXTLINE(cert-err33-c): a trace that cannot be written changes nothing.
    fwrite(line.text, 1, line.length, stderr);
    free(line.text);
}

} // namespace

void driver_trace_installation(const char *name, const char *program_path, const char *lib_prefix,
                               const char *libexec_prefix)
{
    search_set_trace(1);
    const line_word words[] = {
        {program_path != nullptr ? "installation from " : "installation from no program path",
         program_path},
        {": lib ", lib_prefix},
        {" libexec ", libexec_prefix},
    };
    write_line(name, "", words, sizeof words / sizeof *words);
}

void driver_trace_command(const char *name, const char *executable, const char *const *argv)
{
    size_t count = 1;
    for (const char *const *arg = argv + 1; *arg != nullptr; ++arg)
        ++count;
    auto *words = static_cast<line_word *>(safe_malloc(count * sizeof(line_word)));
    words[0] = {"", executable};
    for (size_t i = 1; i < count; ++i)
        words[i] = {" ", argv[i]};
    write_line(name, "running ", words, count);
    free(words);
}

void driver_trace_failure(const char *name, const char *step, int errnum)
{
    // Plain text, not quoted: neither is a path or an argument.
    const line_word words[] = {{": ", nullptr}, {errno_text(errnum), nullptr}};
    write_line(name, step, words, sizeof words / sizeof *words);
}

void driver_trace_death_refused(const char *name, const char *call, int errnum)
{
    // Plain text, as for a failure: neither is a path or an argument.
    const line_word words[] = {{call != nullptr ? call : "request", nullptr},
                               {": ", nullptr},
                               {errno_text(errnum), nullptr}};
    // Signal hygiene: the exit status to come is the tool's, and a reader of
    // standard error that left during the run must not turn it into death
    // by SIGPIPE. The signal is held for the write and one that the write
    // raised is taken back; one pending before stays pending, and the mask
    // and disposition are as they were.
    sigset_t pipe_signal;
    sigset_t saved;
    sigset_t pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_signal, &saved);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    write_line(name, "the system refused to end the tool with this program: ", words,
               sizeof words / sizeof *words);
    if (!was_pending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}
