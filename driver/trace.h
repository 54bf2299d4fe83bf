// SPDX-License-Identifier: BSD-2-Clause
// The run's own trace lines, asked for with KESH_TRACE.
//
// driver_trace_start() switches the trace on, before any line: it takes the
// character locale (LC_CTYPE alone) from the environment, so that UTF-8
// text in a line is shown as text, and switches the search lists' trace
// on. Only a traced run pays for the locale; LC_MESSAGES stays "C", so the
// texts of strerror() and strsignal() and every untraced message stay as
// they are, and the tool inherits the environment untouched.
// driver_trace_installation() prints where the installation was found: the
// path it was computed from and which source gave that path (the path the
// program was started by or KESH_EXEC_PREFIX's, the file found on PATH for
// a bare name, the running executable as the system names it, or none: the
// build-time directories), then the library and libexec directories.
// driver_trace_command() prints the command about to be run: the file that
// will be executed, then the tool's arguments from element 1 on.
// driver_trace_failure() prints why a run could not start: the failed step
// and, when it carries one (errnum not 0), the text of its error number,
// which the fixed message that follows does not show. Each line starts with
// `name` and ": " as the programs' other messages do. The name and every
// path and argument in a line are words, shown as support/shell_quote.h
// says: a plain word as it is, any other in single quotes, with control
// bytes and whatever is not text a terminal shows as it is in $'...', so a
// terminal shows them rather than acting on them, and a shell that reads $'...'
// reads the line back as exactly the bytes of each word. Each line goes to
// standard error in one write (support/trace_line.h). What a line is built
// in is freed once it is written; allocation failure ends the process
// (support/alloc.h).
#pragma once

void driver_trace_start();

// Where the path that the installation is computed from came from.
enum driver_installation_source {
    installation_from_given_path,         // argv[0] with a '/', or KESH_EXEC_PREFIX's
    installation_from_path_search,        // a bare argv[0] found on PATH
    installation_from_running_executable, // the system's name for the running file
    installation_from_build_time,         // no path: the build-time directories
};

void driver_trace_installation(const char *name, driver_installation_source source,
                               const char *program_path, const char *lib_prefix,
                               const char *libexec_prefix);
void driver_trace_command(const char *name, const char *executable, const char *const *argv);
void driver_trace_failure(const char *name, const char *step, int errnum);
// Once the tool has run: the system refused to end it with the program
// (`call` the refused call, null where unknown), and the text of errnum.
// A standard error with no reader left costs the line, not the exit status:
// SIGPIPE is held off for its write.
void driver_trace_death_refused(const char *name, const char *call, int errnum);
