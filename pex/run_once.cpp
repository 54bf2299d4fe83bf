// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"
#include "pex/posix/posix.h"

// Runs one stage in a new pipeline and waits for it; returns null on success, or the failing
// step's message.
const char *pex_run_once(int flags, const char *executable, char *const *argv,
                         const char *prog_name, const char *outname, const char *errname,
                         int *status, int *errnum)
{
    pex_pipeline *pex = pex_create(0, prog_name, nullptr);
    const char *msg = pex_run_stage(pex, flags, executable, argv, outname, errname, errnum);
    // *status is written only when the wait succeeded.
    if (msg == nullptr && pex_get_status(pex, 1, status) == 0) {
        *errnum = 0;
        // A failed wait reports errnum 0, not the wait's own error.
        msg = "pex_get_status failed";
    }
    // Reached on every path, success or failure.
    pex_destroy(pex);
    return msg;
}
