// SPDX-License-Identifier: BSD-2-Clause
#include "child_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Polls both pipes so that a child filling one pipe cannot block while the parent waits on the
// other. A descriptor is closed and set to -1, which poll ignores, once read reports end of file
// or fails with an error other than EINTR.
void drain(int out_fd, int err_fd, child_result &r)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
        // A timeout of -1 waits without limit; EINTR only retries the wait.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << strerror(errno);
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // revents may hold POLLHUP alone; the read then returns 0 and closes the descriptor.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// qemu-user, when the program it runs dies of a signal, says so on standard
// error itself ("qemu: uncaught target signal 6 (Aborted) - core dumped")
// before it kills itself with the same signal. That last line is the
// emulator's, not the child's.
void drop_emulator_report(child_result &r)
{
    constexpr const char *mark = "qemu: uncaught target signal ";
    if (!WIFSIGNALED(r.status) || r.err.empty() || r.err.back() != '\n')
        return;
    // Searching from size() - 2 skips the final newline and finds where the last line starts. For
    // "x\nqemu: …\n", start becomes 2; with no earlier newline, the whole text is one line.
    size_t start = r.err.rfind('\n', r.err.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    if (r.err.compare(start, strlen(mark), mark) == 0)
        r.err.erase(start);
}

std::string describe(const child_result &r)
{
    std::string text;
    if (WIFEXITED(r.status))
        text = "exited with " + std::to_string(WEXITSTATUS(r.status));
    else if (WIFSIGNALED(r.status))
        text = "killed by signal " + std::to_string(WTERMSIG(r.status));
    else
        text = "wait status " + std::to_string(r.status);
    // Both streams are bracketed so that empty or whitespace output stays visible in a failure
    // message.
    return text + "\n  stdout: [" + r.out + "]\n  stderr: [" + r.err + "]";
}

} // namespace

child_result run_in_child(const std::function<int()> &body)
{
    child_result r;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    // Nothing buffered in the parent may be written twice.
    (void)fflush(stdout);
    (void)fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return r;
    }
    if (pid == 0) {
        // From here on, the child's descriptors 1 and 2 write into the pipes the parent drains.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        int code = body();
        (void)fflush(stdout);
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process. That is why stdout is flushed by hand just before.
        _exit(code);
    }
    // The parent must drop its write ends, or drain would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    drain(out_pipe[0], err_pipe[0], r);
    // The child is reaped only after both pipes close, and waitpid is retried on EINTR.
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    drop_emulator_report(r);
    return r;
}

testing::AssertionResult exited_with(const child_result &r, int code)
{
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == code)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected exit status " << code << ", child " << describe(r);
}

testing::AssertionResult killed_by(const child_result &r, int signal)
{
    if (WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected death by signal " << signal << ", child " << describe(r);
}
