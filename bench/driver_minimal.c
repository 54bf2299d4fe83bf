/* SPDX-License-Identifier: BSD-2-Clause */
/* The floor a wrapper is measured against: builds the argument vector
 * "<tool> --plugin <plug-in> <arguments...>" and starts the tool with the
 * safety work any careful wrapper does, nothing more:
 *   - SIGCHLD set to its default, so an ignored one cannot hide the status;
 *   - every signal blocked from before vfork until the child has restored
 *     the mask, so no handler runs on the stack the two share;
 *   - in the child, the death signal (SIGKILL) requested and the parent
 *     checked against the pid saved before vfork;
 * then execv, wait, and the tool's exit code. No search, no relocation, no
 * messages, no handler reset (this program installs none), and no signal
 * passed on to the tool. Built with the programs' own compile and link
 * options (bench/driver.cmake; bench/driver_cost.sh takes them from the
 * kesh-nm link), -z now among them.
 * Usage: driver_minimal <tool path> <plug-in path> [arguments...] */
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

static int end_with_parent(void)
{
#if defined(__linux__)
    return prctl(PR_SET_PDEATHSIG, (unsigned long)SIGKILL, 0UL, 0UL, 0UL);
#elif defined(__FreeBSD__)
    int sig = SIGKILL;
    return procctl(P_PID, 0, PROC_PDEATHSIG_CTL, &sig);
#else
    return 0;
#endif
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    char **tool_argv = malloc(((size_t)argc + 2) * sizeof *tool_argv);
    if (tool_argv == NULL)
        return 1;
    tool_argv[0] = argv[1];
    tool_argv[1] = "--plugin";
    tool_argv[2] = argv[2];
    for (int i = 3; i <= argc; ++i)
        tool_argv[i] = argv[i];

    signal(SIGCHLD, SIG_DFL);
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    pid_t parent = getpid();
    pid_t pid = vfork();
    if (pid == 0) {
        if (end_with_parent() != 0 || getppid() != parent)
            _exit(127);
        sigprocmask(SIG_SETMASK, &old, NULL);
        execv(tool_argv[0], tool_argv);
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &old, NULL);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
