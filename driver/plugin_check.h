// SPDX-License-Identifier: BSD-2-Clause
// Whether the plug-in the search found can be handed to the tool.
//
// The search asks access(R_OK), which the system answers from the
// permission bits; Landlock, AppArmor or a FUSE file system may still refuse
// the open itself, and a tool that cannot load its plug-in warns and goes on
// as if the plug-in's members were unknown, exiting 0 with data lost.
// driver_plugin_check() opens `path` for reading as the tool will, without
// blocking on a FIFO and without taking a terminal, requires a regular file,
// and closes it again: no descriptor is left open, nothing is allocated.
// It returns 0 when the file passes, or the errno value that says why not:
// the open's own, EISDIR for a directory, ENODEV ("No such device") for any
// other file that is not regular (a FIFO, a device), which holds no library.
// What only loading shows (a noexec mount, a damaged file) still passes.
#pragma once

int driver_plugin_check(const char *path);
