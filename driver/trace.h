// SPDX-License-Identifier: BSD-2-Clause
// The run's own two trace lines, asked for with KESH_TRACE.
//
// driver_trace_installation() switches the search lists' trace on and prints
// where the installation was found: the program path it was computed from
// (or that there was none) and the library and libexec directories.
// driver_trace_command() prints the command about to be run: the file that
// will be executed, then the tool's arguments from element 1 on. Each line
// starts with `name` and ": " as the programs' other messages do, and every
// path and argument in it is quoted for a POSIX shell, which reads each back
// as exactly the bytes it stands for; a newline inside an argument stays
// inside its quotes. Each line goes to standard error in one call, so lines
// of programs run side by side do not mix. What a line is built in is freed
// once it is written; allocation failure ends the process (support/alloc.h).
#pragma once

void driver_trace_installation(const char *name, const char *program_path, const char *lib_prefix,
                               const char *libexec_prefix);
void driver_trace_command(const char *name, const char *executable, const char *const *argv);
