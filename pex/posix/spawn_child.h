// SPDX-License-Identifier: BSD-2-Clause
// The vfork child's side of a spawn.
//
// pex_posix_spawn() prepares a spawn_plan before it calls vfork; the child
// runs pex_posix_spawn_child() on it and leaves only through the exec or
// _exit. The child borrows the parent's memory and stack while the parent is
// suspended, so the routine reads the plan, writes nothing of the parent's
// but `environ` (restored by the parent) and errno (which the parent keeps
// aside and puts back), and calls only close, dup2, write, strlen, memcpy,
// memchr, the signal calls of spawn_signals.h (straight to the kernel on
// Linux and FreeBSD), pex_posix_end_with_parent (the parent-death request,
// getppid and poll), the exec and _exit: no allocation, no stdio, no locale,
// no locks, no strerror (its fallback message, child_message.h, gives the
// error number in digits), and no first call into the dynamic linker: the
// program is bound before it starts anything (posix.h, Binding). Of these,
// close, write, poll and the exec are cancellation points in the C library;
// the parent turns cancellation off around the child, so none of them acts
// on a cancel meant for the caller. The child starts with every signal
// blocked by the parent, so no handler of the parent's can run on the
// parent's memory in it; just before the exec it sets caught signals back
// to their default action and takes the parent's mask again
// (spawn_signals.h), and then sends the exec record (posix.h): a signal
// that ends it before that record is a start killed before its program ran.
#pragma once

#include "pex/pex.h"
#include "pex/posix/spawn_signals.h"

// Filled with designated initializers, so that no two descriptors can trade
// places unseen.
struct spawn_plan {
    const char *prog_name; // first word of the fallback message
    int flags;             // PEX_USE_PATH, PEX_MERGE_STDERR, PEX_END_WITH_PARENT(_IF_ABLE)
    const char *executable;
    char *const *argv;
    char *const *env;   // null: keep the inherited environment
    int in;             // becomes 0
    int out;            // becomes 1
    int err;            // becomes 2
    int close_in_child; // -1: none
    int report_read;    // error pipe ends, both close-on-exec; -1: no pipe
    int report_write;
    const spawn_signals *signals; // the parent's mask, saved when it blocked all
    pid_t parent;                 // getpid() before vfork, with PEX_END_WITH_PARENT
};

[[noreturn]] __attribute__((noinline)) void pex_posix_spawn_child(const spawn_plan *plan);
