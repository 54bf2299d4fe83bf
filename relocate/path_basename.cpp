// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_name.h"

const char *path_basename(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p) {
        // A trailing '/' gives an empty base name, the terminator itself.
        if (*p == '/')
            base = p + 1;
    }
    return base;
}
