// SPDX-License-Identifier: BSD-2-Clause
// The plug-in found by the search is confirmed by opening it: what passes,
// the reason given for what does not, and that the check neither blocks nor
// keeps a descriptor.
#include "driver/plugin_check.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct temp_dir {
    std::string path;
    temp_dir()
    {
        char pattern[] = "/tmp/kesh-plugin-check-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~temp_dir()
    {
        if (!path.empty())
            (void)!system(("rm -rf '" + path + "'").c_str());
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

// driver_plugin_check(path) in a child given ten seconds: its result as the
// exit code, or -1 when the child did not end by itself (it blocked).
int check_in_child(const std::string &path)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        _exit(driver_plugin_check(path.c_str()));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lowest free descriptor: one the check took and kept would show here.
int lowest_free_descriptor()
{
    int fd = dup(0);
    if (fd >= 0)
        close(fd);
    return fd;
}

TEST(PluginCheck, OnlyARegularFileThatOpensPasses)
{
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty()) << strerror(errno);
    const std::string file = dir.path + "/plugin.so";
    const std::string subdir = dir.path + "/dir.so";
    const std::string fifo = dir.path + "/fifo.so";
    const std::string socket_path = dir.path + "/socket.so";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
    ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0) << strerror(errno);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << strerror(errno);
    ASSERT_EQ(symlink(file.c_str(), (dir.path + "/file-link.so").c_str()), 0);
    ASSERT_EQ(symlink(subdir.c_str(), (dir.path + "/dir-link.so").c_str()), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0) << strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0)
        << strerror(errno);

    struct row {
        const char *how;
        std::string path;
        int reason;
    };
    const row rows[] = {
        {"regular file", file, 0},
        {"link to a regular file", dir.path + "/file-link.so", 0},
        {"missing", dir.path + "/missing.so", ENOENT},
        {"directory", subdir, EISDIR},
        {"link to a directory", dir.path + "/dir-link.so", EISDIR},
        // No writer: a blocking open would wait for ever.
        {"FIFO", fifo, ENODEV},
        {"character device", "/dev/null", ENODEV},
#if defined(__FreeBSD__)
        {"socket", socket_path, EOPNOTSUPP},
#else
        {"socket", socket_path, ENXIO},
#endif
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        if (r.path == "/dev/null" && access("/dev/null", F_OK) != 0) {
            std::cout << "[  SKIPPED ] " << r.how << ": no /dev/null here\n";
            continue;
        }
        const int reason = check_in_child(r.path);
        EXPECT_EQ(reason, r.reason) << (reason > 0 ? strerror(reason) : "did not end by itself");
        if (reason != r.reason)
            continue;
        const int before = lowest_free_descriptor();
        EXPECT_EQ(driver_plugin_check(r.path.c_str()), r.reason);
        EXPECT_EQ(lowest_free_descriptor(), before);
    }
    close(listener);
}

} // namespace
