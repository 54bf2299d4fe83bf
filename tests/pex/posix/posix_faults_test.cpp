// SPDX-License-Identifier: BSD-2-Clause
// The POSIX backend's failure paths, forced through the link-time wrappers
// of syscall_faults.h.
#include "child_io.h"
#include "spawn_call.h"
#include "syscall_faults.h"

#include "pex/posix/child_message.h"
#include "support/alloc_wrap.h"
#include "support/shell_quote.h"

#include "relocate/temp_tree.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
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
        {0, missing, true, ENOENT, 255, plain, "", ""},
        {PEX_USE_PATH, "kesh-no-such-program", true, ENOENT, 255, plain, "", ""},
        {0, not_executable, true, EACCES, 255, plain, "", ""},
        {0, through_a_file, true, ENOTDIR, 255, plain, "", ""},
        {0, missing, false, 0, 254, plain, "", ""},
        {0, retitling, true, ENOENT, 255, "pex\033[2K\r-test", "'pex'$'\\033''[2K'$'\\r''-test'",
         "'/nonexistent/'$'\\033'']0;x'$'\\a''/kesh-prog'"},
        // Not plain words, though nothing a terminal acts on: quoted all the same.
        {0, "/nonexistent/it's here", true, ENOENT, 255, "pex test", "'pex test'",
         "'/nonexistent/it'\\''s here'"},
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
            r = spawn_child(&pex, c.flags, c.executable.c_str(), argv, Stdio{0, 1, child_err, -1});
        }
        // The child quotes the names on its stack: neither side allocated.
        // (qemu-user runs vfork as fork, and there the child's requests are
        // not seen.)
        EXPECT_EQ(alloc_seen.requests, 0U);
        // Without the pipe the failure is the child's to tell: the spawn
        // itself succeeded and closed the parent's copy.
        ASSERT_GT(r.pid, 0) << r.errmsg;
        (c.writable_stderr ? err.write_end : read_only).release();
        err.write_end.reset();
        int status = reap_status(&pex, r.pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        EXPECT_EQ(read_all(err.read_end.fd), message);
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

// The message as the child writes it, called here directly on a pipe, with
// the number of writes it took and whether it says all went out.
struct written_message {
    std::string text;
    int writes;
    bool complete;
};

written_message child_message(const std::string &prog_name, const std::string &executable,
                              int fail_first_write = 0)
{
    Pipe out;
    written_message m{};
    {
        FaultGuard guard;
        fail_calls(faults.write, fail_first_write != 0 ? 1 : 0, fail_first_write, 1,
                   out.write_end.fd);
        m.complete = pex_posix_child_message(out.write_end.fd, prog_name.c_str(),
                                             executable.c_str(), "execv", ENOENT);
        m.writes = faults.write.seen;
    }
    out.write_end.reset();
    m.text = read_all(out.read_end.fd);
    return m;
}

std::string message_of(const std::string &shown_prog_name, const std::string &shown_executable)
{
    return shown_prog_name + ": error trying to exec " + shown_executable + ": execv: errno " +
           std::to_string(ENOENT) + "\n";
}

// A plain word shows as it stands (the executable in the quotes it always
// had); every other word in its quoted form alone, byte by byte as in the C
// locale. A usual message is one write.
TEST(PosixChildMessage, PlainWordsShowAsTheyStandAndEveryOtherIsQuoted)
{
    struct Case {
        const char *what;
        std::string word;
        std::string quoted; // empty: a plain word
    };
    const Case cases[] = {
        {"name", "kesh-ar", ""},
        {"every plain byte", "AZaz09@%+=:,./_-", ""},
        {"empty", "", "''"},
        {"space", "a b", "'a b'"},
        {"quote", "it's", "'it'\\''s'"},
        {"shell characters", "~x*$y", "'~x*$y'"},
        {"every letter escape", "\a\b\t\n\v\f\r", "''$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"other C0 and DEL", "\x01\x1f\x7f", "''$'\\001\\037\\177'"},
        {"quote after an escape", "\x1b'", "''$'\\033'''\\'''"},
        {"terminal title", "/x\x1b]0;pwned\a", "'/x'$'\\033'']0;pwned'$'\\a'"},
        {"UTF-8 text", "caf\xc3\xa9", "'caf'$'\\303\\251'"},
        {"C1 control in UTF-8", "\xc2\x9b", "''$'\\302\\233'"},
        {"highest byte", "a\xff", "'a'$'\\377'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown_prog = c.quoted.empty() ? c.word : c.quoted;
        const std::string shown_exe = c.quoted.empty() ? "'" + c.word + "'" : c.quoted;
        const written_message m = child_message(c.word, c.word);
        EXPECT_EQ(m.text, message_of(shown_prog, shown_exe));
        EXPECT_EQ(m.writes, 1);
        EXPECT_TRUE(m.complete);
    }
}

// A name longer than the child's buffer goes out in pieces, each quoted as
// the whole would be: never a raw byte, and the pieces join to the one form.
TEST(PosixChildMessage, ALongNameIsWrittenInPiecesAndStillQuoted)
{
    std::string plain_word;
    std::string hostile_word;
    std::string hostile_quoted = "''";
    for (int i = 0; i < 400; ++i) {
        plain_word += "ab/";
        hostile_word += "\x1b[";
        hostile_quoted += "$'\\033''[";
        hostile_quoted += i + 1 < 400 ? "'" : "";
    }
    hostile_quoted += "'";
    struct Case {
        const char *what;
        std::string word;
        std::string shown_prog;
        std::string shown_exe;
    };
    const Case cases[] = {
        {"plain", plain_word, plain_word, "'" + plain_word + "'"},
        {"escapes", hostile_word, hostile_quoted, hostile_quoted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = message_of(c.shown_prog, c.shown_exe);
        const written_message m = child_message(c.word, c.word);
        EXPECT_EQ(m.text, expected);
        EXPECT_EQ(m.text.find('\x1b'), std::string::npos);
        // A few hundred bytes a write: more than one, far fewer than pieces.
        EXPECT_GT(m.writes, 1);
        EXPECT_LE(m.writes, static_cast<int>(expected.size() / 128 + 1));
    }
}

// Each write is made whatever became of the one before: an interrupted one
// again, a failed one is lost and the rest still goes out; the result says
// whether all of it went.
TEST(PosixChildMessage, AFailedWriteLosesOnlyItsPieceAndIsReported)
{
    const std::string word(1000, 'a');
    const std::string whole = message_of(word, "'" + word + "'");
    for (int error : {EINTR, EIO}) {
        SCOPED_TRACE(strerror(error));
        const written_message m = child_message(word, word, error);
        if (error == EINTR) {
            EXPECT_TRUE(m.complete);
            EXPECT_EQ(m.text, whole);
        } else {
            EXPECT_FALSE(m.complete);
            // Only the first buffer's worth is missing.
            ASSERT_LT(m.text.size(), whole.size());
            EXPECT_LT(whole.size() - m.text.size(), 512U);
            EXPECT_EQ(m.text, whole.substr(whole.size() - m.text.size()));
        }
    }
}

const char *find_bash()
{
    for (const char *path : {"/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash"}) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return nullptr;
}

// The library's shell quoting in the C locale, which the child's must match.
std::string quoted_in_c_locale(const std::string &word)
{
    std::string text(shell_quote(nullptr, word.c_str()), '\0');
    shell_quote(text.data(), word.c_str());
    return text;
}

// Random names of every byte: a quoted one is exactly the library's shell
// quoting in the C locale, and bash reads back each shown name as the name.
TEST(PosixChildMessage, EveryShownNameReadsBackThroughBash)
{
    const char *bash = find_bash();
    if (bash == nullptr)
        GTEST_SKIP() << "bash is not installed";
    std::mt19937 random(11);
    std::string script = "printf '%s\\0'";
    std::string expected;
    const std::string prog_tail =
        ": error trying to exec 'x': execv: errno " + std::to_string(ENOENT) + "\n";
    const std::string exe_head = "p: error trying to exec ";
    const char *plain_bytes =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-";
    const std::string exe_tail = ": execv: errno " + std::to_string(ENOENT) + "\n";
    for (int i = 0; i < 400; ++i) {
        // Half of them from the plain bytes and a few others, half from all.
        static const char some[] = "aZ9@%+=:,./_- '\\$~*";
        std::string word;
        const auto length = random() % 12;
        for (unsigned long k = 0; k < length; ++k)
            word += i % 2 == 0 ? some[random() % (sizeof some - 1)]
                               : static_cast<char>(1 + random() % 255);
        const std::string as_prog = child_message(word, "x").text;
        ASSERT_GE(as_prog.size(), prog_tail.size());
        const std::string shown_prog = as_prog.substr(0, as_prog.size() - prog_tail.size());
        const std::string as_exe = child_message("p", word).text;
        ASSERT_GE(as_exe.size(), exe_head.size() + exe_tail.size());
        const std::string shown_exe =
            as_exe.substr(exe_head.size(), as_exe.size() - exe_head.size() - exe_tail.size());
        const bool plain =
            !word.empty() && word.find_first_not_of(plain_bytes) == std::string::npos;
        const std::string quoted = quoted_in_c_locale(word);
        EXPECT_EQ(shown_prog, plain ? word : quoted);
        EXPECT_EQ(shown_exe, plain ? "'" + word + "'" : quoted);
        for (const std::string *shown : {&shown_prog, &shown_exe}) {
            script += ' ';
            script += *shown;
            expected += word;
            expected += '\0';
        }
    }
    Pipe out;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out.write_end.fd, 1);
        char *const argv[] = {const_cast<char *>("bash"), const_cast<char *>("-c"), script.data(),
                              nullptr};
        char *const envp[] = {const_cast<char *>("LC_ALL=C"), nullptr};
        execve(bash, argv, envp);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    out.write_end.reset();
    const std::string read_back = read_all(out.read_end.fd);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_back, expected);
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
// back, and ends the child before its exec, which fails the start; the
// handler never runs there.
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
        // It ended the child before the exec record: a start that failed.
        EXPECT_EQ(r.pid, -1) << "signal " << sig;
        EXPECT_EQ(r.errmsg, pex_start_killed_step) << "signal " << sig;
        EXPECT_EQ(r.errnum, sig);
        EXPECT_TRUE(no_children_left()) << "signal " << sig;
        EXPECT_EQ(handled_in_child, 0) << "signal " << sig;
    }
}

// A signal that ends the child before its exec: the program never ran, so
// the start fails with the signal's number and the child is collected,
// whether the signal cannot be caught (SIGKILL, at the child's first close)
// or meets its default action once the child takes the caller's mask back.
// The caller still holds its descriptors, as after any failed start.
TEST(PosixSpawnFaults, AStartKilledBeforeItsExecFailsAndLeavesNoChild)
{
    pex_pipeline pex = backend_record();
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Pipe out;
        SpawnResult r{};
        {
            FaultGuard guard;
            faults.signal_in_child = sig;
            r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "say", "ran", ""},
                            Stdio{0, out.write_end.fd, 2, -1});
        }
        EXPECT_EQ(r.pid, -1);
        EXPECT_EQ(r.errmsg, pex_start_killed_step);
        EXPECT_EQ(r.errnum, sig);
        EXPECT_TRUE(no_children_left());
        ASSERT_TRUE(fd_is_open(out.write_end.fd));
        out.write_end.reset();
        EXPECT_EQ(read_all(out.read_end.fd), "");
    }
}

// Where vfork runs as fork (qemu-user) the parent may read before the child
// has written all its records: the parent reads on until a failure or end of
// file. Reads cut to one record, or to less than one, must tell the same.
TEST(PosixSpawnFaults, RecordsReadInPiecesStillTellTheOutcome)
{
    struct Case {
        const char *executable;
        bool started;
    };
    const Case cases[] = {{missing, false}, {pex_child_path, true}};
    pex_pipeline pex = backend_record();
    for (int limit : {static_cast<int>(sizeof(pex_spawn_failure)), 5}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.executable << ", reads of " << limit);
            SpawnResult r{};
            {
                FaultGuard guard;
                faults.read_limit = limit;
                r = spawn_child(&pex, 0, c.executable, {c.executable, "exit", "0"}, Stdio{});
            }
            if (c.started) {
                ASSERT_GT(r.pid, 0) << r.errmsg;
                EXPECT_EQ(reap_status(&pex, r.pid), 0);
            } else {
                EXPECT_EQ(r.pid, -1);
                EXPECT_STREQ(r.errmsg, "execv");
                EXPECT_EQ(r.errnum, ENOENT);
            }
            EXPECT_TRUE(no_children_left());
        }
    }
}

// The parent waits for a child that ends without the exec record, so a
// child that cannot send it must not run the program: its start fails with
// "write" when the failure record still goes through; when that too is lost
// the child says so on its standard error and the caller collects it, as a
// start without the pipe.
TEST(PosixSpawnFaults, AChildThatCannotSendTheExecRecordDoesNotRunTheProgram)
{
    pex_pipeline pex = backend_record();
    for (int lost_writes : {1, 2}) {
        SCOPED_TRACE(testing::Message() << lost_writes << " writes lost");
        Pipe out;
        Pipe err;
        SpawnResult r{};
        {
            FaultGuard guard;
            fail_calls(faults.write, 1, EIO, lost_writes);
            r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "say", "ran", ""},
                            Stdio{0, out.write_end.fd, err.write_end.fd, -1});
        }
        if (lost_writes == 1) {
            EXPECT_EQ(r.pid, -1);
            EXPECT_STREQ(r.errmsg, "write");
            EXPECT_EQ(r.errnum, EIO);
            EXPECT_TRUE(no_children_left());
        } else {
            ASSERT_GT(r.pid, 0) << r.errmsg;
            out.write_end.release();
            err.write_end.release();
            int status = reap_status(&pex, r.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        }
        out.write_end.reset();
        err.write_end.reset();
        EXPECT_EQ(read_all(out.read_end.fd), "");
        const std::string said = read_all(err.read_end.fd);
        const std::string tail = ": write: errno " + std::to_string(EIO) + "\n";
        if (lost_writes == 2) {
            ASSERT_GE(said.size(), tail.size()) << said;
            EXPECT_EQ(said.substr(said.size() - tail.size()), tail);
        } else {
            EXPECT_EQ(said, "");
        }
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

// A read of the report pipe that fails tells nothing, not even that the
// child has left: the start must not wait for the child then, or it would
// wait for the whole program, here one that waits for input the test gives
// only after the start (an alarm ends the test if the start hangs).
TEST(PosixSpawnFaults, AFailedReadOfTheReportDoesNotWaitForTheProgram)
{
    keep_own_descriptors_from_children();
    pex_pipeline pex = backend_record();
    Pipe in;
    Pipe out;
    for (int fd : {in.write_end.fd, out.read_end.fd})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    SpawnResult r{};
    alarm(60);
    {
        FaultGuard guard;
        fail_calls(faults.read, 1, EIO);
        r = spawn_child(&pex, 0, pex_child_path, {pex_child_path, "copy"},
                        Stdio{in.read_end.fd, out.write_end.fd, 2, -1});
    }
    alarm(0);
    ASSERT_GT(r.pid, 0) << r.errmsg;
    in.read_end.release();
    out.write_end.release();
    in.write_end.reset();
    EXPECT_EQ(read_all(out.read_end.fd), "");
    EXPECT_EQ(reap_status(&pex, r.pid), 0);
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
