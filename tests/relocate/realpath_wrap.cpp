// SPDX-License-Identifier: BSD-2-Clause
// realpath routed here at link time (--wrap=realpath) in the relocation
// fault test: it fills the caller's buffer, so whatever it allocates is the
// C library's own and must not be counted as the code's.
#include "relocate/alloc_faults.h"

extern "C" {
char *__real_realpath(const char *path, char *resolved);
char *__wrap_realpath(const char *path, char *resolved);
}

char *__wrap_realpath(const char *path, char *resolved)
{
    AllocFaultsLibraryCall library;
    return __real_realpath(path, resolved);
}
