// SPDX-License-Identifier: BSD-2-Clause
// Allocation fault injection for a test binary linked with
// --wrap=malloc --wrap=strdup: while armed, the chosen call fails with
// ENOMEM and every call is counted; disarmed, the wrappers only forward.
// Only calls the code under test makes are counted. In a static link
// --wrap also reroutes the C library's own calls (its strdup and realpath
// call malloc): what it allocates while serving a call of ours is neither
// counted nor failed, so a count means the same in every link.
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

// Held by a wrapper of another C library function for as long as it
// forwards (realpath_wrap.cpp): allocations made meanwhile are the C
// library's, not the caller's.
struct AllocFaultsLibraryCall {
    AllocFaultsLibraryCall();
    ~AllocFaultsLibraryCall();
    AllocFaultsLibraryCall(const AllocFaultsLibraryCall &) = delete;
    AllocFaultsLibraryCall &operator=(const AllocFaultsLibraryCall &) = delete;

  private:
    bool outer;
};
