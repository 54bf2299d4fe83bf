// SPDX-License-Identifier: BSD-2-Clause
// The system's name for the running file, with the answer of readlink()
// replaced at link time: which answers are taken, and that a refused one
// leaves the caller's buffer alone past its size.
#include "driver/running_executable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Null: readlink() answers as the system does.
const char *fake_answer = nullptr;

} // namespace

extern "C" {
ssize_t __real_readlink(const char *path, char *buffer, size_t size);
ssize_t __wrap_readlink(const char *path, char *buffer, size_t size);
ssize_t __wrap_readlink(const char *path, char *buffer, size_t size)
{
    if (fake_answer == nullptr || strcmp(path, "/proc/self/exe") != 0)
        return __real_readlink(path, buffer, size);
    // As the system does: cut to the buffer, not terminated.
    size_t length = strlen(fake_answer);
    if (length > size)
        length = size;
    memcpy(buffer, fake_answer, length);
    return static_cast<ssize_t>(length);
}
}

namespace {

#if defined(__linux__)
// This test program's own file, as the system names it; "" where it cannot.
std::string own_file()
{
    char path[PATH_MAX];
    ssize_t n = __real_readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct answer_guard {
    explicit answer_guard(const std::string &answer) { fake_answer = answer.c_str(); }
    ~answer_guard() { fake_answer = nullptr; }
    answer_guard(const answer_guard &) = delete;
    answer_guard &operator=(const answer_guard &) = delete;
};

// The working directory, put back at the end of the scope.
struct cwd_guard {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~cwd_guard()
    {
        if (fd >= 0) {
            (void)!fchdir(fd);
            close(fd);
        }
    }
    cwd_guard() = default;
    cwd_guard(const cwd_guard &) = delete;
    cwd_guard &operator=(const cwd_guard &) = delete;
};
#endif

// The answer is taken only when it is absolute and names the file that
// runs, or, marked deleted, has its directory on that file's device: the
// answers a replaced program and a memfd start give.
TEST(RunningExecutable, TakesOnlyAnAnswerThatNamesTheRunningFile)
{
#if defined(__linux__)
    const std::string self = own_file();
    if (self.empty())
        GTEST_SKIP() << "the system does not name the running file here (no /proc?)";
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    const std::string base = self.substr(dir.size());
    char other_template[] = "/tmp/kesh-running-XXXXXX";
    int other_fd = mkstemp(other_template);
    ASSERT_GE(other_fd, 0) << strerror(errno);
    close(other_fd);
    const std::string other = other_template;

    struct row {
        const char *how;
        std::string answer; // "" for the system's own
        bool taken;
    };
    const row rows[] = {
        {"the system's own answer", "", true},
        {"another file", other, false},
        {"this file, relative to the working directory", base, false},
        {"replaced while it runs, its directory on its device", dir + "kesh-ar (deleted)", true},
        {"marked deleted, its directory on another device", "/proc/kesh-ar (deleted)", false},
        {"marked deleted, its directory missing", dir + "nowhere/kesh-ar (deleted)", false},
        {"missing, not marked deleted", dir + "kesh-ar-gone", false},
    };
    cwd_guard cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0) << strerror(errno);
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        char buffer[PATH_MAX];
        bool taken;
        if (r.answer.empty()) {
            taken = driver_running_executable(buffer, sizeof buffer);
        } else {
            answer_guard answer(r.answer);
            taken = driver_running_executable(buffer, sizeof buffer);
        }
        EXPECT_EQ(taken, r.taken);
        if (taken) {
            EXPECT_EQ(std::string(buffer), r.answer.empty() ? self : r.answer);
        }
    }
    unlink(other.c_str());
#else
    GTEST_SKIP() << "readlink() gives the answer on Linux only";
#endif
}

// readlink() fills a buffer without terminating it: an answer as long as
// the buffer may be cut, and the byte past the buffer is not ours.
TEST(RunningExecutable, AnswerThatFillsTheBufferIsRefused)
{
#if defined(__linux__)
    const std::string self = own_file();
    if (self.empty())
        GTEST_SKIP() << "the system does not name the running file here (no /proc?)";
    // The running file's own path, so that only its length refuses it.
    answer_guard answer(self);
    for (size_t size : {self.size(), self.size() + 1}) {
        SCOPED_TRACE(size);
        std::string buffer(size + 1, '#');
        const bool taken = driver_running_executable(buffer.data(), size);
        EXPECT_EQ(taken, size > self.size());
        EXPECT_EQ(buffer[size], '#');
    }
#else
    GTEST_SKIP() << "readlink() gives the answer on Linux only";
#endif
}

} // namespace
