// SPDX-License-Identifier: BSD-2-Clause
// The run's own trace lines, asked for with KESH_TRACE.
//
// driver_trace_installation() switches the search lists' trace on and prints
// where the installation was found: the path it was computed from and which
// source gave that path (the path the program was started by or
// KESH_EXEC_PREFIX's, the file found on PATH for a bare name, the running
// executable as the system names it, or none: the build-time directories),
// then the library and libexec directories.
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
void driver_trace_death_refused(const char *name, const char *call, int errnum);
