// SPDX-License-Identifier: BSD-2-Clause
// Small RAII tools for tests that start real children: descriptors and
// pipes that close themselves, a temporary directory that removes itself, a
// guard that closes one of the standard descriptors and puts it back, one
// that ignores SIGPIPE, and checks for zombies and for descriptors the test
// process holds; reading a stream or file whole.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int value = -1)
    {
        if (fd >= 0)
            close(fd);
        fd = value;
    }
    int release()
    {
        int value = fd;
        fd = -1;
        return value;
    }
};

struct Pipe {
    Fd read_end, write_end;
    Pipe()
    {
        int ends[2];
        if (pipe(ends) == 0) {
            read_end.reset(ends[0]);
            write_end.reset(ends[1]);
        }
    }
};

inline bool fd_is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

inline bool fd_is_cloexec(int fd)
{
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Everything readable from `fd` until end of file.
inline std::string read_all(int fd)
{
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buf, static_cast<size_t>(n));
    }
}

// Everything readable from `stream` until end of file or an error.
inline std::string read_stream(FILE *stream)
{
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream)) > 0)
        data.append(buf, n);
    return data;
}

inline std::string read_file(const std::string &path)
{
    Fd fd(open(path.c_str(), O_RDONLY));
    return fd.fd < 0 ? std::string("<missing>") : read_all(fd.fd);
}

inline void write_file(const std::string &path, const std::string &text)
{
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd.fd >= 0 && write(fd.fd, text.data(), text.size()) < 0)
        abort();
}

class TempDir {
  public:
    TempDir()
    {
        const char *base = getenv("TMPDIR");
        path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pex-test-XXXXXX";
        if (mkdtemp(path_.data()) == nullptr)
            abort();
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        nftw(
            path_.c_str(),
            [](const char *name, const struct stat *, int, FTW *) { return remove(name); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const char *name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Saves standard descriptor `fd` and puts it back when the guard ends.
class StdFdSaved {
  public:
    explicit StdFdSaved(int fd) : fd_(fd), saved_(fcntl(fd, F_DUPFD_CLOEXEC, 10)) {}
    StdFdSaved(const StdFdSaved &) = delete;
    StdFdSaved &operator=(const StdFdSaved &) = delete;
    ~StdFdSaved()
    {
        dup2(saved_, fd_);
        close(saved_);
    }

  private:
    int fd_;
    int saved_;
};

// Closes standard descriptor `fd` for the guard's life.
// Nothing may be printed, so no assertion, while the guard lives.
class StdFdClosed : StdFdSaved {
  public:
    explicit StdFdClosed(int fd) : StdFdSaved(fd) { close(fd); }
};

// Points standard descriptor `fd` at a file for the guard's life.
class Redirected : StdFdSaved {
  public:
    Redirected(int fd, const std::string &path) : StdFdSaved(fd)
    {
        Fd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        dup2(file.fd, fd);
    }
};

// Ignores SIGPIPE for the guard's life, so a write to a reader that died
// fails with EPIPE instead of ending the test.
class SigpipeIgnored {
  public:
    SigpipeIgnored() : old_(signal(SIGPIPE, SIG_IGN)) {}
    SigpipeIgnored(const SigpipeIgnored &) = delete;
    SigpipeIgnored &operator=(const SigpipeIgnored &) = delete;
    ~SigpipeIgnored() { (void)signal(SIGPIPE, old_); }

  private:
    void (*old_)(int);
};

// Marks every descriptor above 2 that the test process already holds (from
// the test runner, the framework) close-on-exec, so that any descriptor a
// child finds open beyond 0, 1 and 2 is one the library handed it.
inline void keep_own_descriptors_from_children()
{
    for (int fd = 3; fd < 1024; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags != -1)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

inline std::vector<int> open_descriptors()
{
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd_is_open(fd))
            fds.push_back(fd);
    }
    return fds;
}

// True when the test process has no child left to wait for, zombie or not.
inline bool no_children_left()
{
    int status;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}
