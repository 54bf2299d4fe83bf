// SPDX-License-Identifier: BSD-2-Clause
// The POSIX backend through its table, with real children and no faults.
#include "child_io.h"
#include "spawn_call.h"

#include "helpers/death_request_refused.h"
#include "helpers/write_all.h"
#include "relocate/temp_tree.h"
#include "support/errno_text.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

extern char **environ; // NOLINT(readability-redundant-declaration): not declared everywhere

namespace {

struct PipeEnds {
    Fd read_end, write_end;
};

PipeEnds backend_pipe(pex_pipeline *pex)
{
    int fds[2] = {-1, -1};
    if (pex_posix_ops.make_pipe(pex, fds, 0) != 0)
        ADD_FAILURE() << "make_pipe: " << strerror(errno);
    PipeEnds ends;
    ends.read_end.reset(fds[0]);
    ends.write_end.reset(fds[1]);
    return ends;
}

TEST(PosixFiles, OpenOutputTruncatesOrAppends)
{
    struct Case {
        int append;
        const char *expected;
    };
    const Case cases[] = {{0, "new"}, {1, "old\nnew"}};
    TempDir dir;
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        std::string name = dir.file("out");
        write_file(name, "old\n");
        Fd fd(pex_posix_ops.open_output(&pex, name.c_str(), 0, c.append));
        ASSERT_GE(fd.fd, 3);
        ASSERT_EQ(write(fd.fd, "new", 3), 3);
        fd.reset();
        EXPECT_EQ(read_file(name), c.expected) << "append " << c.append;
    }
}

TEST(PosixFiles, NewOutputFileGets0666LessTheUmask)
{
    TempDir dir;
    pex_pipeline pex = backend_record();
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        std::string name = dir.file("fresh");
        (void)remove(name.c_str());
        mode_t old_mask = umask(mask);
        Fd fd(pex_posix_ops.open_output(&pex, name.c_str(), 1, 0));
        umask(old_mask);
        ASSERT_GE(fd.fd, 0);
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(PosixFiles, OpenInputReadsAndReportsAMissingFile)
{
    TempDir dir;
    pex_pipeline pex = backend_record();
    write_file(dir.file("in"), "data");
    Fd fd(pex_posix_ops.open_input(&pex, dir.file("in").c_str(), 0));
    ASSERT_GE(fd.fd, 3);
    EXPECT_EQ(read_all(fd.fd), "data");

    errno = 0;
    EXPECT_EQ(pex_posix_ops.open_input(&pex, dir.file("missing").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PosixPipes, DataFlowsAndOnlyTheReadEndClosesOnExec)
{
    pex_pipeline pex = backend_record();
    PipeEnds p = backend_pipe(&pex);
    ASSERT_GE(p.read_end.fd, 3);
    ASSERT_GE(p.write_end.fd, 3);
    EXPECT_TRUE(fd_is_cloexec(p.read_end.fd));
    EXPECT_FALSE(fd_is_cloexec(p.write_end.fd));
    ASSERT_EQ(write(p.write_end.fd, "abc", 3), 3);
    p.write_end.reset();
    EXPECT_EQ(read_all(p.read_end.fd), "abc");
}

TEST(PosixStreams, StreamsCarryDataAndCloseOnExec)
{
    pex_pipeline pex = backend_record();
    PipeEnds p = backend_pipe(&pex);
    int write_fd = p.write_end.release();
    int read_fd = p.read_end.release();
    FILE *out = pex_posix_ops.stream_write(&pex, write_fd, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(fd_is_cloexec(write_fd));
    FILE *in = pex_posix_ops.stream_read(&pex, read_fd, 1);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(fd_is_cloexec(read_fd));
    EXPECT_GE(fputs("line\n", out), 0);
    EXPECT_EQ(fclose(out), 0);
    char buf[16] = {};
    EXPECT_NE(fgets(buf, sizeof buf, in), nullptr);
    EXPECT_STREQ(buf, "line\n");
    EXPECT_EQ(fclose(in), 0);
}

TEST(PosixStreams, StreamWriteRefusesABadDescriptorAndLeavesItOpen)
{
    TempDir dir;
    pex_pipeline pex = backend_record();
    write_file(dir.file("ro"), "");
    Fd closed(open(dir.file("ro").c_str(), O_RDONLY));
    int closed_number = closed.fd;
    closed.reset();

    // Numbers fcntl rejects give null from both directions, whatever the C
    // library's fdopen would make of them (musl's takes any number).
    struct Case {
        const char *what;
        int fd;
    };
    const Case cases[] = {{"a closed number", closed_number}, {"-1", -1}, {"INT_MAX", INT_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pex_posix_ops.stream_write(&pex, c.fd, 0), nullptr);
        EXPECT_EQ(pex_posix_ops.stream_read(&pex, c.fd, 0), nullptr);
        EXPECT_FALSE(fd_is_open(c.fd));
    }

    // A read-only descriptor passes fcntl. Whether fdopen then refuses it
    // for writing is the C library's choice (glibc and FreeBSD do, musl
    // does not); a refusal must leave it open for its owner.
    Fd read_only(open(dir.file("ro").c_str(), O_RDONLY));
    ASSERT_GE(read_only.fd, 0);
    FILE *stream = pex_posix_ops.stream_write(&pex, read_only.fd, 0);
    if (stream == nullptr) {
        EXPECT_TRUE(fd_is_open(read_only.fd));
    } else {
        fclose(stream);
        read_only.release();
    }
}

// A parent started with 0, 1 or 2 closed: a new descriptor would take the
// free standard number and be mistaken for the parent's stream.
class PosixLowDescriptors : public testing::TestWithParam<int> {};

TEST_P(PosixLowDescriptors, NewDescriptorsNeverTakeAStandardNumber)
{
    TempDir dir;
    write_file(dir.file("in"), "x");
    pex_pipeline pex = backend_record();
    int fds[2] = {-1, -1};
    int piped, in, out;
    {
        StdFdClosed closed(GetParam());
        piped = pex_posix_ops.make_pipe(&pex, fds, 0);
        in = pex_posix_ops.open_input(&pex, dir.file("in").c_str(), 0);
        out = pex_posix_ops.open_output(&pex, dir.file("out").c_str(), 0, 0);
    }
    Fd guards[] = {Fd(fds[0]), Fd(fds[1]), Fd(in), Fd(out)};
    EXPECT_EQ(piped, 0);
    for (const Fd &fd : guards)
        EXPECT_GE(fd.fd, 3);
}

// Every stage's data must still get where it belongs, and an exec failure
// must come back through the error pipe, not land in the stage's output.
TEST_P(PosixLowDescriptors, ChildStillGetsEachStreamWhereItBelongs)
{
    pex_pipeline pex = backend_record();
    SpawnResult ok{}, bad{};
    std::string out_text, err_text, bad_out, bad_err;
    int ok_status = -1;
    {
        StdFdClosed closed(GetParam());
        PipeEnds out = backend_pipe(&pex);
        PipeEnds err = backend_pipe(&pex);
        Stdio io{0, out.write_end.fd, err.write_end.fd, out.read_end.fd};
        ok = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "say", "to-out", "to-err"}, io);
        // Started, the spawn has closed these; failed, they are ours to close.
        if (ok.pid > 0) {
            out.write_end.release();
            err.write_end.release();
        }
        out.write_end.reset();
        err.write_end.reset();
        out_text = read_all(out.read_end.fd);
        err_text = read_all(err.read_end.fd);
        ok_status = ok.pid > 0 ? reap_status(&pex, ok.pid) : -1;

        PipeEnds out2 = backend_pipe(&pex);
        PipeEnds err2 = backend_pipe(&pex);
        Stdio io2{0, out2.write_end.fd, err2.write_end.fd, -1};
        bad = spawn_child(&pex, 0, "/nonexistent/kesh-prog", {"kesh-prog"}, io2);
        out2.write_end.reset();
        err2.write_end.reset();
        bad_out = read_all(out2.read_end.fd);
        bad_err = read_all(err2.read_end.fd);
    }
    ASSERT_GT(ok.pid, 0) << ok.errmsg;
    EXPECT_EQ(out_text, "to-out");
    EXPECT_EQ(err_text, "to-err");
    EXPECT_TRUE(WIFEXITED(ok_status) && WEXITSTATUS(ok_status) == 0) << ok_status;
    EXPECT_EQ(bad.pid, -1);
    EXPECT_STREQ(bad.errmsg, "execv");
    EXPECT_EQ(bad.errnum, ENOENT);
    EXPECT_EQ(bad_out, "");
    EXPECT_EQ(bad_err, "");
}

INSTANTIATE_TEST_SUITE_P(Closed, PosixLowDescriptors, testing::Values(0, 1, 2));

TEST(PosixSpawn, ExecFailureComesBackThroughThePipeAndLeavesNothingBehind)
{
    struct Case {
        int flags;
        const char *executable;
        const char *step;
    };
    const Case cases[] = {
        {0, "/nonexistent/dir/kesh-prog", "execv"},
        {PEX_USE_PATH, "kesh-no-such-program-anywhere", "execvp"},
    };
    EnvGuard path("PATH", missing_program_path);
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        std::vector<int> before = open_descriptors();
        PipeEnds err = backend_pipe(&pex);
        Stdio io{0, 1, err.write_end.fd, -1};
        SpawnResult r = spawn_child(&pex, c.flags, c.executable, {c.executable}, io);
        err.write_end.reset();
        EXPECT_EQ(r.pid, -1) << c.step;
        EXPECT_STREQ(r.errmsg, c.step);
        EXPECT_EQ(r.errnum, ENOENT) << c.step;
        EXPECT_EQ(read_all(err.read_end.fd), "") << "the record travelled, nothing is printed";
        err.read_end.reset();
        EXPECT_EQ(open_descriptors(), before) << c.step;
        EXPECT_TRUE(no_children_left()) << c.step;
    }
}

// With 0 and 1 closed, pipe2 hands the report pipe 0 and 1, and a limit on
// descriptors leaves room above 2 for one end or for none. An end that
// cannot be lifted above 2 takes the other with it: the start goes on
// without the pipe (the child tells its failure on its standard error) and
// leaves no descriptor behind. In a helper process, which may change its
// limits and close its streams; its exit status says what it found.
TEST(PosixSpawn, AReportPipeThatCannotBeLiftedLeavesNoDescriptorBehind)
{
    enum : int { clean = 0, not_started = 1, leaked = 2, not_collected = 3, no_room = 4 };
    for (int room : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "room for " << room << " descriptor above 2");
        pid_t helper = fork();
        if (helper == 0) {
            // The child's own message goes nowhere.
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd < 0 || dup2(null_fd, 2) < 0)
                _exit(no_room);
            close(null_fd);
            close(0);
            close(1);
            int lowest_free = 3;
            while (fd_is_open(lowest_free))
                ++lowest_free;
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(lowest_free + room);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(no_room);
            const std::vector<int> before = open_descriptors();
            pex_pipeline pex = backend_record();
            SpawnResult r =
                spawn_child(&pex, 0, "/nonexistent/kesh-prog", {"kesh-prog"}, Stdio{0, 1, 2, -1});
            if (r.pid <= 0)
                _exit(not_started);
            int status = reap_status(&pex, r.pid);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 255)
                _exit(not_collected);
            _exit(open_descriptors() == before ? clean : leaked);
        }
        ASSERT_GT(helper, 0);
        int status = -1;
        while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), clean);
    }
}

#if defined(KESH_TEST_HAVE_SECCOMP)
// A filter that takes `action` on system call `call`, for prctl only on
// the death-signal request, and lets everything else through.
int install_filter_on(unsigned call, uint32_t action)
{
    if (call == SYS_prctl)
        return filter_death_request(action);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_seccomp_filter(code, sizeof code / sizeof *code);
}
#endif

// A sandbox whose action for a call the start makes is to kill (systemd's
// SystemCallFilter= default): killed before the exec, the start fails with
// the signal's number and leaves no child; the program never ran. Killed in
// the exec itself, the child is past its last record: that looks like the
// program's own death, and the caller's wait sees it. In a helper process,
// which the filter binds for good; no core file is left.
TEST(PosixSpawn, AStartASandboxKillsFailsWithTheSignalBeforeTheExecOnly)
{
    const std::string no_filter = death_request_filter_unavailable();
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
#if defined(KESH_TEST_HAVE_SECCOMP)
    struct Case {
        const char *what;
        unsigned call;
        uint32_t action;
        int flags;
        std::string outcome;
    };
    const std::string killed = std::string("not started: ") + pex_start_killed_step + " " +
                               std::to_string(SIGSYS) + ", no child left";
    const Case cases[] = {
        {"request, process killed", SYS_prctl, SECCOMP_RET_KILL_PROCESS, PEX_END_WITH_PARENT,
         killed},
        {"request, thread killed", SYS_prctl, SECCOMP_RET_KILL_THREAD, PEX_END_WITH_PARENT, killed},
        {"best-effort request", SYS_prctl, SECCOMP_RET_KILL_PROCESS,
         PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE, killed},
        {"exec", SYS_execve, SECCOMP_RET_KILL_PROCESS, 0,
         "started, ended by signal " + std::to_string(SIGSYS)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pipe report;
        pid_t helper = fork();
        if (helper == 0) {
            report.read_end.reset();
            const rlimit no_core{0, 0};
            if (setrlimit(RLIMIT_CORE, &no_core) != 0 || install_filter_on(c.call, c.action) != 0)
                _exit(1);
            pex_pipeline pex = backend_record();
            SpawnResult r =
                spawn_child(&pex, c.flags, pex_child_path, {pex_child_path, "exit", "0"}, Stdio{});
            std::string outcome;
            if (r.pid > 0) {
                int status = reap_status(&pex, r.pid);
                outcome = WIFSIGNALED(status)
                              ? "started, ended by signal " + std::to_string(WTERMSIG(status))
                              : "started, status " + std::to_string(status);
            } else {
                outcome = std::string("not started: ") + (r.errmsg != nullptr ? r.errmsg : "-") +
                          " " + std::to_string(r.errnum) +
                          (no_children_left() ? ", no child left" : ", a child left");
            }
            _exit(write_all(report.write_end.fd, outcome.data(), outcome.size()) ? 0 : 2);
        }
        ASSERT_GT(helper, 0);
        report.write_end.reset();
        EXPECT_EQ(read_all(report.read_end.fd), c.outcome);
        int status = -1;
        while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(status, 0);
    }
#endif
}

TEST(PosixSpawn, ChildHoldsOnlyItsThreeStreams)
{
    keep_own_descriptors_from_children();
    pex_pipeline pex = backend_record();
    PipeEnds in = backend_pipe(&pex);
    PipeEnds out = backend_pipe(&pex);
    PipeEnds err = backend_pipe(&pex);
    // The parent keeps the input's write end as a stream would.
    ASSERT_EQ(fcntl(in.write_end.fd, F_SETFD, FD_CLOEXEC), 0);
    // close_in_child is exercised on a descriptor that is not close-on-exec.
    ASSERT_EQ(fcntl(out.read_end.fd, F_SETFD, 0), 0);
    Stdio io{in.read_end.fd, out.write_end.fd, err.write_end.fd, out.read_end.fd};
    SpawnResult r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "copy", "1"}, io);
    ASSERT_GT(r.pid, 0) << r.errmsg;
    // The parent's copies of the child's three streams are gone; the
    // descriptor the child closed is still the parent's.
    for (Fd *moved : {&in.read_end, &out.write_end, &err.write_end}) {
        EXPECT_FALSE(fd_is_open(moved->fd));
        moved->release();
    }
    EXPECT_TRUE(fd_is_open(out.read_end.fd));

    ASSERT_EQ(write(in.write_end.fd, "abc", 3), 3);
    in.write_end.reset();
    EXPECT_EQ(read_all(out.read_end.fd), "bcd");
    EXPECT_EQ(read_all(err.read_end.fd), "");
    int status = reap_status(&pex, r.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PosixSpawn, MergeSendsStandardErrorWhereStandardOutputGoes)
{
    struct Case {
        int flags;
        const char *out, *err;
    };
    const Case cases[] = {{0, "O", "E"}, {PEX_MERGE_STDERR, "OE", ""}};
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        PipeEnds out = backend_pipe(&pex);
        PipeEnds err = backend_pipe(&pex);
        Stdio io{0, out.write_end.release(), err.write_end.release(), -1};
        SpawnResult r =
            spawn_child(&pex, c.flags, pex_child_path, {pex_child_path, "say", "O", "E"}, io);
        ASSERT_GT(r.pid, 0) << r.errmsg;
        EXPECT_EQ(read_all(out.read_end.fd), c.out) << "flags " << c.flags;
        EXPECT_EQ(read_all(err.read_end.fd), c.err) << "flags " << c.flags;
        EXPECT_EQ(reap_status(&pex, r.pid), 0);
    }
}

TEST(PosixSpawn, ChildRunsWithExactlyTheGivenEnvironment)
{
    pex_pipeline pex = backend_record();
    char **environ_before = environ;
    const char *path_before = getenv("PATH");
    const char *entries[] = {"KESH_ONE=1", "KESH_TWO=two words", nullptr};
    PipeEnds out = backend_pipe(&pex);
    Stdio io{0, out.write_end.release(), 2, -1};
    SpawnResult r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "env"}, io,
                                const_cast<char *const *>(entries));
    EXPECT_EQ(environ, environ_before);
    EXPECT_EQ(getenv("PATH"), path_before);
    EXPECT_EQ(getenv("KESH_ONE"), nullptr);
    ASSERT_GT(r.pid, 0) << r.errmsg;
    // Every entry and nothing else; the order is the exec's to keep, and
    // qemu-user, for one, hands the environment over reversed.
    std::multiset<std::string> got;
    std::string text = read_all(out.read_end.fd);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        got.insert(text.substr(start, end - start + 1));
    EXPECT_EQ(got, (std::multiset<std::string>{"KESH_ONE=1\n", "KESH_TWO=two words\n"})) << text;
    EXPECT_EQ(reap_status(&pex, r.pid), 0);
}

// The child's refused calls (sigaction on a signal the C library keeps for
// itself, execvp's misses along PATH) land in the errno it shares with the
// parent; a successful start hands the caller's value back.
TEST(PosixSpawn, ASuccessfulStartLeavesTheCallersErrnoAsItWas)
{
    struct Case {
        int flags;
        std::string executable;
    };
    const std::string path = pex_child_path;
    const size_t slash = path.rfind('/');
    EnvGuard search("PATH",
                    (std::string(missing_program_path) + ":" + path.substr(0, slash)).c_str());
    const Case cases[] = {{0, path}, {PEX_USE_PATH, path.substr(slash + 1)}};
    pex_pipeline pex = backend_record();
    for (const Case &c : cases) {
        errno = EDOM;
        SpawnResult r = spawn_child(&pex, c.flags, c.executable.c_str(),
                                    {c.executable.c_str(), "exit", "0"}, Stdio{});
        const int after = errno;
        ASSERT_GT(r.pid, 0) << r.errmsg;
        EXPECT_EQ(after, EDOM) << c.executable << ": " << strerror(after);
        EXPECT_EQ(reap_status(&pex, r.pid), 0);
    }
}

// A thread with a cancel pending that starts a program (or, to probe the
// runtime, does not), and the start's outcome, shared with its joiner.
struct CancelledSpawner {
    bool start;
    int cleanup_fd; // each run of the cleanup handler writes its pid here; -1: none
    SpawnResult spawned{-1, nullptr, 0};
};

void note_cleanup(void *fd)
{
    const pid_t pid = getpid();
    const int to = *static_cast<int *>(fd);
    if (to >= 0 && write(to, &pid, sizeof pid) != sizeof pid)
        abort();
}

void *spawn_with_cancel_pending(void *arg)
{
    auto *s = static_cast<CancelledSpawner *>(arg);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    pthread_cancel(pthread_self());
    pthread_cleanup_push(note_cleanup, &s->cleanup_fd);
    pex_pipeline pex = backend_record();
    if (s->start)
        s->spawned = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "7"}, Stdio{});
    pthread_testcancel();
    pthread_cleanup_pop(0);
    return nullptr;
}

// Exit codes of the process that runs the cancelled spawner.
enum CancelOutcome {
    cancel_ok,
    cancel_no_thread,
    cancel_not_acted_on,
    cancel_no_start,
    cancel_wrong_status
};

// Runs the spawner in a process of its own, under an alarm, and hands back
// that process's pid and wait status.
std::pair<pid_t, int> run_cancelled_spawner(bool start, int cleanup_fd)
{
    const pid_t runner = fork();
    if (runner == 0) {
        alarm(20);
        CancelledSpawner s{start, cleanup_fd};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, spawn_with_cancel_pending, &s) != 0)
            _exit(cancel_no_thread);
        void *result = nullptr;
        pthread_join(thread, &result);
        if (result != PTHREAD_CANCELED)
            _exit(cancel_not_acted_on);
        if (!start)
            _exit(cancel_ok);
        if (s.spawned.pid <= 0)
            _exit(cancel_no_start);
        int status = -1;
        while (waitpid(s.spawned.pid, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) && WEXITSTATUS(status) == 7 ? cancel_ok : cancel_wrong_status);
    }
    int status = -1;
    while (runner > 0 && waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
    return {runner, status};
}

// A deferred cancel pending for the calling thread is the caller's own: the
// vfork child's first calls (close, write, poll) are cancellation points in
// glibc, and a child that acted on it would run the caller's cleanup handlers
// on the caller's stack and leave without its exec. The program runs; the
// cancel waits for the caller's next cancellation point and its handler runs
// once, in the caller. Under an alarm, since a child that acted on the cancel
// leaves the spawn unable to return.
TEST(PosixSpawn, APendingCancelOfTheCallerIsActedOnInTheCallerOnly)
{
    // With clang's libc++ and LLVM's libunwind over glibc, unwinding a
    // cancelled thread crashes the process with no spawn involved.
    const auto [prober, probed] = run_cancelled_spawner(false, -1);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) != cancel_ok)
        GTEST_SKIP() << "a cancelled thread does not unwind cleanly with this C++ runtime";
    Pipe cleanups;
    fcntl(cleanups.write_end.fd, F_SETFD, FD_CLOEXEC);
    const auto [runner, status] = run_cancelled_spawner(true, cleanups.write_end.fd);
    ASSERT_GT(runner, 0) << strerror(errno);
    cleanups.write_end.reset();
    const std::string pids = read_all(cleanups.read_end.fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == cancel_ok)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)))
        << " (0 ok, 2 cancel not acted on, 3 no start, 4 program did not exit 7)";
    std::vector<pid_t> ran_in(pids.size() / sizeof(pid_t));
    memcpy(ran_in.data(), pids.data(), ran_in.size() * sizeof(pid_t));
    EXPECT_EQ(ran_in, std::vector<pid_t>{runner}) << "pids the cleanup handler ran in";
}

TEST(PosixReap, UsageRecordHoldsTheCpuTimeOfABusyChild)
{
    pex_pipeline pex = backend_record();
    SpawnResult r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "spin", "150"}, Stdio{});
    ASSERT_GT(r.pid, 0) << r.errmsg;
    pex_cpu_usage usage{-1, -1, -1, -1};
    EXPECT_EQ(reap_status(&pex, r.pid, &usage), 0);
    EXPECT_GE(usage.user_sec * 1000000 + usage.user_usec, 100000);
    EXPECT_GE(usage.user_usec, 0);
    EXPECT_LT(usage.user_usec, 1000000);
    EXPECT_GE(usage.sys_sec, 0);
    EXPECT_GE(usage.sys_usec, 0);
    EXPECT_LT(usage.sys_usec, 1000000);
}

TEST(PosixReap, ForceOnAnExitedChildStillCollectsItsStatus)
{
    pex_pipeline pex = backend_record();
    SpawnResult r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "exit", "7"}, Stdio{});
    ASSERT_GT(r.pid, 0) << r.errmsg;
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(r.pid), &info, WEXITED | WNOWAIT), 0);

    int status = -1;
    const char *errmsg = nullptr;
    int errnum = 0;
    EXPECT_EQ(pex_posix_ops.reap(&pex, r.pid, &status, nullptr, 1, &errmsg, &errnum), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST(PosixReap, ForceEndsARunningChild)
{
    keep_own_descriptors_from_children();
    pex_pipeline pex = backend_record();
    Pipe hold; // the child blocks reading this until it is ended
    ASSERT_EQ(fcntl(hold.write_end.fd, F_SETFD, FD_CLOEXEC), 0);
    Stdio io{hold.read_end.release(), 1, 2, -1};
    SpawnResult r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "copy"}, io);
    ASSERT_GT(r.pid, 0) << r.errmsg;
    int status = -1;
    const char *errmsg = nullptr;
    int errnum = 0;
    EXPECT_EQ(pex_posix_ops.reap(&pex, r.pid, &status, nullptr, 1, &errmsg, &errnum), 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(PosixReap, WaitingForANonChildFails)
{
    pex_pipeline pex = backend_record();
    pex_cpu_usage usage{};
    for (pex_cpu_usage *record : {static_cast<pex_cpu_usage *>(nullptr), &usage}) {
        int status = 12345;
        const char *errmsg = nullptr;
        int errnum = 0;
        EXPECT_EQ(pex_posix_ops.reap(&pex, getpid(), &status, record, 0, &errmsg, &errnum), -1);
        EXPECT_STREQ(errmsg, "wait");
        EXPECT_EQ(errnum, ECHILD);
    }
}

TEST(PosixOps, FinishIsARealOperationThatDoesNothing)
{
    pex_pipeline pex = backend_record();
    ASSERT_NE(pex_posix_ops.finish, nullptr);
    pex_posix_ops.finish(&pex);
    EXPECT_EQ(pex.backend_data, nullptr);
}

} // namespace
