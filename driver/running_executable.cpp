// SPDX-License-Identifier: BSD-2-Clause
#include "driver/running_executable.h"

#if defined(__linux__)
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// The Linux branch. /proc/self/exe is the kernel's own hold on the running
// file, but readlink() turns it into a path, and a path names whatever is
// there now: a memfd reads "/memfd:name (deleted)", whose "/" is no
// installation, and a file in another mount namespace or chroot names a
// file of ours only by chance. The path is taken when it names the very
// file that runs (device and inode). A bind mount of a single file and an
// overlay file system pass: the link and the path are looked at through the
// same mount, which reports the same device and inode for both. A file
// replaced while it runs (a package upgrade renames the new one over it)
// reads "<path> (deleted)"; its directory still holds the installation, so
// it is taken when that directory is on the running file's device.
bool names_the_running_file(char *path)
{
    // Opened, not stat()ed: an emulator such as qemu-user stands in for its
    // guest when the link is opened or read, and fstat() then sees the file
    // the guest runs. O_PATH reads nothing, so an execute-only file passes.
    int fd = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat running; // read only after fstat() has filled it
    bool known = fstat(fd, &running) == 0;
    (void)close(fd);
    if (!known)
        return false;
    struct stat named; // read only after stat() has filled it
    if (stat(path, &named) == 0)
        return named.st_dev == running.st_dev && named.st_ino == running.st_ino;
    static constexpr char deleted[] = " (deleted)";
    const size_t length = strlen(path);
    if (length < sizeof deleted || strcmp(path + length - (sizeof deleted - 1), deleted) != 0)
        return false;
    // The directory alone, its '/' kept; the path starts with '/'.
    char *after_slash = strrchr(path, '/') + 1;
    const char kept = *after_slash;
    *after_slash = '\0';
    const bool same_device = stat(path, &named) == 0 && named.st_dev == running.st_dev;
    *after_slash = kept;
    return same_device;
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
    return buffer[0] == '/' && names_the_running_file(buffer);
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
