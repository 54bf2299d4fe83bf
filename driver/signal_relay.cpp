// SPDX-License-Identifier: BSD-2-Clause
#include "driver/signal_relay.h"

#include "pex/pex.h"
#include "pex/posix/posix.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int relayed[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr size_t relayed_count = sizeof relayed / sizeof relayed[0];

// Bits of `recorded`: who sent a signal that came while the handler could run.
constexpr sig_atomic_t from_process = 1;
constexpr sig_atomic_t from_kernel = 2;

volatile sig_atomic_t recorded[relayed_count];
sigset_t caught; // the relayed signals the caller left to us
// Where the run is. Before the start and once the tool has been collected,
// a caught signal ends the program at once, from its handler: there is no
// tool it should reach, and a program blocked in a write (a trace or a
// message to a full pipe) or an open on a hung file system must not sit on
// it. From the start until the tool is collected it is recorded instead.
constexpr sig_atomic_t before_start = 0;
constexpr sig_atomic_t tool_running = 1;
constexpr sig_atomic_t tool_collected = 2;
volatile sig_atomic_t phase = before_start;

// The terminal (INTR, QUIT, a hangup) signals the whole foreground group
// from the kernel, with SI_KERNEL on Linux and on FreeBSD. FreeBSD also
// leaves the code zero (SI_NOINFO) when it could not queue a signal's
// details, a process's kill among them: such a signal is passed on, since
// one sent twice does less harm than one lost.
bool sent_by_kernel(const siginfo_t *info)
{
    return info != nullptr && info->si_code == SI_KERNEL;
}

// Whether the program leads its session: a hangup of its controlling
// terminal then sends SIGHUP to it alone (and to the foreground group only
// once it has ended), so that one, though the kernel's, must be passed on.
// Asked only when such a SIGHUP has come, so that a run nobody signals
// makes no call for it.
bool leads_session()
{
    return getsid(0) == getpid();
}

// Whether `sig`, sent by the kernel or not, reached the tool already: the
// terminal's INTR and QUIT go to the whole foreground group, a hangup's
// SIGHUP to a session leader alone. Not for the handler: it may ask the system.
bool reached_tool(int sig, bool by_kernel)
{
    return by_kernel && !(sig == SIGHUP && leads_session());
}

// `sig`'s action back to the default. A plain system call: also for the handler.
void to_default_action(int sig)
{
    struct sigaction to_default = {};
    to_default.sa_handler = SIG_DFL;
    sigemptyset(&to_default.sa_mask);
    (void)sigaction(sig, &to_default, nullptr);
}

// Also called from the handler: every call here is a plain system call.
[[noreturn]] void die_of(int sig)
{
    if (sig == SIGQUIT) {
        // The tool dumped its core if it could; one of ours helps no one.
        struct rlimit core;
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = 0;
            (void)setrlimit(RLIMIT_CORE, &core);
        }
    }
    to_default_action(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(SIG_UNBLOCK, &one, nullptr);
    (void)raise(sig);
    _exit(128 + sig);
}

void record(int sig, siginfo_t *info, void * /*context*/)
{
    if (phase != tool_running)
        die_of(sig);
    for (size_t i = 0; i < relayed_count; ++i) {
        if (relayed[i] == sig)
            recorded[i] = recorded[i] | (sent_by_kernel(info) ? from_kernel : from_process);
    }
}

// Does nothing: it exists so that a SIGCHLD sent while blocked stays
// pending for sigwaitinfo (FreeBSD may drop one whose action is to ignore,
// as SIG_DFL's is), and unlike SIG_IGN it does not survive the exec.
void child_ended(int /*sig*/) {}

// The first signal recorded and not yet passed on, or 0.
int recorded_signal()
{
    for (size_t i = 0; i < relayed_count; ++i) {
        if (recorded[i] != 0)
            return relayed[i];
    }
    return 0;
}

int received_mask; // bit i: relayed[i] reached the program while the tool ran

void note_received(int sig)
{
    for (size_t i = 0; i < relayed_count; ++i) {
        if (relayed[i] == sig)
            received_mask |= 1 << i;
    }
}

// Sends `sig` on to the tool. Where the system refuses (a seccomp filter
// failing kill), the program dies of it instead, as it did before there was
// a relay: the death signal then ends the tool, and the signal is not lost.
void pass_on(pid_t pid, int sig)
{
    if (kill(pid, sig) != 0 && errno != ESRCH)
        die_of(sig);
}

enum class tool_state { running, ended, unknown };

// Whether `pid` has ended; it stays a zombie, its pid ours, until collected.
// Unknown when the system refuses the question (a seccomp filter's errno).
tool_state state_of(pid_t pid)
{
    siginfo_t info = {};
    int got;
    do {
        got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (got != 0 && errno == EINTR);
    if (got != 0) // no such child: nothing left to pass on to
        return errno == ECHILD ? tool_state::ended : tool_state::unknown;
    return info.si_pid == pid ? tool_state::ended : tool_state::running;
}

// Until the tool ends: passes each caught signal on to it. True once it has
// ended; false when waiting cannot go on, the tool still running.
bool relay_until_ended(pid_t pid, const sigset_t &waited)
{
    // Recorded while the handler could still run: after the start, or
    // during it (the start blocks every signal only around the vfork).
    for (size_t i = 0; i < relayed_count; ++i) {
        if (recorded[i] == 0)
            continue;
        note_received(relayed[i]);
        if (!reached_tool(relayed[i], recorded[i] == from_kernel))
            pass_on(pid, relayed[i]);
        recorded[i] = 0;
    }
    for (;;) {
        if (tool_state now = state_of(pid); now != tool_state::running)
            return now == tool_state::ended;
        siginfo_t info = {};
        int sig = sigwaitinfo(&waited, &info);
        if (sig < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (sig == SIGCHLD) {
            if (info.si_pid == pid && (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED ||
                                       info.si_code == CLD_DUMPED))
                return true;
            continue; // another child's, or one merged into an earlier SIGCHLD
        }
        note_received(sig);
        if (!reached_tool(sig, sent_by_kernel(&info)))
            pass_on(pid, sig);
    }
}

} // namespace

void driver_relay_install()
{
    sigemptyset(&caught);
    sigset_t all_relayed;
    sigemptyset(&all_relayed);
    for (int sig : relayed)
        sigaddset(&all_relayed, sig);
    // Blocked while the dispositions are read and set, so one arriving
    // meanwhile waits for the final disposition: an ignored signal is never
    // caught, even for an instant.
    sigset_t callers;
    if (sigprocmask(SIG_BLOCK, &all_relayed, &callers) != 0)
        return;
    struct sigaction catcher = {};
    catcher.sa_sigaction = record;
    catcher.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&catcher.sa_mask);
    for (int sig : relayed) {
        if (sigismember(&callers, sig))
            continue;
        struct sigaction before;
        if (sigaction(sig, &catcher, &before) != 0)
            continue;
        if (before.sa_handler == SIG_IGN)
            (void)sigaction(sig, &before, nullptr); // setting SIG_IGN drops one pending
        else
            sigaddset(&caught, sig);
    }
    (void)sigprocmask(SIG_SETMASK, &callers, nullptr);
}

const char *driver_relay_run(int flags, const char *executable, char *const *argv,
                             const char *prog_name, int *status, int *errnum)
{
    // An ignored SIGCHLD survives exec, and with it the system collects the
    // tool itself: no wait could then tell its status. A caught one is reset
    // by the exec.
    struct sigaction on_child = {};
    on_child.sa_handler = child_ended;
    on_child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&on_child.sa_mask);
    (void)sigaction(SIGCHLD, &on_child, nullptr);

    // The handler stays in place across the start: the vfork child resets
    // it and restores the caller's mask, and the tool inherits both as the
    // caller left them. Until here a caught signal ended the program from
    // its handler, so nothing is recorded yet and no start follows one.
    phase = tool_running;
    pex_pipeline *pex = pex_create(0, prog_name, nullptr);
    const char *msg = pex_run_stage(pex, flags, executable, argv, nullptr, nullptr, errnum);
    if (msg == nullptr && pex->child_count == 1) {
        sigset_t waited = caught;
        sigaddset(&waited, SIGCHLD);
        (void)sigprocmask(SIG_BLOCK, &waited, nullptr);
        if (!relay_until_ended(pex->child_pids[0], waited)) {
            // No relay without those calls: the caught signals get their
            // default action back, so that one sent now ends the program
            // (and the tool with it) instead of staying blocked unheard.
            for (int sig : relayed) {
                if (sigismember(&caught, sig))
                    to_default_action(sig);
            }
            (void)sigprocmask(SIG_UNBLOCK, &caught, nullptr);
        }
    }
    // *status is written only when the wait succeeded.
    if (msg == nullptr && pex_get_status(pex, 1, status) == 0) {
        *errnum = 0;
        msg = "pex_get_status failed";
    }
    pex_destroy(pex);
    // No tool left to pass anything on to: what the program still writes
    // (a message, a trace line) must not hold a signal off. One that came
    // after the tool ended, still pending, ends the program here.
    phase = tool_collected;
    (void)sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    return msg;
}

void driver_relay_end(int sig)
{
    for (size_t i = 0; i < relayed_count; ++i) {
        // recorded: arrived during a start that failed.
        if (relayed[i] == sig && ((received_mask & (1 << i)) != 0 || recorded[i] != 0))
            die_of(sig);
    }
}

void driver_relay_end_unpassed()
{
    if (int sig = recorded_signal(); sig != 0)
        die_of(sig);
}
