// SPDX-License-Identifier: BSD-2-Clause
// Writes all of a buffer to a descriptor, through short writes and EINTR.
// For the tests' child programs, which use no stdio on their data paths.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

inline bool write_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
