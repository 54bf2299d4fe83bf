// SPDX-License-Identifier: BSD-2-Clause
#include "support/temp_file.h"

#include "support/alloc.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// A file past 2 GiB or with a 64-bit inode number fails with EOVERFLOW where
// off_t is 32 bits: the top-level CMakeLists.txt defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

namespace {

// Chosen once; lives until exit.
char *chosen_dir = nullptr;

bool usable_dir(const char *dir)
{
    if (dir == nullptr)
        return false;
    if (access(dir, R_OK | W_OK | X_OK) != 0)
        return false;
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

const char *temp_dir_choose(void)
{
    if (chosen_dir != nullptr)
        return chosen_dir;

    const char *candidates[] = {getenv("TMPDIR"), getenv("TMP"), getenv("TEMP"),
                                "/tmp/",          "/var/tmp",    "/tmp"};
    const char *dir = ".";
    for (const char *candidate : candidates) {
        if (usable_dir(candidate)) {
            dir = candidate;
            break;
        }
    }

    // The '/' is added whatever the candidate ends with.
    size_t len = strlen(dir);
    char *copy = static_cast<char *>(safe_malloc(len + 2));
    memcpy(copy, dir, len);
    copy[len] = '/';
    copy[len + 1] = '\0';
    chosen_dir = copy;
    return chosen_dir;
}
