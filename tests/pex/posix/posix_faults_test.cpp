// SPDX-License-Identifier: BSD-2-Clause
// The POSIX backend's failure paths, forced through the link-time wrappers
// of syscall_faults.h.
#include "child_io.h"
#include "spawn_call.h"
#include "syscall_faults.h"

#include "support/alloc_wrap.h"

#include "relocate/temp_tree.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr const char *missing = "/nonexistent/dir/kesh-prog";

TEST(PosixSpawnFaults, WithoutTheErrorPipeTheChildPrintsTheFallbackMessage)
{
    struct Case {
        int flags;
        std::string executable;
        bool writable_stderr;
        int error; // 0: the message could not be written
        int exit_code;
        // The names as the message shows them; empty: as given, the
        // executable between single quotes.
        std::string prog_name;
        std::string shown_prog_name;
        std::string shown_executable;
        bool fail_allocation; // the parent cannot allocate a quoted name
    };
    // A file that exists but may not be executed, and a path through a file
    // that is no directory: errors of two digits.
    TempDir dir;
    const std::string not_executable = dir.file("kesh-prog");
    write_file(not_executable, "");
    const std::string through_a_file = not_executable + "/kesh-prog";
    // Names that would retitle the terminal and clear its line.
    const std::string retitling = "/nonexistent/\033]0;x\a/kesh-prog";
    const std::string plain = "pex-test";
    const Case cases[] = {
        {0, missing, true, ENOENT, 255, plain, "", "", false},
        {PEX_USE_PATH, "kesh-no-such-program", true, ENOENT, 255, plain, "", "", false},
        {0, not_executable, true, EACCES, 255, plain, "", "", false},
        {0, through_a_file, true, ENOTDIR, 255, plain, "", "", false},
        {0, missing, false, 0, 254, plain, "", "", false},
        {0, retitling, true, ENOENT, 255, "pex\033[2K\r-test", "'pex'$'\\033''[2K'$'\\r''-test'",
         "'/nonexistent/'$'\\033'']0;x'$'\\a''/kesh-prog'", false},
        {0, retitling, true, ENOENT, 255, plain, "", "?", true},
    };
    EnvGuard path("PATH", missing_program_path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable);
        pex_pipeline pex = backend_record();
        pex.prog_name = c.prog_name.c_str();
        // The error goes by its number: the child may not call strerror,
        // which can take locks.
        const std::string shown_prog_name =
            c.shown_prog_name.empty() ? c.prog_name : c.shown_prog_name;
        const std::string shown_executable =
            c.shown_executable.empty() ? "'" + c.executable + "'" : c.shown_executable;
        const std::string message =
            c.error == 0 ? ""
                         : shown_prog_name + ": error trying to exec " + shown_executable + ": " +
                               ((c.flags & PEX_USE_PATH) != 0 ? "execvp" : "execv") + ": errno " +
                               std::to_string(c.error) + "\n";
        Pipe err;
        Fd read_only(open("/dev/null", O_RDONLY));
        int child_err = c.writable_stderr ? err.write_end.fd : read_only.fd;
        Argv argv{c.executable.c_str()};
        SpawnResult r{};
        {
            FaultGuard guard;
            fail_calls(faults.pipe2, 1, EMFILE);
            alloc_watch_start();
            alloc_seen.fail_next = c.fail_allocation;
            r = spawn_child(&pex, c.flags, c.executable.c_str(), argv, Stdio{0, 1, child_err, -1});
            alloc_seen.fail_next = false;
        }
        // Without the pipe the failure is the child's to tell: the spawn
        // itself succeeded and closed the parent's copy.
        ASSERT_GT(r.pid, 0) << r.errmsg;
        (c.writable_stderr ? err.write_end : read_only).release();
        err.write_end.reset();
        int status = reap_status(&pex, r.pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        EXPECT_EQ(read_all(err.read_end.fd), message);
        // The names were made ready before vfork: the child, in our memory,
        // allocated nothing. (qemu-user runs vfork as fork, and there the
        // child's requests are not seen.)
        EXPECT_EQ(alloc_seen.foreign_requests, 0U);
    }

    // With the pipe the parent tells the failure, and nothing is quoted.
    pex_pipeline pex = backend_record();
    Argv argv{retitling.c_str()};
    alloc_watch_start();
    SpawnResult r = spawn_child(&pex, 0, retitling.c_str(), argv, Stdio{});
    EXPECT_EQ(alloc_seen.requests, 0U);
    EXPECT_EQ(r.pid, -1);
    EXPECT_STREQ(r.errmsg, "execv");
    EXPECT_EQ(r.errnum, ENOENT);
}

TEST(PosixSpawnFaults, VforkIsTriedFourTimesOnAGrowingSchedule)
{
    struct Case {
        int failures;
        bool started;
        std::vector<unsigned> sleeps;
    };
    const Case cases[] = {
        {0, true, {}},
        {3, true, {1, 2, 4}},
        {4, false, {1, 2, 4, 8}},
    };
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        std::vector<int> before = open_descriptors();
        SpawnResult r{};
        std::vector<unsigned> slept;
        int report_ends[2];
        {
            FaultGuard guard;
            fail_calls(faults.vfork, 1, EAGAIN, c.failures);
            r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "0"}, Stdio{});
            slept.assign(faults.sleeps, faults.sleeps + faults.sleep_count);
            report_ends[0] = faults.pipe2_fds[0];
            report_ends[1] = faults.pipe2_fds[1];
        }
        EXPECT_EQ(slept, c.sleeps) << c.failures << " failures";
        EXPECT_GE(report_ends[0], 3);
        EXPECT_FALSE(fd_is_open(report_ends[0]));
        EXPECT_FALSE(fd_is_open(report_ends[1]));
        if (c.started) {
            ASSERT_GT(r.pid, 0) << r.errmsg;
            EXPECT_EQ(reap_status(&pex, r.pid), 0);
        } else {
            EXPECT_EQ(r.pid, -1);
            EXPECT_STREQ(r.errmsg, "vfork");
            EXPECT_EQ(r.errnum, EAGAIN);
        }
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_TRUE(no_children_left());
    }
}

// Cancellation is off in the caller's thread for a start and comes back as
// the caller had it, whatever the outcome: a program started, a failure the
// child reported, or no child at all after every vfork attempt failed.
TEST(PosixSpawnFaults, TheCallersCancellationStateComesBackAfterEveryOutcome)
{
    enum class Outcome { started, exec_failed, vfork_failed };
    pex_pipeline pex = backend_record();
    for (int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE}) {
        for (Outcome outcome : {Outcome::started, Outcome::exec_failed, Outcome::vfork_failed}) {
            SCOPED_TRACE(testing::Message()
                         << "cancellation " << (state == PTHREAD_CANCEL_ENABLE ? "on" : "off")
                         << ", outcome " << static_cast<int>(outcome));
            const char *executable = outcome == Outcome::exec_failed ? missing : pex_child_path;
            int before = -1;
            pthread_setcancelstate(state, &before);
            SpawnResult r{};
            {
                FaultGuard guard;
                if (outcome == Outcome::vfork_failed)
                    fail_calls(faults.vfork, 1, EAGAIN, 4);
                r = spawn_child(&pex, 0, executable, {executable, "exit", "0"}, Stdio{});
            }
            int after = -1;
            pthread_setcancelstate(before, &after);
            EXPECT_EQ(after, state);
            EXPECT_EQ(r.pid > 0, outcome == Outcome::started) << r.errmsg;
            if (r.pid > 0) {
                EXPECT_EQ(reap_status(&pex, r.pid), 0);
            }
        }
    }
}

// Each step of the child between vfork and exec, failed in turn: the step
// comes back through the pipe, the child is collected, and the caller still
// holds its descriptors.
TEST(PosixSpawnFaults, ChildStepFailuresComeBackThroughThePipe)
{
    enum class Target { out, close_in_child, stdout_copy };
    struct Case {
        const char *what;
        fault_plan fault_state::*call;
        Target target;
        int flags;
        const char *step;
        int error;
    };
    const Case cases[] = {
        {"move of the output", &fault_state::dup2, Target::out, 0, "dup2", ENFILE},
        {"close after the move", &fault_state::close, Target::out, 0, "close", EIO},
        {"descriptor to close", &fault_state::close, Target::close_in_child, 0, "close", EBADF},
        {"merge of stderr", &fault_state::dup2, Target::stdout_copy, PEX_MERGE_STDERR, "dup2",
         EMFILE},
    };
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        Pipe out;
        Pipe spare;
        int fd = c.target == Target::out              ? out.write_end.fd
                 : c.target == Target::close_in_child ? spare.read_end.fd
                                                      : 1;
        SpawnResult r{};
        {
            FaultGuard guard;
            fail_calls(faults.*c.call, 1, c.error, 1, fd);
            r = spawn_child(&pex, c.flags, pex_child_path, {pex_child_path, "exit", "0"},
                            Stdio{0, out.write_end.fd, 2, spare.read_end.fd});
        }
        EXPECT_EQ(r.pid, -1) << c.what;
        EXPECT_STREQ(r.errmsg, c.step) << c.what;
        EXPECT_EQ(r.errnum, c.error) << c.what;
        EXPECT_TRUE(fd_is_open(out.write_end.fd)) << c.what;
        EXPECT_TRUE(no_children_left()) << c.what;
    }
}

volatile sig_atomic_t handled_in_child;
pid_t test_pid;

void note_where_handled(int /*sig*/)
{
    if (getpid() != test_pid)
        handled_in_child = 1;
}

// The child resets every signal the parent catches, the lowest and the
// highest number included: one sent to the child while everything is still
// blocked (from its first close) meets its default action once the mask is
// back, and ends the child before its exec; the handler never runs there.
TEST(PosixSpawnFaults, ASignalCaughtByTheParentMeetsItsDefaultActionInTheChild)
{
    std::vector<int> signals = {SIGHUP, SIGTERM};
#if defined(SIGRTMAX)
    signals.push_back(SIGRTMAX);
#endif
    test_pid = getpid();
    pex_pipeline pex = backend_record();
    for (int sig : signals) {
        struct sigaction action {};
        struct sigaction old {};
        action.sa_handler = note_where_handled;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(sig, &action, &old), 0) << sig;
        sigset_t one, old_mask;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, &old_mask);
        handled_in_child = 0;
        SpawnResult r{};
        {
            FaultGuard guard;
            faults.signal_in_child = sig;
            r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "0"}, Stdio{});
        }
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        sigaction(sig, &old, nullptr);
        ASSERT_GT(r.pid, 0) << r.errmsg;
        int status = reap_status(&pex, r.pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << "signal " << sig << ": status " << status;
        EXPECT_EQ(handled_in_child, 0) << "signal " << sig;
    }
}

TEST(PosixSpawnFaults, ParentCloseFailureEndsTheStartedChild)
{
    pex_pipeline pex = backend_record();
    Pipe in; // the child would wait on it for ever if it were left running
    Pipe out;
    int out_fd = out.write_end.release();
    SpawnResult r{};
    {
        FaultGuard guard;
        // The child's close after its move is the first on this descriptor.
        fail_calls(faults.close, 2, EIO, 1, out_fd);
        r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "copy"},
                        Stdio{in.read_end.fd, out_fd, 2, -1});
    }
    in.read_end.release(); // closed by the spawn before the failing close
    EXPECT_EQ(r.pid, -1);
    EXPECT_STREQ(r.errmsg, "close");
    EXPECT_EQ(r.errnum, EIO);
    EXPECT_TRUE(no_children_left());
}

TEST(PosixSpawnFaults, InterruptedCallsAreMadeAgain)
{
    struct Case {
        const char *what;
        fault_plan fault_state::*call;
    };
    const Case cases[] = {
        {"parent's read of the record", &fault_state::read},
        {"child's write of the record", &fault_state::write},
    };
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        SpawnResult r{};
        {
            FaultGuard guard;
            fail_calls(faults.*c.call, 1, EINTR);
            r = spawn_child(&pex, 0, missing, {missing}, Stdio{});
        }
        EXPECT_EQ(r.pid, -1) << c.what;
        EXPECT_STREQ(r.errmsg, "execv") << c.what;
        EXPECT_EQ(r.errnum, ENOENT) << c.what;
        EXPECT_TRUE(no_children_left()) << c.what;
    }
}

TEST(PosixReapFaults, UsageDecidesTheWaitAndAnInterruptedWaitIsMadeAgain)
{
    pex_pipeline pex = backend_record();
    for (bool with_usage : {false, true}) {
        SpawnResult r =
            spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "9"}, Stdio{});
        ASSERT_GT(r.pid, 0) << r.errmsg;
        pex_cpu_usage usage{-1, -1, -1, -1};
        int status = -1;
        int result, wait4_calls, waitpid_calls;
        {
            FaultGuard guard;
            fail_calls(faults.wait4, 1, EINTR);
            fail_calls(faults.waitpid, 1, EINTR);
            const char *errmsg = nullptr;
            int errnum = 0;
            result = pex_posix_ops.reap(&pex, r.pid, &status, with_usage ? &usage : nullptr, 0,
                                        &errmsg, &errnum);
            wait4_calls = faults.wait4.seen;
            waitpid_calls = faults.waitpid.seen;
        }
        EXPECT_EQ(result, 0) << "usage " << with_usage;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
        EXPECT_EQ(wait4_calls, with_usage ? 2 : 0);
        EXPECT_EQ(waitpid_calls, with_usage ? 0 : 2);
        EXPECT_EQ(usage.user_sec >= 0, with_usage);
    }
}

TEST(PosixSpawnFaults, StandardStreamsAreNeitherMovedNorClosed)
{
    pex_pipeline pex = backend_record();
    SpawnResult r{};
    std::vector<int> closed;
    int dup2_calls;
    {
        FaultGuard guard;
        r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "0"}, Stdio{});
        closed.assign(faults.closed, faults.closed + faults.closed_count);
        dup2_calls = faults.dup2_count;
    }
    ASSERT_GT(r.pid, 0) << r.errmsg;
    EXPECT_EQ(reap_status(&pex, r.pid), 0);
    EXPECT_EQ(dup2_calls, 0);
    for (int fd : closed)
        EXPECT_GT(fd, 2);
    // Only the error pipe: its read end in the child, both ends in the parent.
    EXPECT_EQ(closed.size(), 3U);
}

} // namespace
