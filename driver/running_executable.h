// SPDX-License-Identifier: BSD-2-Clause
// The file the running program was started from, as the system names it.
//
// driver_running_executable() asks the system, not argv[0] or PATH: Linux
// through the /proc/self/exe link, FreeBSD through elf_aux_info(AT_EXECPATH)
// and then the KERN_PROC_PATHNAME sysctl. It writes that path, absolute and
// NUL-terminated, into `buffer` (`size` bytes) and returns true; it returns
// false, the buffer's contents unspecified, when the system cannot say: no
// /proc mounted, a path that does not fit, a program that the dynamic loader,
// started itself, loaded (Linux would name the loader), or another system.
// Linux gives the path with links resolved, and with " (deleted)" after a
// file removed since; it is taken only when it names the running file
// itself, or, so marked, has its directory on the running file's device (a
// memfd's name does not: the build-time directories serve such a start).
// FreeBSD may give it as exec was handed it, through links. Either way its
// directory is where the program was started from. Allocates nothing; on
// Linux opens one descriptor and closes it before returning; on FreeBSD
// only libc's public (FBSD_1.x) symbols are called.
#pragma once

#include <cstddef>

bool driver_running_executable(char *buffer, size_t size);
