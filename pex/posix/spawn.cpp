// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/parent_death.h"
#include "pex/posix/posix.h"
#include "pex/posix/slots.h"
#include "pex/posix/spawn_child.h"
#include "pex/posix/spawn_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

// Not every C library declares it; POSIX leaves that to the program.
extern char **environ; // NOLINT(readability-redundant-declaration)

const char *const pex_start_killed_step = "killed before exec";

namespace {

constexpr int vfork_attempts = 4;

// The error pipe: both ends close-on-exec, so a successful exec closes the
// child's write end and the parent's read sees end of file. Both ends sit
// on 3 or above, or a child's move onto 0, 1 or 2 would overwrite the write
// end and the failure record would land in the stage's data instead.
// Without a pipe the spawn goes on and the child reports on its stderr.
void open_report_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ends[0] = ends[1] = -1;
        return;
    }
    ends[0] = pex_posix_lift_fd(ends[0], 1);
    ends[1] = pex_posix_lift_fd(ends[1], 1);
    if (ends[0] < 0 || ends[1] < 0) {
        if (ends[0] >= 0)
            close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
        ends[0] = ends[1] = -1;
    }
}

// What the report pipe told of a start.
struct start_report {
    pex_spawn_failure failure; // step null: none
    pex_spawn_failure notice;  // step null: none
    bool exec_reached;         // the exec record came
    bool at_end;               // end of file: the child has exec'd or left
};

// Reads records until a failure or end of file. vfork resumes us only after
// the child's exec or _exit, when every record is in the pipe already; but
// where vfork runs as fork (qemu-user) we may read before the child has
// written them all. Each record's one write is below PIPE_BUF and so lands
// whole; the reads still gather bytes into whole records, whatever count
// each returns. A signal that cuts a read short must not turn a failed exec
// into success; a read that fails tells nothing, not even that the child
// has left.
start_report read_report(int fd)
{
    start_report report{};
    pex_spawn_failure records[3];
    auto *bytes = reinterpret_cast<char *>(records);
    size_t have = 0;
    size_t taken = 0; // records already looked at
    while (have < sizeof records) {
        ssize_t got = read(fd, bytes + have, sizeof records - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            report.at_end = got == 0;
            break;
        }
        have += static_cast<size_t>(got);
        for (; taken < have / sizeof *records; ++taken) {
            const pex_spawn_failure &record = records[taken];
            switch (record.tag) {
            case pex_report_tag::exec:
                report.exec_reached = true;
                break;
            case pex_report_tag::death_notice:
                report.notice = record;
                break;
            case pex_report_tag::failure:
            case pex_report_tag::none:
                report.failure = record;
                return report;
            }
        }
    }
    return report;
}

// The failure of a child that ended without the exec record: it never
// reached its program. A signal that ended it (a seccomp filter whose action
// is to kill, a kill aimed at it) fails the start with that signal's number.
// vfork resumed us only as the child left, so the wait blocks just until it
// has become a zombie, which it need not be yet. A child that exited by
// itself (its report could not be written, and it said so on its standard
// error) is left for the caller to collect, as a started program is.
pex_spawn_failure killed_before_exec(pid_t pid)
{
    siginfo_t info{};
    int waited;
    do {
        waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    if (waited != 0 || (info.si_code != CLD_KILLED && info.si_code != CLD_DUMPED))
        return {};
    return {pex_start_killed_step, info.si_status, pex_report_tag::failure};
}

// Collects a child whose status nobody will ask for.
void wait_quietly(pid_t pid)
{
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Closes the parent's copies of the child's descriptors, except the
// parent's own 0, 1 and 2; stops at the first failure.
bool close_parent_copies(const spawn_plan &plan, pex_spawn_failure *failure)
{
    const int fds[] = {plan.in, plan.out, plan.err};
    for (int i = 0; i < 3; ++i) {
        if (fds[i] != i && close(fds[i]) != 0) {
            failure->step = "close";
            failure->errnum = errno;
            return false;
        }
    }
    return true;
}

} // namespace

pid_t pex_posix_spawn(pex_pipeline *pex, int flags, const char *executable, char *const *argv,
                      char *const *env, int in, int out, int err, int close_in_child,
                      const char **errmsg, int *errnum)
{
    // Who closes what:
    // - in, out, err: the child moves each onto 0, 1 or 2 and closes the
    //   original; the parent closes its copies only after a clean start and
    //   never its own 0, 1 or 2. After a failure they remain the caller's,
    //   except after a failed close of those copies: the ones closed before
    //   it are gone, and the caller's cleanup meets EBADF on them. Harmless
    //   in one thread, since nothing opens a descriptor in between.
    // - close_in_child: a read end the parent keeps for the next stage; only
    //   the child closes it.
    // - report: close-on-exec, on 3 or above. The child closes the read end
    //   at once and keeps the write end until its exec or _exit; the parent
    //   closes both before returning, whatever the outcome. It carries at
    //   most a notice (a refused best-effort death-signal request), the exec
    //   record and a failure, in that order (posix.h): the exec record and
    //   then end of file is a clean start; end of file without it, a child
    //   that died before its exec. A signal that ends the exec itself,
    //   after the record, shows later as the program's own death.
    // - signals: every one is blocked in this thread from just before vfork
    //   until the parent resumes, so no handler of ours runs in the child;
    //   the child sets the caught ones to their default action and takes the
    //   saved mask back right before its exec (spawn_signals.h).
    // - errno: the child's refused calls (a signal number the system keeps
    //   for itself) land in our errno through the memory it borrows; a
    //   successful start hands the caller's value back unchanged.
    // - cancellation: off in this thread for the whole start, or the child
    //   would act on a pending cancel at its first close on our stack; it
    //   comes due at the caller's next cancellation point.
    const int caller_errno = errno;
    int cancel_state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    int report[2];
    open_report_pipe(report);
    spawn_signals signals;
    // The child compares its parent with this, to tell a parent that died
    // before the child asked to end with it.
    const pid_t parent = (flags & PEX_END_WITH_PARENT) != 0 ? getpid() : 0;
    const spawn_plan plan = {
        .prog_name = pex->prog_name,
        .flags = flags,
        .executable = executable,
        .argv = argv,
        .env = env,
        .in = in,
        .out = out,
        .err = err,
        .close_in_child = close_in_child,
        .report_read = report[0],
        .report_write = report[1],
        .signals = &signals,
        .parent = parent,
    };

    char **saved_environ = environ;
    pid_t pid = -1;
    int vfork_errno = 0;
    unsigned interval = 1;
    for (int attempt = 0; attempt < vfork_attempts; ++attempt) {
        pex_posix_signals_block(&signals);
        pid = vfork();
        // The child's work lives in its own frame below ours; it ends in the
        // exec or _exit and never comes back here.
        if (pid == 0)
            pex_posix_spawn_child(&plan); // NOLINT(clang-analyzer-unix.Vfork)
        // Read only after a failure: a started child leaves nothing to tell,
        // and the errno lookup is then no part of every start.
        if (pid < 0)
            vfork_errno = errno;
        // The child may have switched environ in our shared memory before its
        // exec; the parent runs on its own environment again before any of
        // its handlers can run.
        environ = saved_environ;
        pex_posix_signals_restore(&signals);
        if (pid > 0)
            break;
        sleep(interval);
        interval *= 2;
    }
    if (pid < 0) {
        if (report[0] >= 0) {
            close(report[0]);
            close(report[1]);
        }
        pthread_setcancelstate(cancel_state, &cancel_state);
        *errmsg = "vfork";
        *errnum = vfork_errno;
        return -1;
    }

    start_report told{};
    if (report[0] >= 0) {
        // The child's copy went with its exec or _exit; with ours gone too,
        // the reads end at end of file.
        close(report[1]);
        told = read_report(report[0]);
        close(report[0]);
        if (told.at_end && told.failure.step == nullptr && !told.exec_reached)
            told.failure = killed_before_exec(pid);
    }
    pex_spawn_failure failure = told.failure;
    if (failure.step != nullptr) {
        // The child has already called _exit (vfork resumed us only then):
        // collect it, or every failed spawn would leave a zombie behind.
        wait_quietly(pid);
    } else if (!close_parent_copies(plan, &failure)) {
        // The program is running but the caller will never know its pid:
        // it must not run on unwatched nor stay behind as a zombie.
        kill(pid, SIGKILL);
        wait_quietly(pid);
    }
    pthread_setcancelstate(cancel_state, &cancel_state);
    if (failure.step != nullptr) {
        *errmsg = failure.step;
        *errnum = failure.errnum;
        return -1;
    }
    if (told.notice.step != nullptr) {
        *errmsg = pex_end_with_parent_call;
        *errnum = told.notice.errnum;
    }
    errno = caller_errno;
    return pid;
}
