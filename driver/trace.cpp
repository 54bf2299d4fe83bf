// SPDX-License-Identifier: BSD-2-Clause
#include "driver/trace.h"

#include "search/search_list.h"
#include "support/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Single quotes keep every byte but the quote itself, newlines and bytes that
// are not text included; a quote closes the string, is escaped, and opens it
// again: ' becomes '\''. The result is exact for any byte string.
size_t quoted_length(const char *word)
{
    size_t length = 2;
    for (const char *c = word; *c != '\0'; ++c)
        length += *c == '\'' ? 4 : 1;
    return length;
}

// Copies `text` without its NUL; returns the end of what it wrote.
char *put_text(char *out, const char *text)
{
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

char *put_quoted(char *out, const char *word)
{
    *out++ = '\'';
    for (const char *c = word; *c != '\0'; ++c) {
        if (*c == '\'')
            out = put_text(out, "'\\'");
        *out++ = *c;
    }
    *out++ = '\'';
    return out;
}

// One line, one write: "<name>: <text>" then, for each word, its lead and,
// unless the word is null, the word quoted.
struct line_word {
    const char *lead;
    const char *word;
};

void write_line(const char *name, const char *text, const line_word *words, size_t count)
{
    size_t length = strlen(name) + 2 + strlen(text) + 1;
    for (size_t i = 0; i < count; ++i) {
        length += strlen(words[i].lead);
        if (words[i].word != nullptr)
            length += quoted_length(words[i].word);
    }
    auto *line = static_cast<char *>(safe_malloc(length));
    char *out = put_text(line, name);
    out = put_text(out, ": ");
    out = put_text(out, text);
    for (size_t i = 0; i < count; ++i) {
        out = put_text(out, words[i].lead);
        if (words[i].word != nullptr)
            out = put_quoted(out, words[i].word);
    }
    *out++ = '\n';
    // NOLINTNEXTLINE(cert-err33-c): a trace that cannot be written changes nothing.
    fwrite(line, 1, static_cast<size_t>(out - line), stderr);
    free(line);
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
