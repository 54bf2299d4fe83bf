// SPDX-License-Identifier: BSD-2-Clause
// The wrapper's exit status from the wait status of the finished tool.
//
// Decided by the platform's wait-status predicates, in this order: exit code
// 0; stopped (1); exited (its exit code); continued (1); otherwise ended by a
// signal, which prints one line naming tool_path (as driver/shown.h shows
// outside text), the signal and whether a core was written, and gives 1.
//
// driver_run_failure(): the run gave a message instead of a status. Prints
// one line naming tool_path and the failed step, or, for a start that a
// signal ended before the tool ran (pex_start_killed_step, errnum the
// signal's number), that signal; gives 1.
#pragma once

int driver_exit_status(int wait_status, const char *tool_path);

int driver_run_failure(const char *tool_path, const char *failed_step, int errnum);
