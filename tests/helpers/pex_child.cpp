// SPDX-License-Identifier: BSD-2-Clause
// A child program for the process-execution tests; the first argument picks
// what it does:
//
//   exit N        exit with status N
//   signal N      end by signal N
//   spin MS       burn MS milliseconds of user CPU time, then exit 0
//   env           print each environment entry on its own line
//   say OUT ERR   write OUT to standard output and ERR to standard error
//   copy [K]      fail with status 3 if any descriptor above 2 is open (each
//                 one named on stderr as "leaked descriptor N"), else copy
//                 standard input to standard output adding K to every byte
//   signals N...  print "N <default|ignored|caught> <blocked|unblocked>" for
//                 each signal number N, as this program found it at start
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "write_all.h"

// Not every C library declares it; POSIX leaves that to the program.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

bool write_text(int fd, const char *text)
{
    return write_all(fd, text, strlen(text));
}

long user_msec()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec * 1000L + ru.ru_utime.tv_usec / 1000L;
}

int spin(long msec)
{
    volatile unsigned long sink = 0;
    while (user_msec() < msec) {
        for (int i = 0; i < 100000; ++i)
            sink = sink + static_cast<unsigned long>(i);
    }
    return 0;
}

int copy(unsigned char add)
{
    bool leaked = false;
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            char line[48];
            (void)snprintf(line, sizeof line, "leaked descriptor %d\n", fd);
            write_text(2, line);
            leaked = true;
        }
    }
    if (leaked)
        return 3;
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 1;
        if (n == 0)
            return 0;
        for (ssize_t i = 0; i < n; ++i)
            buf[i] = static_cast<unsigned char>(buf[i] + add);
        if (!write_all(1, buf, static_cast<size_t>(n)))
            return 1;
    }
}

// What the exec left this program for one signal.
bool describe_signal(int sig)
{
    struct sigaction action {};
    sigset_t mask;
    if (sigaction(sig, nullptr, &action) != 0 || sigprocmask(SIG_BLOCK, nullptr, &mask) != 0)
        return false;
    // sa_handler and sa_sigaction share storage: the value alone tells.
    const char *disposition = "caught";
    if (action.sa_handler == SIG_DFL)
        disposition = "default";
    else if (action.sa_handler == SIG_IGN)
        disposition = "ignored";
    char line[64];
    (void)snprintf(line, sizeof line, "%d %s %s\n", sig, disposition,
                   sigismember(&mask, sig) == 1 ? "blocked" : "unblocked");
    return write_text(1, line);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    const char *mode = argv[1];
    const char *arg = argc > 2 ? argv[2] : "0";
    if (strcmp(mode, "exit") == 0)
        return atoi(arg);
    if (strcmp(mode, "signal") == 0) {
        kill(getpid(), atoi(arg));
        return 101;
    }
    if (strcmp(mode, "spin") == 0)
        return spin(atol(arg));
    if (strcmp(mode, "env") == 0) {
        for (char **entry = environ; *entry != nullptr; ++entry) {
            if (!write_text(1, *entry) || !write_text(1, "\n"))
                return 1;
        }
        return 0;
    }
    if (strcmp(mode, "say") == 0 && argc == 4)
        return write_text(1, argv[2]) && write_text(2, argv[3]) ? 0 : 1;
    if (strcmp(mode, "copy") == 0)
        return copy(static_cast<unsigned char>(atoi(arg)));
    if (strcmp(mode, "signals") == 0) {
        for (int i = 2; i < argc; ++i) {
            if (!describe_signal(atoi(argv[i])))
                return 1;
        }
        return 0;
    }
    return 100;
}
