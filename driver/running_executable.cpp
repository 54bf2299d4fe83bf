// SPDX-License-Identifier: BSD-2-Clause
#include "driver/running_executable.h"

#if defined(__linux__)
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>
#elif defined(__FreeBSD__)
#include <climits>
#include <sys/auxv.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

#if defined(__linux__)
namespace {

// Whether the dynamic loader was started as the program and loaded us itself
// (ld.so --argv0 kesh-nm /path/kesh-nm): /proc/self/exe then names the
// loader, whose directory says nothing about our installation. A program
// that names a loader (PT_INTERP) normally finds it mapped by the kernel,
// which says where (AT_BASE); started as the program, the loader maps us and
// leaves AT_BASE 0, while it points AT_PHDR at our headers.
bool loaded_by_a_started_loader()
{
    if (getauxval(AT_BASE) != 0)
        return false;
    const auto *headers = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
    const unsigned long count = getauxval(AT_PHNUM);
    for (unsigned long i = 0; headers != nullptr && i < count; ++i) {
        if (headers[i].p_type == PT_INTERP)
            return true;
    }
    return false;
}

} // namespace
#endif

// A relative answer would be relative to a directory we do not know: only
// an absolute path is taken.
bool driver_running_executable(char *buffer, size_t size)
{
    if (size == 0)
        return false;
#if defined(__linux__)
    if (loaded_by_a_started_loader())
        return false;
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
