// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

namespace {

// Children started after an earlier wait (a later stage in temporary-file
// mode) are waited for here too, so every entry copied has been filled. A
// wait that failed before, here or in a launch, fails every query after it:
// the zero in its entry is no status.
int wait_for_rest(pex_pipeline *pex)
{
    const char *msg = nullptr;
    int err = 0;
    return pex_reap_children(pex, 0, &msg, &err) != 0 && pex->wait_failed == 0 ? 1 : 0;
}

// Entries filled by the waits, bounded by what the caller asked for.
int filled_entries(const pex_pipeline *pex, int count)
{
    if (count <= 0)
        return 0;
    return pex->reaped_count < count ? pex->reaped_count : count;
}

} // namespace

int pex_get_status(pex_pipeline *pex, int count, int *statuses)
{
    if (wait_for_rest(pex) == 0)
        return 0;
    const int filled = filled_entries(pex, count);
    for (int i = 0; i < filled; ++i)
        statuses[i] = pex->child_statuses[i];
    for (int i = filled; i < count; ++i)
        statuses[i] = 0;
    return 1;
}

int pex_collect_times(pex_pipeline *pex, int count, pex_cpu_usage *usages)
{
    if (wait_for_rest(pex) == 0)
        return 0;
    if (pex->child_usage == nullptr)
        return 0;
    // child_usage, once it exists, has an entry for every child waited for.
    const int filled = filled_entries(pex, count);
    for (int i = 0; i < filled; ++i)
        usages[i] = pex->child_usage[i];
    for (int i = filled; i < count; ++i)
        usages[i] = pex_cpu_usage{};
    return 1;
}
