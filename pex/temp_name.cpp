// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include "support/alloc.h"
#include "support/str_join.h"
#include "support/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char unique_part[] = "XXXXXX";
constexpr size_t unique_len = sizeof unique_part - 1;

// A stem that already ends in the six placeholders is used as it stands.
char *stem_template(const char *stem)
{
    size_t len = strlen(stem);
    if (len >= unique_len && strcmp(stem + len - unique_len, unique_part) == 0)
        return safe_strdup(stem);
    return str_join(stem, unique_part, nullptr);
}

} // namespace

char *pex_temp_name(pex_pipeline *pex, int flags, const char *name)
{
    if (name != nullptr) {
        // The caller's own name comes back as it is; callers tell it from a
        // new string by comparing pointers, and never write through it.
        if ((flags & PEX_OUTNAME_IS_SUFFIX) == 0)
            return const_cast<char *>(name);
        if (pex->temp_stem == nullptr)
            return temp_file_create_default(name);
        return str_join(pex->temp_stem, name, nullptr);
    }
    if (pex->temp_stem == nullptr)
        return temp_file_create_default(nullptr);

    char *path = stem_template(pex->temp_stem);
    int fd = mkstemps(path, 0);
    if (fd < 0) {
        int saved = errno; // pex_open_input_file reports mkstemps' errno
        free(path);
        errno = saved;
        return nullptr;
    }
    // Only the name is wanted: the file exists now, so the name is ours.
    (void)close(fd);
    return path;
}
