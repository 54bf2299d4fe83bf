// SPDX-License-Identifier: BSD-2-Clause
// The variables a run reads from its own environment, found in one pass.
//
// driver_read_environment() walks environ once and gives, for each variable,
// the value of its first "NAME=" entry as getenv() would, or null when it is
// unset. The values point into the environment and are not copied: nothing
// here allocates, and nothing may change the environment while the run uses
// them. Relocation reads PATH itself with getenv(), which takes the same
// first entry.
#pragma once

struct driver_environment {
    const char *exec_prefix; // KESH_EXEC_PREFIX
    const char *path;        // PATH
    bool trace;              // KESH_TRACE set, not empty and not "0"
};

driver_environment driver_read_environment();
