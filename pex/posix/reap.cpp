// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/slots.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

int pex_posix_reap(pex_pipeline * /*pex*/, pid_t pid, int *status, pex_cpu_usage *usage, int force,
                   const char **errmsg, int *errnum)
{
    if (force != 0)
        kill(pid, SIGTERM); // the child may be gone already; the wait tells

    // A signal caught while the child runs must not lose its status: an
    // interrupted wait is made again.
    pid_t waited;
    if (usage != nullptr) {
        rusage ru{};
        do {
            waited = wait4(pid, status, 0, &ru);
        } while (waited < 0 && errno == EINTR);
        if (waited >= 0) {
            usage->user_sec = ru.ru_utime.tv_sec;
            usage->user_usec = ru.ru_utime.tv_usec;
            usage->sys_sec = ru.ru_stime.tv_sec;
            usage->sys_usec = ru.ru_stime.tv_usec;
        }
    } else {
        do {
            waited = waitpid(pid, status, 0);
        } while (waited < 0 && errno == EINTR);
    }
    if (waited < 0) {
        *errmsg = "wait";
        *errnum = errno;
        return -1;
    }
    return 0;
}
