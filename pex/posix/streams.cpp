// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/slots.h"

#include <fcntl.h>

namespace {

// A stream the parent keeps must not be inherited by later stages: a child
// holding the input pipe's write end would never see end of file.
FILE *stream_on(int fd, const char *mode)
{
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return nullptr;
    return fdopen(fd, mode);
}

} // namespace

FILE *pex_posix_stream_read(pex_pipeline * /*pex*/, int fd, int /*binary*/)
{
    return stream_on(fd, "r");
}

FILE *pex_posix_stream_write(pex_pipeline * /*pex*/, int fd, int /*binary*/)
{
    return stream_on(fd, "w");
}
