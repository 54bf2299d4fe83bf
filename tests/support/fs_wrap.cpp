// SPDX-License-Identifier: BSD-2-Clause
#include "fs_wrap.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

fs_faults fs_seen;

extern "C" {

int __wrap_access(const char *path, int mode)
{
    if (mode != (R_OK | W_OK | X_OK))
        fs_seen.mode_other_than_rwx = true;
    for (const char *refused : fs_seen.refused) {
        if (refused != nullptr && strcmp(refused, path) == 0) {
            errno = EACCES;
            return -1;
        }
    }
    return __real_access(path, mode);
}

int __wrap_close(int fd)
{
    if (!fs_seen.fail_next_close)
        return __real_close(fd);
    fs_seen.fail_next_close = false;
    // As a failing network file system would: the descriptor is gone all the same.
    __real_close(fd);
    errno = EIO;
    return -1;
}
}
