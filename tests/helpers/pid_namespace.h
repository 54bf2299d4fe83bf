// SPDX-License-Identifier: BSD-2-Clause
// For tests that start a program whose parent lies outside its PID
// namespace: enter_new_pid_namespace() does what `unshare -Ur --pid` (no
// --fork) does to the calling process. It enters a new user namespace, in
// which it maps itself to root, and makes its later children the first
// processes of a new PID namespace; the caller itself stays where it was.
// The mapping matters beyond privilege: a program whose file's owner is not
// mapped starts non-dumpable, and a sanitizer runtime cannot then inspect
// its own threads. The calling process must have one thread. Returns 0, or
// the errno of the step the system refused (ENOSYS off Linux, which has no
// PID namespaces).
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace pid_namespace_detail {

inline int write_proc(const char *file, const std::string &text)
{
    int fd = open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ssize_t written = write(fd, text.data(), text.size());
    int error = written == static_cast<ssize_t>(text.size()) ? 0 : errno;
    close(fd);
    return error;
}

} // namespace pid_namespace_detail

inline int enter_new_pid_namespace()
{
#if defined(__linux__)
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
        return errno;
    using pid_namespace_detail::write_proc;
    if (int error = write_proc("/proc/self/setgroups", "deny"))
        return error;
    if (int error = write_proc("/proc/self/uid_map", "0 " + uid + " 1\n"))
        return error;
    return write_proc("/proc/self/gid_map", "0 " + gid + " 1\n");
#else
    return ENOSYS;
#endif
}
