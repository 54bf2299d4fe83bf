#include "pex/posix/parent_death.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

const char *pex_posix_end_with_parent(int report_fd, pid_t parent)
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
    // did not. A process closes its descriptors before its children are
    // handed on, so a dead parent's read end is already closed: poll shows
    // that on our write end as POLLERR (Linux) or POLLHUP (FreeBSD).
    if (report_fd >= 0) {
        pollfd end = {report_fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&end, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return "poll";
        if ((end.revents & (POLLERR | POLLHUP)) != 0) {
            errno = ESRCH;
            return "poll";
        }
    } else if (getppid() != parent) {
        errno = ESRCH; // adopted: the parent is gone
        return "getppid";
    }
#else
    (void)report_fd; // no such request on this system: the flag does nothing
    (void)parent;
#endif
    return nullptr;
}
