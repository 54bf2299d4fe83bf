// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/slots.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Moves a descriptor on 0, 1 or 2 to the lowest free number from 3, keeping the duplicate's errno
// across the close.
int pex_posix_lift_fd(int fd, int cloexec)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int lifted = fcntl(fd, cloexec != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    return lifted;
}
