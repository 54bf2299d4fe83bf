// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include "support/alloc.h"

// Allocates the pipeline (allocation failure ends the process), keeps the borrowed name, stem and
// backend table, and puts every other field in its empty state.
pex_pipeline *pex_create_with_backend(uint32_t flags, const char *prog_name, const char *temp_stem,
                                      const pex_backend_ops *ops)
{
    auto *pex = static_cast<pex_pipeline *>(safe_malloc(sizeof(pex_pipeline)));
    pex->create_flags = flags;
    pex->prog_name = prog_name;
    pex->temp_stem = temp_stem;
    // 0 means the first stage reads the parent's standard input; pex_destroy closes this only when
    // it is above 0.
    pex->next_in_fd = 0;
    pex->pending_in_path = nullptr;
    pex->pending_in_owned = 0;
    // -1 means no stderr pipe, so pex_open_error_stream returns null.
    pex->err_pipe_fd = -1;
    pex->child_count = 0;
    pex->child_pids = nullptr;
    pex->child_statuses = nullptr;
    pex->child_usage = nullptr;
    pex->reaped_count = 0;
    pex->in_stream = nullptr;
    pex->out_stream = nullptr;
    pex->err_stream = nullptr;
    pex->temp_file_count = 0;
    pex->temp_files = nullptr;
    pex->ops = ops;
    pex->backend_data = nullptr;
    pex->wait_failed = 0;
    pex->old_err_count = 0;
    pex->old_err_streams = nullptr;
    return pex;
}
