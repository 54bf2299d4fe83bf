// SPDX-License-Identifier: BSD-2-Clause
#include "death_request_faults.h"

#include <cerrno>
#include <unistd.h>

#if defined(__linux__)
#include <cstdarg>
#include <sys/prctl.h>
#elif defined(__FreeBSD__)
#include <sys/procctl.h>
#endif

// The one plan both wrappers read. A vfork child shares this memory with the process that set it,
// so the `calls` the child counts are seen by the test afterwards.
death_request_plan death_request;

namespace {

// 0 to make the request, or -1 with errno set to fail it.
int before_request()
{
    // Counted before the action is chosen, so passed and failed requests are counted alike.
    ++death_request.calls;
    switch (death_request.action) {
    case death_request_action::pass:
        return 0;
    case death_request_action::fail:
        errno = death_request.error;
        return -1;
    case death_request_action::parent_dies_first:
        break;
    }
    // The test kills the parent itself: a parent in another PID namespace
    // has no pid that we could name.
    pid_t self = getpid();
    // A short or failed write of the pid makes the real request at once, just as `pass` would,
    // without waiting for release.
    if (write(death_request.pid_fd, &self, sizeof self) != static_cast<ssize_t>(sizeof self))
        return 0;
    char byte;
    ssize_t got;
    // Reads until end of file or an error other than EINTR. The test closes its write end of the
    // release pipe only after it has killed the parent.
    do {
        got = read(death_request.release_fd, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
    if (death_request.error != 0) {
        errno = death_request.error;
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

#if defined(__linux__)
int __real_prctl(int option, ...);
int __wrap_prctl(int option, ...);

int __wrap_prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    // All four further arguments go on to the real prctl as unsigned long, whatever the option.
    unsigned long a2 = va_arg(args, unsigned long);
    unsigned long a3 = va_arg(args, unsigned long);
    unsigned long a4 = va_arg(args, unsigned long);
    unsigned long a5 = va_arg(args, unsigned long);
    va_end(args);
    // Only PR_SET_PDEATHSIG is held back. A refusal returns -1 with the plan's errno, and the
    // kernel is never asked.
    if (option == PR_SET_PDEATHSIG && before_request() != 0)
        return -1;
    return __real_prctl(option, a2, a3, a4, a5);
}
#elif defined(__FreeBSD__)
int __real_procctl(idtype_t idtype, id_t id, int cmd, void *data);
int __wrap_procctl(idtype_t idtype, id_t id, int cmd, void *data);

int __wrap_procctl(idtype_t idtype, id_t id, int cmd, void *data)
{
    // Same rule on FreeBSD, keyed on PROC_PDEATHSIG_CTL.
    if (cmd == PROC_PDEATHSIG_CTL && before_request() != 0)
        return -1;
    return __real_procctl(idtype, id, cmd, data);
}
#endif

} // extern "C"
