// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

// A file past 2 GiB or with a 64-bit inode number fails with EOVERFLOW where
// off_t is 32 bits: the top-level CMakeLists.txt defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

namespace {

// The first stage's input may be chosen once, before anything has started.
bool input_still_open(const pex_pipeline *pex)
{
    return pex->child_count == 0 && pex->next_in_fd <= 0 && pex->pending_in_path == nullptr;
}

} // namespace

FILE *pex_open_input_file(pex_pipeline *pex, int flags, const char *name)
{
    if (!input_still_open(pex)) {
        errno = EINVAL;
        return nullptr;
    }
    char *path = pex_temp_name(pex, flags, name);
    if (path == nullptr)
        return nullptr;

    FILE *stream = fopen(path, (flags & PEX_OUTPUT_BINARY) != 0 ? "wb" : "w");
    if (stream == nullptr) {
        int saved = errno;
        if (path != name) // the caller's own string is never ours to free
            free(path);
        errno = saved;
        return nullptr;
    }
    pex->pending_in_path = path;
    pex->pending_in_owned = path != name ? 1 : 0;
    pex->in_stream = stream;
    return stream;
}

FILE *pex_open_input_pipe(pex_pipeline *pex, int binary)
{
    if (!input_still_open(pex) || (pex->create_flags & PEX_CREATE_PIPES) == 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int bin = binary != 0 ? 1 : 0;
    int fds[2];
    if (pex->ops->make_pipe(pex, fds, bin) < 0)
        return nullptr;
    FILE *stream = pex->ops->stream_write(pex, fds[1], bin);
    if (stream == nullptr) {
        int saved = errno;
        pex->ops->close_fd(pex, fds[0]);
        pex->ops->close_fd(pex, fds[1]);
        errno = saved;
        return nullptr;
    }
    pex->next_in_fd = fds[0];
    return stream;
}
