// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include "support/alloc.h"

int pex_reap_children(pex_pipeline *pex, int force, const char **errmsg, int *errnum)
{
    if (pex->reaped_count >= pex->child_count)
        return 1;

    const size_t count = static_cast<size_t>(pex->child_count);
    const size_t first = static_cast<size_t>(pex->reaped_count);
    pex->child_statuses =
        static_cast<int *>(safe_realloc(pex->child_statuses, count * sizeof(int)));

    // The usage array also grows once it exists, whatever the flag says now:
    // pex_destroy clears PEX_CREATE_TIMES before its last wait, and every
    // record handed to reap must lie inside the array.
    if ((pex->create_flags & PEX_CREATE_TIMES) != 0 || pex->child_usage != nullptr) {
        pex->child_usage = static_cast<pex_cpu_usage *>(
            safe_realloc(pex->child_usage, count * sizeof(pex_cpu_usage)));
    }

    int all_waited = 1;
    for (size_t i = first; i < count; ++i) {
        // A child whose wait fails keeps status 0 and zero times rather than
        // stale memory: the queries copy every entry below reaped_count.
        pex->child_statuses[i] = 0;
        pex_cpu_usage *usage = nullptr;
        if (pex->child_usage != nullptr) {
            usage = &pex->child_usage[i];
            *usage = pex_cpu_usage{};
        }
        if (pex->ops->reap(pex, pex->child_pids[i], &pex->child_statuses[i], usage, force, errmsg,
                           errnum) < 0) {
            // The child is never waited for again (its pid may already
            // belong to another process), so its status stays unknown.
            all_waited = 0;
            pex->wait_failed = 1;
        }
    }
    pex->reaped_count = pex->child_count;
    return all_waited;
}
