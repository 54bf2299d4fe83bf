// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/spawn_signals.h"

#include <csignal>

#if defined(__FreeBSD__) || defined(__linux__)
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

// sa_handler and sa_sigaction share their storage, so the handler's value
// alone tells, whatever SA_SIGINFO says: an exec, too, keeps SIG_IGN (Go's
// runtime sets SA_SIGINFO on it) and resets anything but SIG_DFL and SIG_IGN.
bool is_caught(void (*handler)(int))
{
    return handler != SIG_DFL && handler != SIG_IGN;
}

// sigaction and sigprocmask as the vfork child may call them: straight to
// the kernel, so that nothing of the C library's own runs on the parent's
// memory. On Linux and FreeBSD it is the system call by number through
// syscall(2), which is a plain trap in every C library there; elsewhere the
// C library's calls stay.
//
// FreeBSD's plain names jump through the C library's interposing table,
// which the thread library, once loaded, points at wrappers that take its
// locks and write to the calling thread's record, in a vfork child the
// parent's. The kernel reads the same struct sigaction and sigset_t as the
// C library (<sys/signal.h>, <sys/_sigset.h>), and these are exactly the
// calls the library's own unwrapped entry points make, which it exports
// only at a private version that any release may change.
//
// On Linux, musl's sigaction takes a lock of the C library's when it
// changes SIGABRT's action (abort() relies on it), which a thread of the
// caller may hold, in abort() or in a sigaction of its own: the child would
// wait for it, and the parent with the child. glibc's calls are plain
// system calls, but refuse the signals glibc keeps for itself; the kernel
// does not, so the child also resets a handler of the C library's own,
// which the exec would drop anyway. The kernel's record is not the C
// library's: the handler, the flags, the restorer where the port has one
// and a signal set of _NSIG / 8 = 8 bytes, which are the first bytes of the
// C library's sigset_t. Only the handler is read, and a record of zeros is
// SIG_DFL with no flags and an empty mask, so the one layout below serves
// every port listed, whether its record has a restorer or is shorter. MIPS
// puts the flags first and SPARC and Alpha pass one more argument: they
// keep the C library's calls.
#if defined(__FreeBSD__)
bool child_is_caught(int sig, bool *caught)
{
    struct sigaction current;
    if (syscall(SYS_sigaction, sig, nullptr, &current) != 0)
        return false;
    *caught = is_caught(current.sa_handler);
    return true;
}
void child_set_default(int sig)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    (void)syscall(SYS_sigaction, sig, &to_default, nullptr);
}
void child_set_mask(const sigset_t *mask)
{
    (void)syscall(SYS_sigprocmask, SIG_SETMASK, mask, nullptr);
}
#elif defined(__linux__) &&                                                                        \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) ||       \
     defined(__riscv) || defined(__powerpc__) || defined(__s390__) || defined(__loongarch__))
struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned char mask[8];
};
constexpr unsigned long kernel_sigset_size = 8;
static_assert(sizeof(sigset_t) >= kernel_sigset_size);

bool child_is_caught(int sig, bool *caught)
{
    kernel_sigaction current = {};
    if (syscall(SYS_rt_sigaction, sig, nullptr, &current, kernel_sigset_size) != 0)
        return false;
    *caught = is_caught(current.handler);
    return true;
}
void child_set_default(int sig)
{
    const kernel_sigaction to_default = {};
    (void)syscall(SYS_rt_sigaction, sig, &to_default, nullptr, kernel_sigset_size);
}
void child_set_mask(const sigset_t *mask)
{
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, nullptr, kernel_sigset_size);
}
#else
bool child_is_caught(int sig, bool *caught)
{
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0)
        return false;
    *caught = is_caught(current.sa_handler);
    return true;
}
void child_set_default(int sig)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    (void)sigaction(sig, &to_default, nullptr);
}
void child_set_mask(const sigset_t *mask)
{
    (void)sigprocmask(SIG_SETMASK, mask, nullptr);
}
#endif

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
    for (int sig = 1; sig < signal_limit; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        bool caught = false;
        if (child_is_caught(sig, &caught) && caught)
            child_set_default(sig);
    }
    child_set_mask(&saved->parent_mask);
}
