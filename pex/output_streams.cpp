// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include "support/alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

// A file past 2 GiB or with a 64-bit inode number fails with EOVERFLOW where
// off_t is 32 bits: the top-level CMakeLists.txt defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

namespace {

// Wraps a read end that the pipeline has already let go of; on failure the
// descriptor is closed here, since nothing else holds it any more.
FILE *adopt_read_end(pex_pipeline *pex, int fd, int binary)
{
    FILE *stream = pex->ops->stream_read(pex, fd, binary);
    if (stream == nullptr) {
        int saved = errno;
        pex->ops->close_fd(pex, fd);
        errno = saved;
    }
    return stream;
}

// A later stage may send its standard error to a pipe of its own once the
// earlier one has been taken: the stream handed out before stays the
// caller's to read until pex_destroy closes it with the rest.
void keep_err_stream(pex_pipeline *pex)
{
    const size_t n = static_cast<size_t>(pex->old_err_count) + 1;
    pex->old_err_streams =
        static_cast<FILE **>(safe_realloc(pex->old_err_streams, n * sizeof(FILE *)));
    pex->old_err_streams[n - 1] = pex->err_stream;
    pex->old_err_count = static_cast<int>(n);
    pex->err_stream = nullptr;
}

} // namespace

FILE *pex_open_output_stream(pex_pipeline *pex, int binary)
{
    if (pex->pending_in_path != nullptr) {
        const char *msg = nullptr;
        int err = 0;
        if (pex_reap_children(pex, 0, &msg, &err) == 0) {
            errno = err;
            return nullptr;
        }
        pex->out_stream = fopen(pex->pending_in_path, binary != 0 ? "rb" : "r");
        int saved = errno;
        if (pex->pending_in_owned != 0)
            free(pex->pending_in_path);
        pex->pending_in_path = nullptr;
        pex->pending_in_owned = 0;
        // The last stage's output has been taken: a later launch must fail
        // as complete, not read the parent's standard input.
        pex->next_in_fd = -1;
        errno = saved;
        return pex->out_stream;
    }

    if (pex->next_in_fd <= 0)
        return nullptr;
    const int fd = pex->next_in_fd;
    pex->next_in_fd = -1;
    pex->out_stream = adopt_read_end(pex, fd, binary);
    return pex->out_stream;
}

FILE *pex_open_error_stream(pex_pipeline *pex, int binary)
{
    if (pex->err_pipe_fd <= 0)
        return nullptr;
    const int fd = pex->err_pipe_fd;
    pex->err_pipe_fd = -1;
    if (pex->err_stream != nullptr)
        keep_err_stream(pex);
    pex->err_stream = adopt_read_end(pex, fd, binary);
    return pex->err_stream;
}
