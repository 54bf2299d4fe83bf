// SPDX-License-Identifier: BSD-2-Clause
// Memory that a benchmark's parent process holds while it starts children:
// the size of the parent is what separates vfork from fork.
#pragma once

#include <cstddef>

// Makes the process hold exactly `mib` MiB of anonymous memory, every page
// written, releasing what an earlier call held.
void ballast_hold(size_t mib);
