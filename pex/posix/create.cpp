// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/posix.h"

// Builds a pipeline whose every operation goes through the POSIX backend table pex_posix_ops.
pex_pipeline *pex_create(uint32_t flags, const char *prog_name, const char *temp_stem)
{
    return pex_create_with_backend(flags, prog_name, temp_stem, &pex_posix_ops);
}
