// SPDX-License-Identifier: BSD-2-Clause
// Signals around a vfork.
//
// Between vfork and the exec the child runs on the parent's memory and
// stack, so none of the parent's signal handlers may run in it: a handler
// would work on the parent's data from another process, and anything it
// writes to 0, 1 or 2 would land in the stage's own streams once the child
// has moved them there. So:
// - parent: pex_posix_signals_block() blocks every signal in the spawning
//   thread right before vfork and saves the thread's mask;
//   pex_posix_signals_restore() puts the mask back once vfork has returned,
//   that is once the child has left the parent's memory.
// - child: pex_posix_child_signals(), while everything is still blocked,
//   sets every caught signal (a handler other than SIG_DFL and SIG_IGN,
//   whatever its flags) back to its default action (ignored ones stay
//   ignored, as an exec keeps them), then restores the parent's mask just
//   before the exec. A signal that arrived meanwhile then meets the default
//   action, as it would in the program about to run.
// vfork shares the parent's memory but not its table of signal actions: the
// child's changes to its dispositions leave the parent's as they were.
// SIGKILL and SIGSTOP can be neither blocked nor caught and are skipped.
// Nothing here allocates; the child's part makes only the system calls
// behind sigaction and sigprocmask, by number through syscall(2) on Linux
// and FreeBSD, since the C library's own may take its locks in the parent's
// memory (musl's sigaction for SIGABRT, FreeBSD's thread library wrappers;
// spawn_signals.cpp says why this way), and through the C library's calls
// elsewhere. A signal number the system refuses is passed over.
#pragma once

#include <csignal>

struct spawn_signals {
    sigset_t parent_mask; // the spawning thread's mask before the block
};

void pex_posix_signals_block(spawn_signals *saved);
void pex_posix_signals_restore(const spawn_signals *saved);
void pex_posix_child_signals(const spawn_signals *saved);
