// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/parent_death.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

const char *pex_posix_end_with_parent(pid_t parent)
{
#if defined(__linux__) || (defined(__FreeBSD__) && defined(PROC_PDEATHSIG_CTL))
#if defined(__linux__)
    if (prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGTERM), 0UL, 0UL, 0UL) != 0)
        return "prctl";
#else
    int signal = SIGTERM;
    if (procctl(P_PID, 0, PROC_PDEATHSIG_CTL, &signal) != 0)
        return "procctl";
#endif
    // From here a dying parent signals us; one that died before the request
    // did not, and we were adopted: the pid tells.
    if (getppid() != parent) {
        errno = ESRCH;
        return "getppid";
    }
#else
    (void)parent; // no such request on this system: the flag does nothing
#endif
    return nullptr;
}
