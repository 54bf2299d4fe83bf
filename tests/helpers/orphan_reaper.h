// SPDX-License-Identifier: BSD-2-Clause
// For tests that kill a process and then look at what it had started: while
// an OrphanReaper lives, the test process adopts the orphans of its
// descendants, so a grandchild whose parent died can be waited for by its
// pid and its wait status read. Linux and FreeBSD; elsewhere on() is false
// and the test has nothing to wait with.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

class OrphanReaper {
  public:
    OrphanReaper() : on_(adopt(true)) {}
    OrphanReaper(const OrphanReaper &) = delete;
    OrphanReaper &operator=(const OrphanReaper &) = delete;
    ~OrphanReaper()
    {
        if (on_)
            adopt(false);
    }
    bool on() const { return on_; }

  private:
    static bool adopt(bool on)
    {
#if defined(__linux__)
        return prctl(PR_SET_CHILD_SUBREAPER, on ? 1UL : 0UL, 0UL, 0UL, 0UL) == 0;
#elif defined(__FreeBSD__)
        return procctl(P_PID, getpid(), on ? PROC_REAP_ACQUIRE : PROC_REAP_RELEASE, nullptr) == 0;
#else
        (void)on;
        return false;
#endif
    }
    bool on_;
};

// The wait status of child `pid` (-1: of whichever child ends first) once it
// has ended, collected; -1 when it is still running after `limit_ms`
// milliseconds or is no child of ours. -1 serves for an orphan whose pid we
// cannot learn, such as the first process of a PID namespace of its own.
inline int wait_ended_within(pid_t pid, int limit_ms)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got > 0)
            return status;
        if (got < 0 && errno != EINTR)
            return -1;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed_ms =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (elapsed_ms >= limit_ms)
            return -1;
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

// Ends and collects a child that a failed test left running.
inline void end_and_collect(pid_t pid)
{
    if (pid <= 0 || kill(pid, SIGKILL) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
