#include "pex/posix/spawn_signals.h"

#include <csignal>

namespace {

// The classic bound: NSIG where the system names it (FreeBSD's counts the
// traditional 32 only), else the 64 signals most kernels have.
#if defined(NSIG)
constexpr int classic_limit = NSIG;
#else
constexpr int classic_limit = 65;
#endif

// Real-time signals lie above the classic bound on some systems; SIGRTMAX
// may be a call into the C library, so it is read here, in the parent.
int signal_limit()
{
    int limit = classic_limit;
#if defined(SIGRTMAX)
    if (SIGRTMAX + 1 > limit)
        limit = SIGRTMAX + 1;
#endif
    return limit;
}

bool is_caught(const struct sigaction &action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return true;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

} // namespace

void pex_posix_signals_block(spawn_signals *saved)
{
    saved->limit = signal_limit();
    sigset_t all;
    sigfillset(&all);
    (void)pthread_sigmask(SIG_SETMASK, &all, &saved->parent_mask);
}

void pex_posix_signals_restore(const spawn_signals *saved)
{
    (void)pthread_sigmask(SIG_SETMASK, &saved->parent_mask, nullptr);
}

void pex_posix_child_signals(const spawn_signals *saved)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    for (int sig = 1; sig < saved->limit; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && is_caught(current))
            (void)sigaction(sig, &to_default, nullptr);
    }
    // The child is the only thread of its process: sigprocmask is enough.
    (void)sigprocmask(SIG_SETMASK, &saved->parent_mask, nullptr);
}
