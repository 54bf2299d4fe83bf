// SPDX-License-Identifier: BSD-2-Clause
#include "driver/plugin_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

int driver_plugin_check(const char *path)
{
    // O_NONBLOCK: a FIFO of that name opens at once instead of waiting for a
    // writer; O_NOCTTY: a terminal of that name does not become ours.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat st; // read only after fstat() has filled it
    int result = 0;
    if (fstat(fd, &st) != 0)
        result = errno;
    else if (S_ISDIR(st.st_mode))
        result = EISDIR;
    else if (!S_ISREG(st.st_mode))
        result = ENODEV;
    (void)close(fd);
    return result;
}
