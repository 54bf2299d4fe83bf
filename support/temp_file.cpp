// SPDX-License-Identifier: BSD-2-Clause
#include "support/temp_file.h"

#include "support/str_join.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

char *temp_file_create(const char *prefix, const char *suffix)
{
    const char *dir = temp_dir_choose();
    if (prefix == nullptr)
        prefix = "cc";
    if (suffix == nullptr)
        suffix = "";

    // With the default prefix and suffix ".o", this builds dir + "ccXXXXXX.o", and mkstemps
    // replaces the six X's.
    char *name = str_join(dir, prefix, "XXXXXX", suffix, nullptr);
    // The suffix length (2 for ".o") tells mkstemps how many trailing characters to keep, so only
    // the X's before them change.
    int fd = mkstemps(name, static_cast<int>(strlen(suffix)));
    if (fd < 0) {
        // NOLINTNEXTLINE(cert-err33-c): the process aborts right after.
        fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, strerror(errno));
        abort();
    }
    if (close(fd) != 0)
        abort();
    return name;
}

char *temp_file_create_default(const char *suffix)
{
    return temp_file_create(nullptr, suffix);
}
