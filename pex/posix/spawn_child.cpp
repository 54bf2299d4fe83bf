// SPDX-License-Identifier: BSD-2-Clause
#include "pex/posix/spawn_child.h"

#include "pex/posix/child_message.h"
#include "pex/posix/parent_death.h"
#include "pex/posix/posix.h"

#include <cerrno>
#include <unistd.h>

// Not every C library declares it; POSIX leaves that to the program.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// Exit codes the wait status shows for a child that never reached its
// program: reported (255, also for a child that found its parent gone), or
// its fallback message could not be written.
constexpr int exit_reported = -1;
constexpr int exit_unreported = -2;

void record(pex_spawn_failure *failure, const char *step)
{
    failure->step = step;
    failure->errnum = errno;
    failure->tag = pex_report_tag::failure;
}

// Puts `fd` on `target` and drops the original; a descriptor already on its
// target is the parent's own stream and stays as it is.
void move_fd(int fd, int target, pex_spawn_failure *failure)
{
    if (failure->step != nullptr || fd == target)
        return;
    if (dup2(fd, target) < 0)
        record(failure, "dup2");
    else if (close(fd) != 0)
        record(failure, "close");
}

ssize_t write_retrying(int fd, const void *data, size_t size)
{
    ssize_t written;
    do {
        written = write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    return written;
}

// Tells the parent, with errno still the refusal's, that the best-effort
// request was refused; the start goes on. Without a pipe nobody hears it.
// False when no reader is left: the parent died before it (its SIGKILL
// ends a parent waiting in vfork). The SIGPIPE that write raises is held by
// the blocked mask, and what it would do after it depends on the caller
// (ignored, blocked into the program, or of no effect on the first process
// of a PID namespace), so the caller of this leaves at once instead.
bool send_notice(int report_write, const char *step)
{
    const pex_spawn_failure notice = {step, errno, pex_report_tag::death_notice};
    return report_write < 0 || write_retrying(report_write, &notice, sizeof notice) >= 0 ||
           errno != EPIPE;
}

// Tells the parent that the child is past every call that could fail or
// kill it short of the exec. The parent waits for a child that ends without
// it, so a child that cannot send it (other than to a parent gone, who
// waits for nothing) must not run the program: false, errno set.
bool send_exec_record(int report_write)
{
    const pex_spawn_failure exec = {nullptr, 0, pex_report_tag::exec};
    return report_write < 0 || write_retrying(report_write, &exec, sizeof exec) >= 0 ||
           errno == EPIPE;
}

} // namespace

void pex_posix_spawn_child(const spawn_plan *plan)
{
    pex_spawn_failure failure{};

    if (plan->report_read >= 0)
        close(plan->report_read);

    // Every descriptor the plan names other than 0, 1 and 2 is 3 or above
    // and distinct, so no move below overwrites a source still to be moved
    // or the error pipe's write end.
    move_fd(plan->in, 0, &failure);
    move_fd(plan->out, 1, &failure);
    move_fd(plan->err, 2, &failure);
    if (failure.step == nullptr && plan->close_in_child >= 0 && close(plan->close_in_child) != 0)
        record(&failure, "close");
    if (failure.step == nullptr && (plan->flags & PEX_MERGE_STDERR) != 0 && dup2(1, 2) < 0)
        record(&failure, "dup2");
    // Any time before the exec will do: the SIGKILL of a parent that dies
    // from now on ends the child wherever it is, mask or no mask.
    if (failure.step == nullptr && (plan->flags & PEX_END_WITH_PARENT) != 0) {
        const char *step = nullptr;
        switch (pex_posix_end_with_parent(plan->parent, plan->report_write, &step)) {
        case parent_watch::requested:
            break;
        case parent_watch::refused:
            if ((plan->flags & PEX_END_WITH_PARENT_IF_ABLE) == 0)
                record(&failure, step);
            else if (!send_notice(plan->report_write, step))
                _exit(exit_reported); // as for a parent gone, below
            break;
        case parent_watch::parent_gone:
            // Nobody is left to read a report, and standard error belongs
            // to whoever killed the parent: leave without a word.
            _exit(exit_reported);
        }
    }

    if (failure.step == nullptr) {
        if (plan->env != nullptr)
            environ = const_cast<char **>(plan->env);
        // Last step before the exec: no handler of the parent's, its mask back.
        pex_posix_child_signals(plan->signals);
        if (!send_exec_record(plan->report_write))
            record(&failure, "write");
    }
    if (failure.step == nullptr) {
        if ((plan->flags & PEX_USE_PATH) != 0) {
            execvp(plan->executable, plan->argv);
            record(&failure, "execvp");
        } else {
            execv(plan->executable, plan->argv);
            record(&failure, "execv");
        }
    }

    // The record is at most PIPE_BUF bytes (posix.h), so it is whole or nothing.
    if (plan->report_write >= 0 && write_retrying(plan->report_write, &failure, sizeof failure) ==
                                       static_cast<ssize_t>(sizeof failure))
        _exit(exit_reported);

    // No pipe to report through, or it took no record: say it on the
    // child's standard error as it stands now.
    const bool written = pex_posix_child_message(STDERR_FILENO, plan->prog_name, plan->executable,
                                                 failure.step, failure.errnum);
    _exit(written ? exit_reported : exit_unreported);
}
