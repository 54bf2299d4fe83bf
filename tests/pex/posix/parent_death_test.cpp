// SPDX-License-Identifier: BSD-2-Clause
// PEX_END_WITH_PARENT with real processes. A helper parent, forked from the
// test, starts a stage and is killed; the test adopts the orphans and waits
// for the stage. The race in which the parent dies before the child's
// request is forced through the wrapper of death_request_faults.h. Each
// situation is tried with the helper in the test's PID namespace and, where
// the system lets the test make one, with the helper's children in a new
// one (the helper as `unshare -Ur --pid` without --fork leaves it).
#include "child_io.h"
#include "death_request_faults.h"
#include "spawn_call.h"

#include "helpers/death_request_refused.h"
#include "helpers/orphan_reaper.h"
#include "helpers/pid_namespace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace {

// Ends of the test's pipes close on exec, so only the descriptors a spawn
// moves onto 0, 1 and 2 reach a program.
void close_on_exec(Pipe &pipe)
{
    for (int fd : {pipe.read_end.fd, pipe.write_end.fd})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Exit code of a helper parent whose namespaces were refused.
constexpr int no_namespace = 30;

// Runs `body` in a forked child that ends with _exit(body()), in a new PID
// namespace for its children when asked.
template <typename Body>
pid_t fork_parent(bool new_pid_namespace, Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (new_pid_namespace && enter_new_pid_namespace() != 0)
            _exit(no_namespace);
        _exit(body());
    }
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

// The same, for the situations tried in a new PID namespace: skipped with
// the reason where the test may not make one.
class PexEndWithParentInPidNamespace : public PexEndWithParent {
  protected:
    void SetUp() override
    {
        PexEndWithParent::SetUp();
        if (IsSkipped())
            return;
        pid_t probe = fork();
        if (probe == 0)
            _exit(enter_new_pid_namespace());
        int status = wait_for(probe);
        if (!exited_with(status, 0))
            GTEST_SKIP() << "no new user and PID namespace here: "
                         << (WIFEXITED(status) ? strerror(WEXITSTATUS(status)) : "killed");
    }
};

struct KilledParentCase {
    int flags;
    bool sigterm_blocked; // in the parent, and so in the stage
    bool ends;            // by SIGKILL within a second
};

// The parent is killed while it waits for its stage, as a job runner kills a
// program: a stage with the flag ends within a second by SIGKILL, whatever
// the mask it inherited; one without it goes on serving whoever feeds it, and
// ends as it would have.
void kill_parent_of_running_stage(const KilledParentCase &c, bool new_pid_namespace)
{
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", SIGTERM "
                                    << (c.sigterm_blocked ? "blocked" : "unblocked")
                                    << (new_pid_namespace ? ", new PID namespace" : ""));
    SigpipeIgnored sigpipe; // a stage that died must fail the test, not end it
    Pipe in, out, pids;
    for (Pipe *pipe : {&in, &out, &pids})
        close_on_exec(*pipe);
    pid_t parent = fork_parent(new_pid_namespace, [&] {
        // The stage reads and writes the parent's own 0 and 1.
        if (dup2(in.read_end.fd, 0) < 0 || dup2(out.write_end.fd, 1) < 0)
            return 10;
        if (c.sigterm_blocked) {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
        }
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
        EXPECT_TRUE(killed_by(status, SIGKILL)) << "stage status " << status;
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

TEST_F(PexEndWithParent, StageEndsWithItsKilledParentOnlyWhenAsked)
{
    const KilledParentCase cases[] = {
        {PEX_END_WITH_PARENT, false, true},
        {PEX_END_WITH_PARENT, true, true},
        {0, false, false},
    };
    for (const KilledParentCase &c : cases)
        kill_parent_of_running_stage(c, false);
}

// The first process of a PID namespace is ended only by SIGKILL from outside.
TEST_F(PexEndWithParentInPidNamespace, StageEndsWithItsKilledParentOutsideTheNamespace)
{
    kill_parent_of_running_stage({PEX_END_WITH_PARENT, true, true}, true);
}

// What the helper parent does with SIGPIPE, which its child inherits.
enum class sigpipe_state { default_action, ignored, blocked };

struct EarlyDeathCase {
    int flags;
    int refusal; // errno of a request refused after the parent died; 0: made
    sigpipe_state sigpipe;
};

// The parent dies between vfork and the child's request (the test kills it
// while the wrapper holds the child back), so no signal will ever come: the
// child must see that it was adopted and leave without running the program
// and without a word, since nobody is left to hear it.
void kill_parent_before_request(const EarlyDeathCase &c, bool new_pid_namespace)
{
    SCOPED_TRACE(testing::Message()
                 << (new_pid_namespace ? "new PID namespace" : "same PID namespace") << ", flags "
                 << c.flags << ", refusal " << c.refusal << ", SIGPIPE "
                 << static_cast<int>(c.sigpipe));
    Pipe out, err, pids, release;
    for (Pipe *pipe : {&out, &err, &pids, &release})
        close_on_exec(*pipe);
    pid_t parent = fork_parent(new_pid_namespace, [&] {
        release.write_end.reset();
        if (c.sigpipe == sigpipe_state::ignored)
            (void)signal(SIGPIPE, SIG_IGN);
        if (c.sigpipe == sigpipe_state::blocked) {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            sigprocmask(SIG_BLOCK, &pipe_signal, nullptr);
        }
        death_request = {death_request_action::parent_dies_first, c.refusal, pids.write_end.fd,
                         release.read_end.fd, 0};
        pex_pipeline pex = backend_record();
        spawn_child(&pex, c.flags, pex_child_path, {pex_child_path, "say", "ran", "ran"},
                    Stdio{0, out.write_end.fd, err.write_end.fd, -1});
        return 20; // not reached: the test kills us first
    });
    ASSERT_GT(parent, 0);
    out.write_end.reset();
    err.write_end.reset();
    pids.write_end.reset();
    release.read_end.reset();
    // Only a sign of life: in a new namespace the child's own pid means
    // nothing here, and the child is waited for as the one orphan we adopt.
    pid_t child = read_pid(pids.read_end.fd);
    kill(parent, SIGKILL);
    int parent_status = wait_for(parent);
    ASSERT_GT(child, 0) << "helper parent ended with status " << parent_status;
    EXPECT_TRUE(killed_by(parent_status, SIGKILL)) << parent_status;
    release.write_end.reset();

    int status = wait_ended_within(-1, 5000);
    EXPECT_TRUE(exited_with(status, 255)) << "status " << status;
    EXPECT_EQ(read_all(out.read_end.fd), "");
    EXPECT_EQ(read_all(err.read_end.fd), "");
}

// A best-effort request refused after the parent died leaves no request
// and no signal to come; the notice finds the parent's read end closed,
// and the child leaves as above, whatever the SIGPIPE that write raised
// would have done after it (ignored, blocked into the program, or fatal).
const EarlyDeathCase early_death_cases[] = {
    {PEX_END_WITH_PARENT, 0, sigpipe_state::default_action},
    {PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, 0, sigpipe_state::default_action},
    {PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, EPERM, sigpipe_state::default_action},
    {PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, EPERM, sigpipe_state::ignored},
    {PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, EPERM, sigpipe_state::blocked},
};

TEST_F(PexEndWithParent, ChildWhoseParentDiedBeforeTheRequestLeavesSilently)
{
    for (const EarlyDeathCase &c : early_death_cases)
        kill_parent_before_request(c, false);
}

// getppid() gives 0 there before and after the parent's death: the report
// pipe has to tell.
TEST_F(PexEndWithParentInPidNamespace, ChildWhoseParentDiedBeforeTheRequestLeavesSilently)
{
    for (const EarlyDeathCase &c : early_death_cases)
        kill_parent_before_request(c, true);
}

// Takes every descriptor the process may still open (close-on-exec copies
// under a lowered limit), so that a spawn finds no room for its report pipe.
void use_up_descriptors()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 256) {
        limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    while (fcntl(0, F_DUPFD_CLOEXEC, 0) >= 0) {
    }
}

// A child whose parent lives outside its PID namespace runs its program:
// its getppid() is 0, which is no sign of a dead parent; nor is a spawn
// without a report pipe, which leaves the child nothing to ask.
TEST_F(PexEndWithParentInPidNamespace, StageRunsWhenItsParentIsOutsideTheNamespace)
{
    for (bool report_pipe : {true, false}) {
        SCOPED_TRACE(report_pipe ? "with the report pipe" : "descriptors used up: no report pipe");
        Pipe out;
        close_on_exec(out);
        pid_t parent = fork_parent(true, [&] {
            if (!report_pipe)
                use_up_descriptors();
            pex_pipeline pex = backend_record();
            SpawnResult r =
                spawn_child(&pex, PEX_END_WITH_PARENT, pex_child_path,
                            {pex_child_path, "say", "ran", ""}, Stdio{0, out.write_end.fd, 2, -1});
            if (r.pid < 0) {
                (void)!write(out.write_end.fd, r.errmsg, strlen(r.errmsg));
                return 1;
            }
            return reap_status(&pex, r.pid) == 0 ? 0 : 2;
        });
        ASSERT_GT(parent, 0);
        out.write_end.reset();
        EXPECT_EQ(read_all(out.read_end.fd), "ran");
        int status = wait_ended_within(parent, 5000);
        EXPECT_TRUE(exited_with(status, 0)) << "status " << status;
        if (status == -1)
            end_and_collect(parent);
    }
}

// The request is made only for a stage with the flag, once. When the kernel
// refuses it, a strict request fails the spawn with the request's name and
// errno and leaves no child, rather than start a program that could outlive
// its parent; a best-effort one starts the program and hands the refusal up
// beside the pid, and an exec failure after it is still a failure.
TEST_F(PexEndWithParent, OnlyTheFlagMakesTheRequestAndARefusalFailsOnlyAStrictSpawn)
{
    constexpr int strict = PEX_END_WITH_PARENT;
    constexpr int if_able = PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE;
    const char *missing = "/nonexistent/dir/kesh-prog";
    struct Case {
        int flags;
        death_request_action action;
        const char *executable;
        int calls;
        bool started;
        const char *step; // the error pair, null when not set
        int errnum;
    };
    const Case cases[] = {
        {0, death_request_action::fail, pex_child_path, 0, true, nullptr, 0},
        {strict, death_request_action::pass, pex_child_path, 1, true, nullptr, 0},
        {strict, death_request_action::fail, pex_child_path, 1, false, death_request_step, EINVAL},
        {PEX_END_WITH_PARENT_IF_ABLE, death_request_action::fail, pex_child_path, 0, true, nullptr,
         0},
        {if_able, death_request_action::pass, pex_child_path, 1, true, nullptr, 0},
        {if_able, death_request_action::fail, pex_child_path, 1, true, death_request_step, EINVAL},
        {if_able, death_request_action::fail, missing, 1, false, "execv", ENOENT},
    };
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.executable);
        death_request = {c.action, EINVAL, -1, -1, 0};
        SpawnResult r =
            spawn_child(&pex, c.flags, c.executable, {c.executable, "exit", "0"}, Stdio{});
        int calls = death_request.calls;
        death_request = death_request_plan{};
        EXPECT_EQ(calls, c.calls);
        if (c.started) {
            ASSERT_GT(r.pid, 0) << r.errmsg;
            EXPECT_EQ(reap_status(&pex, r.pid), 0);
        } else {
            EXPECT_EQ(r.pid, -1);
        }
        EXPECT_STREQ(r.errmsg, c.step);
        EXPECT_EQ(r.errnum, c.errnum);
        EXPECT_TRUE(no_children_left());
    }
}

// The pipeline layer hands a best-effort refusal up unchanged: the one-shot
// run succeeds with the program's status and the refusal's errno.
TEST_F(PexEndWithParent, TheOneShotRunHandsUpTheRefusalOfABestEffortRequest)
{
    struct Case {
        int flags;
        const char *message;
        int status; // -7: not stored
        int errnum; // -7: not stored
    };
    const Case cases[] = {
        {PEX_END_WITH_PARENT, death_request_step, -7, EINVAL},
        {PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, nullptr, 3 << 8, EINVAL},
    };
    for (const Case &c : cases) {
        death_request = {death_request_action::fail, EINVAL, -1, -1, 0};
        Argv argv{pex_child_path, "exit", "3"};
        int status = -7;
        int errnum = -7;
        const char *message = pex_run_once(PEX_FINAL_STAGE | c.flags, pex_child_path, argv.get(),
                                           "pex-test", nullptr, nullptr, &status, &errnum);
        death_request = death_request_plan{};
        EXPECT_STREQ(message, c.message) << "flags " << c.flags;
        EXPECT_EQ(status, c.status) << "flags " << c.flags;
        EXPECT_EQ(errnum, c.errnum) << "flags " << c.flags;
    }
}

// What the test's helper process found, one line per case, for the test to
// compare: whether the program started, the error pair, what the program said.
std::string outcome(const char *what, pid_t pid, const char *errmsg, int errnum,
                    const std::string &said)
{
    return std::string(what) + ": " + (pid > 0 ? "started" : "not started") + ", " +
           (errmsg != nullptr ? errmsg : "-") + " " + std::to_string(errnum) + ", said '" + said +
           "'\n";
}

// A stage started with each death-signal flag in a helper process bound by
// `install`(error): one outcome line per flag. With `quiet_leaks` the
// stage runs without the leak checker, whose tracer, started as a sanitized
// stage exits, watches its parent through getppid and never finishes where
// getppid fails; the stage's leaks are no matter here.
std::string spawned_under(int (*install)(int), int error, bool quiet_leaks)
{
    Pipe report;
    close_on_exec(report);
    pid_t helper = fork_parent(false, [&] {
        if (quiet_leaks) {
            const char *asan = getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            if (setenv("ASAN_OPTIONS", options.c_str(), 1) != 0)
                return 3;
        }
        if (install(error) != 0)
            return 1;
        std::string lines;
        pex_pipeline pex = backend_record();
        const int strict = PEX_END_WITH_PARENT;
        for (int flags : {strict, strict | PEX_END_WITH_PARENT_IF_ABLE}) {
            Pipe out;
            close_on_exec(out);
            SpawnResult r =
                spawn_child(&pex, flags, pex_child_path, {pex_child_path, "say", "ran", ""},
                            Stdio{0, out.write_end.fd, 2, -1});
            // A start closed our copy of the write end; a failure left it ours.
            if (r.pid > 0)
                out.write_end.release();
            out.write_end.reset();
            std::string said = read_all(out.read_end.fd);
            if (r.pid > 0 && reap_status(&pex, r.pid) != 0)
                said += " (and failed)";
            lines +=
                outcome(flags == strict ? "strict" : "if able", r.pid, r.errmsg, r.errnum, said);
        }
        return write(report.write_end.fd, lines.data(), lines.size()) ==
                       static_cast<ssize_t>(lines.size())
                   ? 0
                   : 2;
    });
    EXPECT_GT(helper, 0);
    report.write_end.reset();
    std::string got = read_all(report.read_end.fd);
    EXPECT_TRUE(exited_with(wait_for(helper), 0));
    return got;
}

// Under a seccomp filter that fails the request with EPERM, as container and
// build sandboxes may: the real call refused by the real kernel, each flag in
// turn, in a helper process that the filter then binds for good.
TEST_F(PexEndWithParent, UnderASandboxThatRefusesTheRequestOnlyTheStrictFlagFailsTheStart)
{
    const std::string no_filter = death_request_filter_unavailable();
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
    EXPECT_EQ(spawned_under(refuse_death_request, EPERM, false),
              outcome("strict", -1, "prctl", EPERM, "") +
                  outcome("if able", 1, "prctl", EPERM, "ran"));
}

// Under a seccomp filter that fails getppid and poll, the checks made after
// the request, the child cannot tell whether its parent lives; that is no
// sign of a dead one, and the program runs for either flag.
TEST_F(PexEndWithParent, UnderASandboxThatFailsTheParentChecksTheStageRuns)
{
    const std::string no_filter = death_request_filter_unavailable(refuse_parent_lookup);
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
    for (int error : {EPERM, ENOSYS}) {
        SCOPED_TRACE(strerror(error));
        EXPECT_EQ(spawned_under(refuse_parent_lookup, error, true),
                  outcome("strict", 1, nullptr, 0, "ran") +
                      outcome("if able", 1, nullptr, 0, "ran"));
    }
}

} // namespace
