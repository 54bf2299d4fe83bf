// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/posix.h"
#include "pex/posix/slots.h"

void pex_posix_finish(pex_pipeline * /*pex*/) {}

// Slot order is that of pex_backend_ops; all nine are filled.
const pex_backend_ops pex_posix_ops = {
    pex_posix_open_input,  pex_posix_open_output,  pex_posix_spawn,
    pex_posix_close_fd,    pex_posix_reap,         pex_posix_make_pipe,
    pex_posix_stream_read, pex_posix_stream_write, pex_posix_finish,
};
