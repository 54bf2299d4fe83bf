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

// "<name>: " and then the line's own pieces; the name is argv[0] or a path,
// whatever it holds, so it is shown like a word.
void write_line(const char *name, const trace_piece *pieces, size_t count)
{
    auto *line = static_cast<trace_piece *>(safe_malloc((2 + count) * sizeof(trace_piece)));
    line[0] = {name, trace_word};
    line[1] = {": ", trace_text};
    for (size_t i = 0; i < count; ++i)
        line[2 + i] = pieces[i];
    trace_line_write(line, 2 + count);
    free(line);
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
    const trace_piece pieces[] = {
        {lead, trace_text},       {program_path, trace_word}, {after, trace_text},
        {lib_prefix, trace_word}, {" libexec ", trace_text},  {libexec_prefix, trace_word},
    };
    write_line(name, pieces, sizeof pieces / sizeof *pieces);
}

void driver_trace_command(const char *name, const char *executable, const char *const *argv)
{
    // "running", the executable, then " " and each argument from element 1 on.
    size_t count = 2;
    for (const char *const *arg = argv + 1; *arg != nullptr; ++arg)
        count += 2;
    auto *pieces = static_cast<trace_piece *>(safe_malloc(count * sizeof(trace_piece)));
    pieces[0] = {"running ", trace_text};
    pieces[1] = {executable, trace_word};
    for (size_t i = 2; i < count; i += 2) {
        pieces[i] = {" ", trace_text};
        pieces[i + 1] = {argv[i / 2], trace_word};
    }
    write_line(name, pieces, count);
    free(pieces);
}

void driver_trace_failure(const char *name, const char *step, int errnum)
{
    // Fixed texts, not words: neither the step nor the reason is a path or
    // an argument. A step without a system error (errnum 0) has no reason
    // to give.
    const trace_piece pieces[] = {
        {step, trace_text}, {": ", trace_text}, {errno_text(errnum), trace_text}};
    write_line(name, pieces, errnum != 0 ? 3 : 1);
}

void driver_trace_death_refused(const char *name, const char *call, int errnum)
{
    // Fixed texts, as for a failure: neither is a path or an argument.
    const trace_piece pieces[] = {
        {"the system refused to end the tool with this program: ", trace_text},
        {call != nullptr ? call : "request", trace_text},
        {": ", trace_text},
        {errno_text(errnum), trace_text},
    };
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
    write_line(name, pieces, sizeof pieces / sizeof *pieces);
    if (!was_pending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}
