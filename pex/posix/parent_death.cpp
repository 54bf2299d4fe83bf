// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/parent_death.h"

#include "pex/pex.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

#if defined(__linux__)
#define KESH_DEATH_REQUEST_CALL "prctl"
#elif defined(__FreeBSD__)
#define KESH_DEATH_REQUEST_CALL "procctl"
#endif

#if defined(KESH_DEATH_REQUEST_CALL)
const char *const pex_end_with_parent_call = KESH_DEATH_REQUEST_CALL;
#else
const char *const pex_end_with_parent_call = nullptr;
#endif

namespace {

// Null once the kernel has taken the request (or where there is none to
// make); otherwise the call's name, with errno set.
const char *request_death_signal()
{
#if defined(__linux__)
    if (prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGKILL), 0UL, 0UL, 0UL) != 0)
        return KESH_DEATH_REQUEST_CALL;
#elif defined(__FreeBSD__)
    int death_signal = SIGKILL;
    if (procctl(P_PID, 0, PROC_PDEATHSIG_CTL, &death_signal) != 0)
        return KESH_DEATH_REQUEST_CALL;
#endif
    return nullptr;
}

// The reasoning is in parent_death.h.
bool parent_alive(pid_t parent, int report_write)
{
    // A sandbox may fail getppid (-1) as it may fail any call: that tells
    // nothing either, and taking it for a dead parent would never run the
    // program.
    const pid_t seen = getppid();
    if (seen > 0)
        return seen == parent;
    if (report_write < 0)
        return true;
    pollfd end = {report_write, POLLOUT, 0};
    if (poll(&end, 1, 0) < 0)
        return true;
    // Linux says POLLERR for a pipe with no reader, FreeBSD POLLHUP. Only
    // Linux's answer is exercised: nothing built for FreeBSD is run.
    return (end.revents & (POLLERR | POLLHUP)) == 0;
}

} // namespace

parent_watch pex_posix_end_with_parent(pid_t parent, int report_write, const char **step)
{
    // From here a dying parent sends SIGKILL; one that died before did not.
    *step = request_death_signal();
    if (*step != nullptr)
        return parent_watch::refused;
    return parent_alive(parent, report_write) ? parent_watch::requested : parent_watch::parent_gone;
}
