// SPDX-License-Identifier: BSD-2-Clause
// Allocation fault injection for a test binary linked with
// --wrap=malloc --wrap=strdup: while armed, the chosen call fails with
// ENOMEM and every call is counted; disarmed, the wrappers only forward.
#pragma once

#include <cstddef>

struct AllocFaults {
    // Arms the wrappers: call number `fail_at` (1-based) fails; 0 fails none.
    explicit AllocFaults(int fail_at);
    ~AllocFaults();
    AllocFaults(const AllocFaults &) = delete;
    AllocFaults &operator=(const AllocFaults &) = delete;

    int calls() const;
    // How many malloc calls asked for exactly `size` bytes.
    int calls_of_size(size_t size) const;
};
