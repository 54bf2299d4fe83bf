// SPDX-License-Identifier: BSD-2-Clause
// Link-time fault injection for the POSIX backend's system calls.
//
// The fault test binary is linked with --wrap for pipe2, vfork, sleep, dup2,
// close, read, write, wait4 and waitpid. While a FaultGuard lives, each
// wrapper counts the calls that match its plan and fails the chosen ones
// with the plan's errno; outside a guard every call goes straight through.
// sleep is never slept under a guard: the requested intervals are recorded.
// `read_limit` cuts reads short.
// With `signal_in_child` set, each close made by a process other than the
// guard's (a vfork child, before its exec) first sends that signal to the
// process making it.
//
// The wrappers run in vfork children too, which share this memory: the
// counts a child makes are the parent's counts, and the wrappers do nothing
// but integer work, getpid and kill, so they stay safe to run there.
#pragma once

struct fault_plan {
    int first; // 1-based number of the first matching call to fail; 0: none
    int count; // consecutive matching calls that fail from there
    int fd;    // only calls on this descriptor match; -1: every call
    int error; // errno of a failed call
    int seen;  // matching calls so far
};

struct fault_state {
    fault_plan pipe2, vfork, dup2, close, read, write, wait4, waitpid;
    unsigned sleeps[8];
    int sleep_count;
    int pipe2_fds[2]; // the last pair pipe2 handed out
    int closed[64];   // descriptors passed to close, in order
    int closed_count;
    int dup2_count;
    int signal_in_child; // 0: none
    // Above 0: every read asks for at most this many bytes, as a reader that
    // runs ahead of its writer may get them.
    int read_limit;
    int guard_pid; // the process that made the guard
};

extern fault_state faults;

class FaultGuard {
  public:
    FaultGuard();
    FaultGuard(const FaultGuard &) = delete;
    FaultGuard &operator=(const FaultGuard &) = delete;
    ~FaultGuard();
};

// Fail `count` matching calls from the `first`-th on.
inline void fail_calls(fault_plan &plan, int first, int error, int count = 1, int fd = -1)
{
    plan.first = first;
    plan.count = count;
    plan.error = error;
    plan.fd = fd;
}
