// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/parent_death.h"
#include "pex/posix/posix.h"
#include "pex/posix/slots.h"
#include "pex/posix/spawn_child.h"
#include "pex/posix/spawn_signals.h"
#include "support/shell_quote.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// What the child sent, or a record with a null step after end of file. The
// record's one write is below PIPE_BUF and so arrives whole or not at all. A
// signal that cuts the read short must not turn a failed exec into success.
pex_spawn_failure read_report(int fd)
{
    pex_spawn_failure failure{};
    ssize_t got;
    do {
        got = read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failure))
        failure.step = nullptr;
    return failure;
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

// The words of the child's own message, made ready for a terminal here:
// the child may neither allocate nor read the locale. Null keeps a word a
// terminal shows byte for byte; a word that is not is quoted, and "?"
// stands in for one whose quoted form could not be allocated. Whether bytes
// from 0x80 up are text is the caller's character locale's to say; a
// library never sets it, so in the C locale they are escaped.
struct shown_words {
    const char *prog_name;
    const char *executable;
};

const char unshown[] = "?";

const char *shown_word(const char *word)
{
    if (word == nullptr || shell_quote_shows_as_is(word))
        return nullptr;
    const char *quoted = shell_quote_alloc(word);
    return quoted != nullptr ? quoted : unshown;
}

void release_shown_word(const char *shown)
{
    if (shown != unshown)
        free(const_cast<char *>(shown));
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
    //   most a notice (a refused best-effort death-signal request) and then
    //   a failure record; nothing but end of file means a clean start.
    // - signals: every one is blocked in this thread from just before vfork
    //   until the parent resumes, so no handler of ours runs in the child;
    //   the child sets the caught ones to their default action and takes the
    //   saved mask back right before its exec (spawn_signals.h).
    // - errno: the child's refused calls (sigaction on a signal the C library
    //   keeps) land in our errno through the memory it borrows; a successful
    //   start hands the caller's value back unchanged.
    // - cancellation: off in this thread for the whole start, or the child
    //   would act on a pending cancel at its first close on our stack; it
    //   comes due at the caller's next cancellation point.
    const int caller_errno = errno;
    int cancel_state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    int report[2];
    open_report_pipe(report);
    // Only a child without the pipe speaks for itself.
    shown_words shown{};
    if (report[1] < 0)
        shown = {shown_word(pex->prog_name), shown_word(executable)};

    spawn_signals signals;
    // The child compares its parent with this, to tell a parent that died
    // before the child asked to end with it.
    const pid_t parent = (flags & PEX_END_WITH_PARENT) != 0 ? getpid() : 0;
    const spawn_plan plan = {
        .prog_name = pex->prog_name,
        .shown_prog_name = shown.prog_name,
        .shown_executable = shown.executable,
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
    // A child has exec'd or left by now: the plan is ours again.
    release_shown_word(shown.prog_name);
    release_shown_word(shown.executable);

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

    pex_spawn_failure failure{};
    pex_spawn_failure notice{};
    if (report[0] >= 0) {
        // The child's copy went with its exec or _exit; with ours gone too,
        // a clean start reads as end of file. A notice may come first: the
        // child wrote it and went on, so a failure or end of file follows.
        close(report[1]);
        failure = read_report(report[0]);
        if (failure.step == pex_posix_death_notice) {
            notice = failure;
            failure = read_report(report[0]);
        }
        close(report[0]);
    }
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
    if (notice.step != nullptr) {
        *errmsg = pex_end_with_parent_call;
        *errnum = notice.errnum;
    }
    errno = caller_errno;
    return pid;
}
