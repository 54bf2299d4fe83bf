// SPDX-License-Identifier: BSD-2-Clause
// PEX_END_WITH_PARENT with real processes. A helper parent, forked from the
// test, starts a stage and is killed; the test adopts the orphans and waits
// for the stage by its pid. The race in which the parent dies before the
// child's request is forced through the wrapper of death_request_faults.h.
#include "child_io.h"
#include "death_request_faults.h"
#include "spawn_call.h"

#include "helpers/orphan_reaper.h"
#include "support/errno_text.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

// Ends of the test's pipes close on exec, so only the descriptors a spawn
// moves onto 0, 1 and 2 reach a program.
void close_on_exec(Pipe &pipe)
{
    for (int fd : {pipe.read_end.fd, pipe.write_end.fd})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Runs `body` in a forked child that ends with _exit(body()).
template <typename Body>
pid_t fork_parent(Body body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

pid_t read_pid(int fd)
{
    pid_t pid = -1;
    ssize_t got;
    do {
        got = read(fd, &pid, sizeof pid);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof pid) ? pid : -1;
}

int wait_for(pid_t pid)
{
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool killed_by(int status, int signal)
{
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

bool exited_with(int status, int code)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

class PexEndWithParent : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!reaper.on())
            GTEST_SKIP() << "this system cannot make the test adopt orphans";
        keep_own_descriptors_from_children();
    }
    void TearDown() override { death_request = death_request_plan{}; }

    OrphanReaper reaper;
};

// The parent is killed while it waits for its stage, as a job runner kills a
// program: a stage with the flag ends within a second by SIGTERM; one
// without it goes on serving whoever feeds it, and ends as it would have.
TEST_F(PexEndWithParent, StageEndsWithItsKilledParentOnlyWhenAsked)
{
    struct Case {
        int flags;
        bool ends;
    };
    const Case cases[] = {{PEX_END_WITH_PARENT, true}, {0, false}};
    SigpipeIgnored sigpipe; // a stage that died must fail the test, not end it
    for (const Case &c : cases) {
        Pipe in, out, pids;
        for (Pipe *pipe : {&in, &out, &pids})
            close_on_exec(*pipe);
        pid_t parent = fork_parent([&] {
            // The stage reads and writes the parent's own 0 and 1.
            if (dup2(in.read_end.fd, 0) < 0 || dup2(out.write_end.fd, 1) < 0)
                return 10;
            Argv argv{pex_child_path, "copy", "1"};
            pex_pipeline *pex = pex_create(0, "pex-test", nullptr);
            int errnum = 0;
            if (pex_run_stage(pex, PEX_FINAL_STAGE | c.flags, pex_child_path, argv.get(), nullptr,
                              nullptr, &errnum) != nullptr)
                return 11;
            pid_t stage = pex->child_pids[0];
            if (write(pids.write_end.fd, &stage, sizeof stage) != sizeof stage)
                return 12;
            int status;
            pex_get_status(pex, 1, &status); // killed while waiting here
            return 13;
        });
        ASSERT_GT(parent, 0);
        in.read_end.reset();
        out.write_end.reset();
        pids.write_end.reset();
        pid_t stage = read_pid(pids.read_end.fd);
        kill(parent, SIGKILL);
        int parent_status = wait_for(parent);
        ASSERT_GT(stage, 0) << "helper parent ended with status " << parent_status;
        EXPECT_TRUE(killed_by(parent_status, SIGKILL)) << parent_status;

        if (c.ends) {
            int status = wait_ended_within(stage, 1000);
            EXPECT_TRUE(killed_by(status, SIGTERM)) << "stage status " << status;
            if (status == -1)
                end_and_collect(stage);
        } else {
            ASSERT_EQ(write(in.write_end.fd, "a", 1), 1);
            char got = 0;
            EXPECT_EQ(read(out.read_end.fd, &got, 1), 1) << "the stage died with its parent";
            EXPECT_EQ(got, 'b');
            in.write_end.reset();
            EXPECT_TRUE(exited_with(wait_for(stage), 0));
        }
    }
}

// The parent dies between vfork and the child's request (the wrapper kills
// it), so no signal will ever come: the child must see that it was adopted
// and leave without running the program. Its report cannot reach the dead
// parent; every signal is still blocked in the child, so that write fails
// with EPIPE rather than killing it, and the fallback message says why,
// whatever the parent's SIGPIPE disposition.
TEST_F(PexEndWithParent, ChildWhoseParentDiedBeforeTheRequestNeverRunsTheProgram)
{
    struct Case {
        bool sigpipe_ignored;
    };
    const Case cases[] = {{true}, {false}};
    const std::string message = std::string("pex-test: error trying to exec '") + pex_child_path +
                                "': getppid: " + errno_text(ESRCH) + "\n";
    for (const Case &c : cases) {
        Pipe out, err, pids;
        for (Pipe *pipe : {&out, &err, &pids})
            close_on_exec(*pipe);
        pid_t parent = fork_parent([&] {
            (void)signal(SIGPIPE, c.sigpipe_ignored ? SIG_IGN : SIG_DFL);
            death_request = {death_request_action::kill_parent_first, 0, pids.write_end.fd, 0};
            pex_pipeline pex = backend_record();
            spawn_child(&pex, PEX_END_WITH_PARENT, pex_child_path,
                        {pex_child_path, "say", "ran", "ran"},
                        Stdio{0, out.write_end.fd, err.write_end.fd, -1});
            return 20; // not reached: the child kills us first
        });
        ASSERT_GT(parent, 0);
        out.write_end.reset();
        err.write_end.reset();
        pids.write_end.reset();
        pid_t child = read_pid(pids.read_end.fd);
        int parent_status = wait_for(parent);
        ASSERT_GT(child, 0) << "helper parent ended with status " << parent_status;
        EXPECT_TRUE(killed_by(parent_status, SIGKILL)) << parent_status;

        // It leaves whatever it does, so a plain wait cannot hang.
        int status = wait_for(child);
        EXPECT_TRUE(exited_with(status, 255))
            << "SIGPIPE " << (c.sigpipe_ignored ? "ignored" : "default") << "; status " << status;
        EXPECT_EQ(read_all(out.read_end.fd), "");
        EXPECT_EQ(read_all(err.read_end.fd), message);
    }
}

// The request is made only for a stage with the flag, once; when the kernel
// refuses it, the spawn fails with the request's name and errno and leaves
// no child, rather than start a program that could outlive its parent.
TEST_F(PexEndWithParent, OnlyTheFlagMakesTheRequestAndARefusedOneFailsTheSpawn)
{
    struct Case {
        int flags;
        death_request_action action;
        int calls;
        const char *step; // null: the program ran and exited 0
    };
    const Case cases[] = {
        {0, death_request_action::fail, 0, nullptr},
        {PEX_END_WITH_PARENT, death_request_action::pass, 1, nullptr},
        {PEX_END_WITH_PARENT, death_request_action::fail, 1, death_request_step},
    };
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        death_request = {c.action, EINVAL, -1, 0};
        SpawnResult r =
            spawn_child(&pex, c.flags, pex_child_path, {pex_child_path, "exit", "0"}, Stdio{});
        int calls = death_request.calls;
        death_request = death_request_plan{};
        EXPECT_EQ(calls, c.calls) << "flags " << c.flags;
        if (c.step == nullptr) {
            ASSERT_GT(r.pid, 0) << r.errmsg;
            EXPECT_EQ(reap_status(&pex, r.pid), 0);
        } else {
            EXPECT_EQ(r.pid, -1);
            EXPECT_STREQ(r.errmsg, c.step);
            EXPECT_EQ(r.errnum, EINVAL);
        }
        EXPECT_TRUE(no_children_left());
    }
}

} // namespace
