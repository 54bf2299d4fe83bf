// SPDX-License-Identifier: BSD-2-Clause
// kesh-ar, kesh-nm and kesh-ranlib killed while their tool runs, as a job
// runner or a user kills a program by its pid: the tool must not go on
// alone, whatever signal mask the caller handed down. The test adopts the
// orphaned tool and waits for it by the pid the tool reported, so the check
// needs no process listing; the same with the program started in a new PID
// namespace, as `unshare -Ur --pid` without --fork starts it, where the tool
// is the namespace's first process.
#include "driver/driver_harness.h"
#include "helpers/orphan_reaper.h"
#include "helpers/pid_namespace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// The descriptor on which the fake tool reports its pid.
constexpr int pid_fd = 3;

struct started {
    pid_t program = -1;
    pid_t tool = -1;
};

// How the caller starts the program.
struct caller {
    bool sigterm_blocked;   // in the mask the program inherits
    bool new_pid_namespace; // the program's children in one, and in a new user namespace
};

// Starts `program` with `env`, /dev/null as its standard streams and the
// write end of a pipe as descriptor 3, which the tool inherits; returns once
// the tool has said its pid (-1 when the program ended first). In a new PID
// namespace the tool says 1, its pid there.
started start(const std::string &program, const strings &env, caller how = {})
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    std::vector<char *> envp;
    for (const std::string &entry : env)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    started s;
    s.program = fork();
    if (s.program == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            dup2(ends[1], pid_fd) < 0)
            _exit(126);
        for (int fd = pid_fd + 1; fd < 1024; ++fd)
            close(fd);
        if (how.sigterm_blocked) {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
        }
        if (how.new_pid_namespace && enter_new_pid_namespace() != 0)
            _exit(125);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(ends[1]);
    std::string line;
    char c;
    ssize_t got;
    while ((got = read(ends[0], &c, 1)) == 1 || (got < 0 && errno == EINTR)) {
        if (got == 1 && c == '\n')
            break;
        if (got == 1)
            line += c;
    }
    close(ends[0]);
    if (!line.empty())
        s.tool = static_cast<pid_t>(atol(line.c_str()));
    return s;
}

int wait_for(pid_t pid)
{
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Each row kills its program (signal 0: lets it finish) and says how the
// program and its tool end.
struct Case {
    const char *tool;
    caller how;
    int kill_with;        // 0: the program is not killed
    const char *tool_env; // how the fake tool behaves
    int program_signal;   // 0: the program exits with program_exit
    int program_exit;
    int tool_signal; // 0: the program collected its tool itself
};

void run_cases(const Case *cases, size_t count)
{
    OrphanReaper reaper;
    if (!reaper.on())
        GTEST_SKIP() << "this system cannot make the test adopt orphans";
    scratch_dir scratch;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    for (const Case &c : std::span(cases, count)) {
        strings env = {"PATH=/usr/bin:/bin", "KESH_FAKE_TOOL_PID=" + std::to_string(pid_fd),
                       c.tool_env};
        for (const std::string &entry : sanitizer_env())
            env.push_back(entry);
        // Once the first process of a PID namespace has ended, no process
        // can start in it: the leak checker, which starts a tracer as the
        // program exits, then fails it. The namespace is unshare's own rule.
        if (c.how.new_pid_namespace) {
            const char *asan = getenv("ASAN_OPTIONS");
            env = env_with(env, {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                 ":detect_leaks=0"});
        }
        started s = start(tree.bin + "/kesh-" + c.tool, env, c.how);
        ASSERT_GT(s.program, 0) << c.tool;
        if (s.tool <= 0) {
            ADD_FAILURE() << c.tool << ": the tool never said its pid";
            end_and_collect(s.program);
            continue;
        }
        if (c.kill_with != 0)
            kill(s.program, c.kill_with);
        int program_status = wait_for(s.program);
        if (c.program_signal != 0)
            EXPECT_TRUE(WIFSIGNALED(program_status) && WTERMSIG(program_status) == c.program_signal)
                << c.tool << ": program status " << program_status;
        else
            EXPECT_TRUE(WIFEXITED(program_status) && WEXITSTATUS(program_status) == c.program_exit)
                << c.tool << ": program status " << program_status;

        if (c.tool_signal != 0) {
            // The program is collected: the tool is the one child left, and
            // in a new PID namespace the only way to name it.
            const pid_t tool = c.how.new_pid_namespace ? -1 : s.tool;
            int tool_status = wait_ended_within(tool, 1000);
            EXPECT_TRUE(tool_status != -1 && WIFSIGNALED(tool_status) &&
                        WTERMSIG(tool_status) == c.tool_signal)
                << c.tool << ": tool " << s.tool << " status " << tool_status
                << " (-1: still running a second after its program)";
            if (tool_status == -1 && !c.how.new_pid_namespace)
                end_and_collect(s.tool);
        } else {
            // Collected by its program, so never adopted by us.
            int status;
            EXPECT_EQ(waitpid(s.tool, &status, WNOHANG), -1) << c.tool;
            EXPECT_EQ(errno, ECHILD) << c.tool;
        }
    }
}

TEST(DriverToolEndsWithProgram, KilledProgramTakesItsToolAlongAndAFinishedOneLeavesNone)
{
    const Case cases[] = {
        {"ar", {}, SIGKILL, "KESH_FAKE_TOOL_SLEEP=30", SIGKILL, 0, SIGKILL},
        // SIGTERM is passed on: the tool dies of it and is collected first.
        {"nm", {}, SIGTERM, "KESH_FAKE_TOOL_SLEEP=30", SIGTERM, 0, 0},
        {"ranlib", {}, 0, "KESH_FAKE_TOOL_EXIT=7", 0, 7, 0},
        // A caller that waits for SIGTERM in a thread of its own blocks it in
        // the others, and the program and its tool inherit that mask.
        {"ar",
         {.sigterm_blocked = true, .new_pid_namespace = false},
         SIGKILL,
         "KESH_FAKE_TOOL_SLEEP=30",
         SIGKILL,
         0,
         SIGKILL},
    };
    run_cases(cases, std::size(cases));
}

// The program's parent lies outside the tool's namespace, where getppid()
// gives 0: the tool still runs, and still ends with its program.
TEST(DriverToolEndsWithProgram, InANewPidNamespaceTheToolRunsAndEndsWithItsProgram)
{
    pid_t probe = fork();
    if (probe == 0)
        _exit(enter_new_pid_namespace());
    int status = -1;
    while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no new user and PID namespace here: "
                     << (WIFEXITED(status) ? strerror(WEXITSTATUS(status)) : "killed");
    const caller in_namespace{.sigterm_blocked = false, .new_pid_namespace = true};
    const Case cases[] = {
        {"ranlib", in_namespace, 0, "KESH_FAKE_TOOL_EXIT=7", 0, 7, 0},
        {"nm", in_namespace, SIGKILL, "KESH_FAKE_TOOL_SLEEP=30", SIGKILL, 0, SIGKILL},
    };
    run_cases(cases, std::size(cases));
}

} // namespace
