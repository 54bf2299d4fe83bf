// SPDX-License-Identifier: BSD-2-Clause
// Stands in for ar, nm or ranlib in the tests of the three programs. Driven
// by its environment, in this order:
//   KESH_FAKE_TOOL_FDS=<file>    write the open descriptors, "0 1 2\n"
//   KESH_FAKE_TOOL_ARGV=<file>   write argv, argv[0] included, each entry
//                                followed by a NUL byte
//   KESH_FAKE_TOOL_STATE=<file>  write, for SIGTERM, SIGINT, SIGHUP, SIGQUIT
//                                and SIGCHLD, "<signal> <blocked 0|1> <dfl|ign|
//                                caught>" lines: the mask and dispositions it
//                                was started with
//   KESH_FAKE_TOOL_ECHO=<text>   copy standard input to standard output,
//                                then write <text> to standard error
//   KESH_FAKE_TOOL_NO_CORE=1     set its own soft core file limit to 0
//   KESH_FAKE_TOOL_CATCH=<n>     catch signal n: each one writes the byte n to
//                                KESH_FAKE_TOOL_EVENTS=<fd> if set, and is counted
//   KESH_FAKE_TOOL_IGNORE=<n>    ignore signal n
//   KESH_FAKE_TOOL_PID=<fd>      write its pid, as a line of text, to descriptor fd
//   KESH_FAKE_TOOL_AWAIT=<fd>    read descriptor fd to its end; then, with
//                                KESH_FAKE_TOOL_CATCH, write the count of caught
//                                signals as a line to KESH_FAKE_TOOL_SEEN=<file>
//                                if set, and exit with code 3 if it is not 0;
//                                before that, write the numbers of SIGTERM,
//                                SIGINT, SIGHUP and SIGQUIT that are pending
//                                (blocked and sent), one a line, to
//                                KESH_FAKE_TOOL_PENDING=<file> if set
//   KESH_FAKE_TOOL_SLEEP=<s>     sleep s seconds
//   KESH_FAKE_TOOL_SIGNAL=<n>    die by signal n (core files as the limit allows)
//   KESH_FAKE_TOOL_EXIT=<n>      exit with code n (0 otherwise)
// The descriptors are listed first, before this program opens any itself.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/resource.h>
#include <unistd.h>

#include "write_all.h"

namespace {

// Lists before opening the output file, so the list is what was inherited.
void list_descriptors(const char *file)
{
    char text[4096];
    size_t used = 0;
    for (int fd = 0; fd < 1024 && used + 16 < sizeof text; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            used += static_cast<size_t>(
                snprintf(text + used, sizeof text - used, used == 0 ? "%d" : " %d", fd));
    }
    text[used++] = '\n';
    int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || !write_all(out, text, used))
        _exit(120);
    close(out);
}

void record_argv(const char *file, char **argv)
{
    int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        _exit(121);
    for (char **arg = argv; *arg != nullptr; ++arg) {
        if (!write_all(out, *arg, strlen(*arg) + 1))
            _exit(121);
    }
    close(out);
}

void echo(const char *text)
{
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) {
        if (!write_all(1, buffer, static_cast<size_t>(n)))
            _exit(122);
    }
    if (!write_all(2, text, strlen(text)))
        _exit(122);
}

void record_state(const char *file)
{
    sigset_t mask;
    if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0)
        _exit(125);
    char text[256];
    size_t used = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) != 0)
            _exit(125);
        const char *how = action.sa_handler == SIG_DFL   ? "dfl"
                          : action.sa_handler == SIG_IGN ? "ign"
                                                         : "caught";
        used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%d %d %s\n", sig,
                                             sigismember(&mask, sig), how));
    }
    int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || !write_all(out, text, used))
        _exit(125);
    close(out);
}

void record_pending(const char *file)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        _exit(125);
    char text[64];
    size_t used = 0;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        if (sigismember(&pending, sig) == 1)
            used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "%d\n", sig));
    }
    int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || !write_all(out, text, used))
        _exit(125);
    close(out);
}

volatile sig_atomic_t caught_count;
int events_fd = -1;

void on_signal(int sig)
{
    int saved = errno;
    caught_count = caught_count + 1;
    if (events_fd >= 0) {
        const char byte = static_cast<char>(sig);
        (void)!write(events_fd, &byte, 1);
    }
    errno = saved;
}

// Reads fd to its end; a caught signal does not cut the wait short.
void await_end(int fd)
{
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno != EINTR)
            _exit(126);
    }
}

} // namespace

int main(int /*argc*/, char **argv)
{
    if (const char *file = getenv("KESH_FAKE_TOOL_FDS"))
        list_descriptors(file);
    if (const char *file = getenv("KESH_FAKE_TOOL_ARGV"))
        record_argv(file, argv);
    if (const char *file = getenv("KESH_FAKE_TOOL_STATE"))
        record_state(file);
    if (const char *text = getenv("KESH_FAKE_TOOL_ECHO"))
        echo(text);
    if (getenv("KESH_FAKE_TOOL_NO_CORE") != nullptr) {
        struct rlimit core;
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = 0;
            (void)setrlimit(RLIMIT_CORE, &core);
        }
    }
    if (const char *fd = getenv("KESH_FAKE_TOOL_EVENTS"))
        events_fd = atoi(fd);
    const char *catch_sig = getenv("KESH_FAKE_TOOL_CATCH");
    if (catch_sig != nullptr) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        if (sigaction(atoi(catch_sig), &action, nullptr) != 0)
            _exit(125);
    }
    if (const char *sig = getenv("KESH_FAKE_TOOL_IGNORE"))
        (void)signal(atoi(sig), SIG_IGN);
    if (const char *fd = getenv("KESH_FAKE_TOOL_PID")) {
        char line[24];
        int n = snprintf(line, sizeof line, "%ld\n", static_cast<long>(getpid()));
        if (!write_all(atoi(fd), line, static_cast<size_t>(n)))
            _exit(124);
    }
    if (const char *fd = getenv("KESH_FAKE_TOOL_AWAIT")) {
        await_end(atoi(fd));
        if (const char *file = getenv("KESH_FAKE_TOOL_PENDING"))
            record_pending(file);
        if (catch_sig != nullptr) {
            if (const char *file = getenv("KESH_FAKE_TOOL_SEEN")) {
                char line[24];
                int n = snprintf(line, sizeof line, "%d\n", static_cast<int>(caught_count));
                int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (out < 0 || !write_all(out, line, static_cast<size_t>(n)))
                    _exit(125);
                close(out);
            }
            if (caught_count != 0)
                _exit(3);
        }
    }
    if (const char *seconds = getenv("KESH_FAKE_TOOL_SLEEP")) {
        // sleep() may come back early on a signal that does not end us.
        for (unsigned left = static_cast<unsigned>(atoi(seconds)); left > 0;)
            left = sleep(left);
    }
    if (const char *sig = getenv("KESH_FAKE_TOOL_SIGNAL")) {
        int number = atoi(sig);
        (void)signal(number, SIG_DFL);
        (void)raise(number);
        _exit(123);
    }
    if (const char *code = getenv("KESH_FAKE_TOOL_EXIT"))
        return atoi(code);
    return 0;
}
