// SPDX-License-Identifier: BSD-2-Clause
#include "driver/trace.h"

#include "search/search_list.h"
#include "support/alloc.h"
#include "support/errno_text.h"
#include "support/trace_line.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Each word of a line with the text that leads it; a null word is left out.
struct line_word {
    const char *lead;
    const char *word;
};

// "<name>: <text>", then each word's lead and the word quoted; the name
// is quoted like the words, for it is argv[0] or a path, whatever it holds.
void write_line(const char *name, const char *text, const line_word *words, size_t count)
{
    size_t pieces_count = 3 + 2 * count;
    auto *pieces = static_cast<trace_piece *>(safe_malloc(pieces_count * sizeof(trace_piece)));
    pieces[0] = {name, true};
    pieces[1] = {": ", false};
    pieces[2] = {text, false};
    for (size_t i = 0; i < count; ++i) {
        pieces[3 + 2 * i] = {words[i].lead, false};
        pieces[4 + 2 * i] = {words[i].word, true};
    }
    trace_line_write(pieces, pieces_count);
    free(pieces);
}

} // namespace

void driver_trace_start()
{
    // LC_CTYPE alone: whether bytes from 0x80 up are UTF-8 text that the
    // trace may show as it is. Nothing else the programs print or pass on
    // depends on it: LC_MESSAGES stays "C", so strerror() and strsignal()
    // keep their untranslated texts, no number is formatted by locale, and
    // the environment the tool inherits is not touched.
    (void)setlocale(LC_CTYPE, "");
    search_set_trace(1);
}

void driver_trace_installation(const char *name, driver_installation_source source,
                               const char *program_path, const char *lib_prefix,
                               const char *libexec_prefix)
{
    const char *lead = "installation from ";
    const char *after = ": lib ";
    switch (source) {
    case installation_from_given_path:
        break;
    case installation_from_path_search:
        after = " found on PATH: lib ";
        break;
    case installation_from_running_executable:
        after = " as the running executable: lib ";
        break;
    case installation_from_build_time:
        lead = "installation from the build-time directories";
        program_path = nullptr;
        break;
    }
    const line_word words[] = {
        {lead, program_path},
        {after, lib_prefix},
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
    // Plain text, not quoted: neither is a path or an argument. A step
    // without a system error (errnum 0) has no reason to give.
    const line_word reason[] = {{": ", nullptr}, {errno_text(errnum), nullptr}};
    write_line(name, step, reason, errnum != 0 ? 2 : 0);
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
