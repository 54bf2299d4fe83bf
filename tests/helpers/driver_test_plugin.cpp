// SPDX-License-Identifier: BSD-2-Clause
// Plug-in library for the tests that run the real system tools. onload()
// appends one line to the file named by KESH_TEST_PLUGIN_LOG: the path this
// library was loaded from, a tab, and the executable that loaded it. It then
// accepts, so the tool goes on as usual.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#if defined(__FreeBSD__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

extern "C" __attribute__((visibility("default"))) int onload(void *transfer_vector);

namespace {

// The running executable's path as the kernel knows it; "?" where this
// platform has no way to ask.
void executable_path(char (&exe)[PATH_MAX])
{
#if defined(__linux__)
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
#elif defined(__FreeBSD__)
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
    size_t size = sizeof exe;
    if (sysctl(mib, 4, exe, &size, nullptr, 0) != 0)
        exe[0] = '\0';
#else
    exe[0] = '\0';
#endif
    if (exe[0] == '\0')
        memcpy(exe, "?", 2);
}

} // namespace

int onload(void * /*transfer_vector*/)
{
    const char *log = getenv("KESH_TEST_PLUGIN_LOG");
    if (log == nullptr)
        return 0;
    Dl_info self{};
    const char *library =
        dladdr(reinterpret_cast<void *>(&onload), &self) != 0 && self.dli_fname != nullptr
            ? self.dli_fname
            : "?";
    char exe[PATH_MAX];
    executable_path(exe);

    char line[2 * PATH_MAX + 4];
    size_t used = 0;
    for (const char *part : {library, "\t", static_cast<const char *>(exe), "\n"}) {
        size_t len = strnlen(part, sizeof line - used - 1);
        memcpy(line + used, part, len);
        used += len;
    }
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write per line: O_APPEND keeps lines from several tools whole.
        ssize_t written = write(fd, line, used);
        (void)written;
        close(fd);
    }
    return 0;
}
