// SPDX-License-Identifier: BSD-2-Clause
#include "driver/running_executable.h"

#if defined(__linux__)
#include <unistd.h>
#elif defined(__FreeBSD__)
#include <climits>
#include <sys/auxv.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

// A relative answer would be relative to a directory we do not know: only
// an absolute path is taken.
bool driver_running_executable(char *buffer, size_t size)
{
    if (size == 0)
        return false;
#if defined(__linux__)
    // readlink does not terminate, and a full buffer may hold a cut path.
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length <= 0 || static_cast<size_t>(length) >= size)
        return false;
    buffer[length] = '\0';
    return buffer[0] == '/';
#elif defined(__FreeBSD__)
    // The kernel hands the path over in the auxiliary vector (FBSD_1.5); a
    // path that does not fit is an error there, not a cut one.
    if (size <= static_cast<size_t>(INT_MAX) &&
        elf_aux_info(AT_EXECPATH, buffer, static_cast<int>(size)) == 0 && buffer[0] == '/')
        return true;
    // The name cache's path of the executable's vnode (FBSD_1.0).
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
    size_t length = size;
    return sysctl(mib, 4, buffer, &length, nullptr, 0) == 0 && length > 1 && buffer[0] == '/';
#else
    (void)buffer;
    return false;
#endif
}
