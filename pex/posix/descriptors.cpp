// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/slots.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int pex_posix_open_input(pex_pipeline * /*pex*/, const char *name, int /*binary*/)
{
    return pex_posix_lift_fd(open(name, O_RDONLY), 0);
}

int pex_posix_open_output(pex_pipeline * /*pex*/, const char *name, int /*binary*/, int append)
{
    int mode = O_WRONLY | O_CREAT | (append != 0 ? O_APPEND : O_TRUNC);
    return pex_posix_lift_fd(open(name, mode, 0666), 0);
}

int pex_posix_close_fd(pex_pipeline * /*pex*/, int fd)
{
    return close(fd);
}

int pex_posix_make_pipe(pex_pipeline * /*pex*/, int fds[2], int /*binary*/)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    int read_end = pex_posix_lift_fd(ends[0], 0);
    int write_end = pex_posix_lift_fd(ends[1], 0);
    // The read end is the one the parent keeps while children start (the
    // next stage's input, a stage's standard-error pipe), so it closes on
    // exec: no child may hold the read end of its own output. An end reaches
    // a child only through its dup2 onto 0, 1 or 2, which drops the flag.
    if (read_end < 0 || write_end < 0 || fcntl(read_end, F_SETFD, FD_CLOEXEC) != 0) {
        int saved = errno;
        if (read_end >= 0)
            close(read_end);
        if (write_end >= 0)
            close(write_end);
        errno = saved;
        return -1;
    }
    fds[0] = read_end;
    fds[1] = write_end;
    return 0;
}
