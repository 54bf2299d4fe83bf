// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/spawn_signals.h"

#include <csignal>

namespace {

// One past the highest signal number, real-time signals included, fixed at
// compile time (glibc's SIGRTMAX is a call). Linux's NSIG covers its
// real-time signals; FreeBSD's counts the traditional 32 only, and
// _SIG_MAXSIG names its real bound. Elsewhere the 64 most kernels have.
#if defined(_SIG_MAXSIG)
constexpr int signal_limit = _SIG_MAXSIG + 1;
#elif defined(NSIG)
constexpr int signal_limit = NSIG;
#else
constexpr int signal_limit = 65;
#endif
static_assert(signal_limit > SIGKILL && signal_limit > SIGSTOP);

bool is_caught(const struct sigaction &action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return true;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

} // namespace

// The library runs in one thread, and on Linux and FreeBSD sigprocmask acts
// on the calling thread's mask anyway, as pthread_sigmask would; it is also
// the call the child already makes, so a start binds one function fewer.
void pex_posix_signals_block(spawn_signals *saved)
{
    sigset_t all;
    sigfillset(&all);
    (void)sigprocmask(SIG_SETMASK, &all, &saved->parent_mask);
}

void pex_posix_signals_restore(const spawn_signals *saved)
{
    (void)sigprocmask(SIG_SETMASK, &saved->parent_mask, nullptr);
}

void pex_posix_child_signals(const spawn_signals *saved)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    for (int sig = 1; sig < signal_limit; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && is_caught(current))
            (void)sigaction(sig, &to_default, nullptr);
    }
    (void)sigprocmask(SIG_SETMASK, &saved->parent_mask, nullptr);
}
