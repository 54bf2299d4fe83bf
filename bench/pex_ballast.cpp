// SPDX-License-Identifier: BSD-2-Clause
#include "bench/pex_ballast.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void *held;
size_t held_bytes;

} // namespace

void ballast_hold(size_t mib)
{
    size_t bytes = mib * 1024 * 1024;
    if (bytes == held_bytes)
        return;
    if (held != nullptr)
        munmap(held, held_bytes);
    held = nullptr;
    held_bytes = 0;
    if (bytes == 0)
        return;
    held = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (held == MAP_FAILED)
        abort();
    held_bytes = bytes;
    // Touch every page so that each one is mapped and a fork must copy its
    // page-table entry.
    auto *bytes_at = static_cast<volatile char *>(held);
    long page = sysconf(_SC_PAGESIZE);
    for (size_t at = 0; at < bytes; at += static_cast<size_t>(page))
        bytes_at[at] = 1;
}
