// SPDX-License-Identifier: BSD-2-Clause
// Signals meant for the program reach its tool, as if the tool had been
// started in the program's place.
//
// driver_relay_install(), first thing in a run, catches SIGTERM, SIGINT,
// SIGHUP and SIGQUIT, each only when the caller left it neither ignored nor
// blocked (a background job of sh, nohup): what the caller set is never
// undone. Before the start, and after the tool has been collected, the
// handler ends the program at once with the signal (there is no tool to
// reach, and a program blocked in a write or an open must not sit on it);
// from the start until then it only records the signal. It
// sends nothing, since a kill from a handler could hit a pid not yet known
// or already reused.
// SIGUSR1, SIGUSR2, SIGALRM and the stop signals are not passed on; SIGKILL
// reaches the tool through the death signal the start requests.
//
// driver_relay_run() is pex_run_once() with no output or error name (same
// calls, same messages, same status and errnum), the tool's pid kept: a
// signal recorded before the start means no start, and the program dies of
// it. After the start the caught signals and SIGCHLD stay blocked until the
// tool has been collected; each caught one that arrives is sent to the tool with kill()
// until the tool has ended (learnt without collecting it, so its pid cannot
// be reused), unless the kernel sent it (si_code SI_KERNEL: the terminal's
// INTR, QUIT or hangup, which reached the tool already in the same process
// group). A hangup's SIGHUP to a program that leads its session (ssh -t,
// a terminal emulator's command) went to the program alone and is passed
// on. A kill aimed at the whole group by a process reaches the tool twice:
// once itself, once passed on. Where the system refuses the waiting calls
// (a seccomp filter failing waitid or sigtimedwait), the caught signals get
// their default action back and are unblocked: one sent then ends the
// program, and the death signal the tool; where it refuses the kill that
// passes one on, the program dies of that signal. The handlers are not removed:
// the vfork child resets them for the tool, and the process ends soon after.
//
// driver_relay_end(sig): when the program received `sig` (passed on, or
// from the terminal) and the tool or its start was ended by that same
// signal, the program dies of it too, silently, and without a core file for
// SIGQUIT; otherwise it returns and the usual exit status rules apply.
//
// Nothing here allocates or prints; the state is the process's own (one run
// per process).
#pragma once

void driver_relay_install();

const char *driver_relay_run(int flags, const char *executable, char *const *argv,
                             const char *prog_name, int *status, int *errnum);

void driver_relay_end(int sig);

// A signal recorded and never passed on, because the run stopped before a
// start or its start failed: the program dies of it, as driver_relay_end()
// would have it die, instead of returning its own failure's status.
void driver_relay_end_unpassed();
