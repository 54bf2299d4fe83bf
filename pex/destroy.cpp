// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include <cstdio>
#include <cstdlib>

void pex_destroy(pex_pipeline *pex)
{
    // The read ends go first, so that no child blocks writing to a pipe that
    // nobody will read while it is waited for below.
    if (pex->next_in_fd > 0)
        pex->ops->close_fd(pex, pex->next_in_fd);
    if (pex->err_pipe_fd > 0)
        pex->ops->close_fd(pex, pex->err_pipe_fd);
    if (pex->out_stream != nullptr)
        (void)fclose(pex->out_stream);
    if (pex->err_stream != nullptr)
        (void)fclose(pex->err_stream);
    for (int i = 0; i < pex->old_err_count; ++i)
        (void)fclose(pex->old_err_streams[i]);

    // Any child not yet waited for, including later stages of a
    // temporary-file pipeline, is ended and waited for; after a status query
    // there is none, and no child gets a signal.
    if (pex->reaped_count < pex->child_count) {
        const char *msg = nullptr;
        int err = 0;
        pex->create_flags &= ~static_cast<uint32_t>(PEX_CREATE_TIMES);
        (void)pex_reap_children(pex, 1, &msg, &err);
    }

    if (pex->pending_in_owned != 0)
        free(pex->pending_in_path);
    free(pex->child_pids);
    free(pex->child_statuses);
    free(pex->child_usage);
    free(pex->old_err_streams);
    for (int i = 0; i < pex->temp_file_count; ++i) {
        (void)remove(pex->temp_files[i]);
        free(pex->temp_files[i]);
    }
    free(pex->temp_files);

    // in_stream is left alone: until a launch has closed it, it is the caller's.
    if (pex->ops->finish != nullptr)
        pex->ops->finish(pex);
    free(pex);
}
