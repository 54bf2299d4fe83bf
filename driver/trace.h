// SPDX-License-Identifier: BSD-2-Clause
// The run's own trace lines, asked for with KESH_TRACE.
//
// driver_trace_installation() switches the search lists' trace on and prints
// where the installation was found: the program path it was computed from
// (the file found on PATH when the program was started by a bare name; or
// that there was none) and the library and libexec directories.
// driver_trace_command() prints the command about to be run: the file that
// will be executed, then the tool's arguments from element 1 on.
// driver_trace_failure() prints why a run could not start: the failed step
// and the text of its error number, which the fixed message that follows
// does not show. Each line starts with `name` and ": " as the programs'
// other messages do, and every path and argument in it is quoted for the
// shell: in single quotes, with control bytes (C0 and DEL) in $'...' as GNU
// ls's shell-escape style prints them ('a'$'\r''b'), so a terminal shows
// them rather than acting on them. bash, zsh, ksh93, mksh and BusyBox ash
// read such a line back as exactly the bytes of each word (POSIX sh has
// $'...' since its 2024 edition; dash 0.5.12 does not read it). Each line
// goes to standard error in one write; on a pipe or FIFO POSIX keeps a write
// of at most PIPE_BUF bytes whole (512 at least, 4096 on Linux), so shorter
// lines of programs run side by side do not mix there. A longer line, or
// one written to another kind of file, may. What a line is built in is
// freed once it is written; allocation failure ends the process
// (support/alloc.h).
#pragma once

void driver_trace_installation(const char *name, const char *program_path, const char *lib_prefix,
                               const char *libexec_prefix);
void driver_trace_command(const char *name, const char *executable, const char *const *argv);
void driver_trace_failure(const char *name, const char *step, int errnum);
// Once the tool has run: the system refused to end it with the program
// (`call` the refused call, null where unknown), and the text of errnum.
// A standard error with no reader left costs the line, not the exit status:
// SIGPIPE is held off for its write.
void driver_trace_death_refused(const char *name, const char *call, int errnum);
