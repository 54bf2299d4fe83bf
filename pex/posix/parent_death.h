// SPDX-License-Identifier: BSD-2-Clause
// Ending a started child together with the process that started it.
//
// pex_posix_end_with_parent() runs in the vfork child, before its exec, for a
// stage with PEX_END_WITH_PARENT, and so keeps the child's rules: no
// allocation, no locks, only the request below, getppid and poll. It asks
// the kernel for SIGKILL when the parent dies ("prctl" on Linux, "procctl"
// on FreeBSD; nothing to ask elsewhere), then checks that the parent is
// still there: a parent that died before the request sends nothing, and the
// child, now another process's, must not run the program.
//
// SIGKILL because the program inherits the caller's signal mask and ignored
// signals: it is the one signal that no mask can block and no disposition
// can ignore or catch, and the kernel delivers it even to a child that is
// the first process of a PID namespace, which other signals do not end.
//
// The check: `parent` is getpid() as the parent saw it before vfork.
// getppid() names our parent as our PID namespace sees it, and 0 when the
// parent is outside that namespace (a caller in `unshare --pid` without
// --fork, or `nsenter -p -F`). A parent we see is alive exactly when
// getppid() still gives its pid: a parent that dies hands us to a reaper,
// which is another living process with a pid of its own. A parent we do not
// see hands us to a reaper in its own namespace or above it, which we do not
// see either, so getppid() stays 0 and tells nothing; nor does a getppid()
// that a seccomp filter fails (-1). Then the report pipe does: its read end
// is the parent's (the child closed its own copy first), and a parent that
// died has closed it, which poll shows on our write end.
// The gaps: another thread of the caller forking between the pipe's
// creation and our vfork holds a copy of the read end until that fork's exec
// or exit, and a parent that died meanwhile is taken for alive; so is one
// whose spawn had no report pipe. A caller that shares its descriptor table
// with another process (created with clone(CLONE_FILES)) leaves the read end
// open in that table when it dies, so the child takes it for alive as long
// as the other process lives. The request still stands in all these cases,
// for a parent that dies from then on.
//
// A refused request: with PEX_END_WITH_PARENT alone the start fails with
// the call's name and errno (the child reports it as a failure). With
// PEX_END_WITH_PARENT_IF_ABLE too the child sends a notice through the
// report pipe instead, a record tagged as one (posix.h) with the call's name
// and errno, and goes on to its exec without the request; the parent reads
// on for the exec record, a failure or end of file. A notice that finds the
// read end closed (EPIPE) tells of a parent gone, and the child leaves as
// for parent_watch::parent_gone. No pipe, no notice.
//
// What it cannot cover, being the kernel's rule: Linux signals when the
// thread that started the child ends, so that thread must outlive the child.
// Both systems drop the request on the exec of a set-user-ID or set-group-ID
// program; Linux on any exec in secure mode (AT_SECURE: file capabilities, a
// security-module transition too) and when the program changes its
// credentials or clears the request itself. The program's own children
// never carry it.
#pragma once

#include <sys/types.h>

enum class parent_watch {
    requested,   // the kernel ends the child with its parent (or there is no request)
    refused,     // the request failed: *step names it, errno says why
    parent_gone, // the parent died first: nobody is left to read a report
};

parent_watch pex_posix_end_with_parent(pid_t parent, int report_write, const char **step);
