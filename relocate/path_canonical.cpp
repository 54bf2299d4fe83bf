// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_name.h"

#include <climits>
#include <cstdlib>
#include <cstring>

char *path_canonical(const char *path)
{
    // realpath() writes at most PATH_MAX bytes here and fails with
    // ENAMETOOLONG rather than overrun it.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr)
        return strdup(resolved);
    return strdup(path);
}
