// SPDX-License-Identifier: BSD-2-Clause
#include "driver/exit_status.h"

#include "driver/shown.h"
#include "pex/pex.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

int driver_exit_status(int wait_status, const char *tool_path)
{
    if (wait_status == 0)
        return 0;
    // A stopped or continued tool has not finished; its status carries no
    // exit code worth passing on.
    if (WIFSTOPPED(wait_status))
        return 1;
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFCONTINUED(wait_status))
        return 1;

    int signal_number = WTERMSIG(wait_status);
#ifdef WCOREDUMP
    bool core_dumped = WCOREDUMP(wait_status) != 0;
#else
    bool core_dumped = false;
#endif
    // NOLINTNEXTLINE(cert-err33-c): the exit status is the report that matters.
    fprintf(stderr, "%s terminated with signal %d [%s]%s\n", driver_shown(tool_path), signal_number,
            strsignal(signal_number), core_dumped ? ", core dumped" : "");
    return 1;
}

int driver_run_failure(const char *tool_path, const char *failed_step, int errnum)
{
    // Not the tool's death: a seccomp filter, say, killed the new process in
    // the calls the start makes before the exec.
    if (failed_step == pex_start_killed_step) {
        // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
        fprintf(stderr, "Error running %s: killed by signal %d [%s] before the tool ran\n",
                driver_shown(tool_path), errnum, strsignal(errnum));
        return 1;
    }
    // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
    fprintf(stderr, "Error running %s: %s\n", driver_shown(tool_path), failed_step);
    return 1;
}
