// SPDX-License-Identifier: BSD-2-Clause
// access() and close() as the temporary-file code sees them in this binary.
//
// Both are routed here at link time and pass through to the C library unless
// a test, inside a child process, asks otherwise: access() can be refused for
// chosen paths (so that even the fixed candidates can be made unusable
// without privileges) and the next close() can fail.
#pragma once

#include <cstddef>

struct fs_faults {
    const char *refused[4] = {};      // access() fails with EACCES for these exact paths
    bool mode_other_than_rwx = false; // set when access() is asked anything but R|W|X
    bool fail_next_close = false;
};

extern fs_faults fs_seen;

extern "C" {
int __real_access(const char *path, int mode);
int __real_close(int fd);
int __wrap_access(const char *path, int mode);
int __wrap_close(int fd);
}
