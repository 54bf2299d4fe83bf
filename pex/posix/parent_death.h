// SPDX-License-Identifier: BSD-2-Clause
// Ending a started child together with the process that started it.
//
// pex_posix_end_with_parent() runs in the vfork child, before its exec, for a
// stage with PEX_END_WITH_PARENT, and so keeps the child's rules: no
// allocation, no locks, only the request below and getppid. It asks the
// kernel for SIGTERM when the parent dies, then checks that the parent is
// still `parent`, the pid the parent recorded before vfork: a parent that
// died before the request sends nothing, and the child, now another
// process's, must not run the program. Null on success; otherwise the step
// that failed, with errno set: the request ("prctl" on Linux, "procctl" on
// FreeBSD) with its own errno, or "getppid" with ESRCH when the parent is
// already gone. On a system with no such request it does nothing.
//
// What it cannot cover, being the kernel's rule: Linux signals when the
// thread that started the child ends, so that thread must outlive the child;
// the request is dropped by the exec of a set-user-ID or set-group-ID
// program; and a program that ignores or catches SIGTERM is not ended by it.
#pragma once

#include <sys/types.h>

const char *pex_posix_end_with_parent(pid_t parent);
