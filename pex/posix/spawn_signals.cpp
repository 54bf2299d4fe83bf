// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/spawn_signals.h"

#include <csignal>

#if defined(__FreeBSD__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// sigaction and sigprocmask as the vfork child may call them: straight to
// the kernel. glibc's are plain system calls already (they refuse the
// signals glibc keeps for itself, which the walk passes over). FreeBSD's
// plain names jump through the C library's interposing table, which the
// thread library, once loaded, points at wrappers that take its locks and
// write to the calling thread's record, in a vfork child the parent's. So
// the child asks for the system calls by number through syscall(2) (public,
// FBSD_1.0): the kernel reads the same struct sigaction and sigset_t as the
// C library (<sys/signal.h>, <sys/_sigset.h>), and these are exactly the
// calls the library's own unwrapped entry points make, which it exports
// only at a private version that any release may change. A single-threaded
// program, which never loads the thread library, reaches the same calls.
#if defined(__FreeBSD__)
int child_sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    return syscall(SYS_sigaction, sig, act, old);
}
int child_sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    return syscall(SYS_sigprocmask, how, set, old);
}
#else
int child_sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    return sigaction(sig, act, old);
}
int child_sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    return sigprocmask(how, set, old);
}
#endif

// sa_handler and sa_sigaction share their storage, so the handler's value
// alone tells, whatever SA_SIGINFO says: an exec, too, keeps SIG_IGN (Go's
// runtime sets SA_SIGINFO on it) and resets anything but SIG_DFL and SIG_IGN.
bool is_caught(const struct sigaction &action)
{
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

} // namespace

// The library runs in one thread, and on Linux and FreeBSD sigprocmask acts
// on the calling thread's mask anyway, as pthread_sigmask would.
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

// Every signal is asked about, one call each, on every start (about 60 on
// Linux, 126 on FreeBSD), because only the kernel knows the dispositions
// as they are now: a check in the parent costs the same calls and misses a
// handler another thread installs before the vfork; a cached answer misses
// it too; and a program that installs no handler of its own still gets
// some from a sanitizer or a preloaded library.
void pex_posix_child_signals(const spawn_signals *saved)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    for (int sig = 1; sig < signal_limit; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction current;
        if (child_sigaction(sig, nullptr, &current) == 0 && is_caught(current))
            (void)child_sigaction(sig, &to_default, nullptr);
    }
    (void)child_sigprocmask(SIG_SETMASK, &saved->parent_mask, nullptr);
}
