// SPDX-License-Identifier: BSD-2-Clause
// A signal sent to kesh-ar, kesh-nm or kesh-ranlib while its tool runs must
// reach the tool as if the tool had been started in its place: passed on
// when only the program got it, not a second time when the terminal sent it
// (once more, as documented, when a process signalled the whole group),
// never when the caller ignored or blocked it, and no start at all when it
// came before the start. The program ends as the tool ends, and dies of the
// signal itself when the tool did.
//
// Each row runs the program in a process group of its own, so the group
// kills reach the program and its tool and not the test. The fake tool says
// its pid when its dispositions are in place, reports every signal it
// catches on a pipe, and finishes when the test closes another.
#include "driver/driver_harness.h"
#include "driver/exit_status.h"
#include "helpers/death_request_refused.h"
#include "pex/pex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <poll.h>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__linux__) || defined(__FreeBSD__)
#include <sys/ioctl.h>
#endif

namespace {

using strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Descriptors the fake tool inherits through the program.
constexpr int ready_fd = 3;  // it writes its pid here
constexpr int events_fd = 4; // a byte per caught signal
constexpr int await_fd = 5;  // it finishes at this pipe's end

enum class sender {
    program,  // kill(program, sig)
    group,    // kill(-group, sig)
    before,   // the program alone, before it has started its tool
    terminal, // the pseudo-terminal's INTR or QUIT character
    hangup,   // the pseudo-terminal closed: SIGHUP to its session leader alone
};
enum class tool_does { default_action, catches, ignores };
enum class caller_left { default_action, ignored, blocked };

struct Row {
    const char *program;
    int sig;
    sender from;
    tool_does tool;
    caller_left caller;
    int program_signal; // the program died of it; 0: it exited with program_exit
    int program_exit;
    int tool_saw; // signals the catching tool counted; -1: it never finished its wait
    bool tool_started = true;
    bool tool_collected = true;  // false: the death signal ends the tool instead
    bool plugin_missing = false; // the run stops at "Cannot find plugin"
    long refused_call = -1;      // a seccomp filter fails this system call with ENOSYS
};

std::string describe(const Row &row)
{
    static const char *const senders[] = {"program", "group", "before start", "terminal", "hangup"};
    static const char *const tools[] = {"tool default", "tool catches", "tool ignores"};
    static const char *const callers[] = {"caller default", "caller ignored", "caller blocked"};
    return std::string("kesh-") + row.program + " " + strsignal(row.sig) + ", " +
           senders[static_cast<int>(row.from)] + ", " + tools[static_cast<int>(row.tool)] + ", " +
           callers[static_cast<int>(row.caller)];
}

struct pipe_pair {
    int read = -1;
    int write = -1;
    pipe_pair()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~pipe_pair()
    {
        close_read();
        close_write();
    }
    pipe_pair(const pipe_pair &) = delete;
    pipe_pair &operator=(const pipe_pair &) = delete;
    void close_read()
    {
        if (read >= 0)
            close(read);
        read = -1;
    }
    void close_write()
    {
        if (write >= 0)
            close(write);
        write = -1;
    }
};

// Waits up to `limit` for `fd` to be readable.
bool readable_within(int fd, std::chrono::milliseconds limit)
{
    struct pollfd p = {fd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    return n == 1;
}

// The pid line the tool writes once it is ready; -1 when none came.
pid_t read_pid(int fd)
{
    std::string line;
    char c;
    while (readable_within(fd, 20s) && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line.empty() ? -1 : static_cast<pid_t>(atol(line.c_str()));
}

// The kernel function a process is asleep in, where the system says it:
// Linux's /proc/<pid>/wchan ("pipe_write", "anon_pipe_write" by version).
// "" where it cannot be told.
std::string asleep_in(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/wchan";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

// Whether `pid` comes to sleep in the kernel function `where` within 20 s.
bool comes_to_sleep_in(pid_t pid, const char *where)
{
    for (int i = 0; i < 2000; ++i) {
        if (asleep_in(pid).find(where) != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool blocks_in_pipe_write(pid_t pid)
{
    return comes_to_sleep_in(pid, "pipe_write");
}

// Whether the row's filter fails a call the relay waits with: the program
// then waits for its tool as any parent does, in wait4.
bool relay_cannot_wait(const Row &row)
{
#if defined(KESH_TEST_HAVE_SECCOMP)
    return row.refused_call == SYS_waitid || row.refused_call == SYS_rt_sigtimedwait;
#else
    (void)row;
    return false;
#endif
}

// Why no pseudo-terminal can be opened here, "" when one can.
std::string no_pseudo_terminal()
{
    int probe = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
        return std::string("no pseudo-terminal here: ") + strerror(errno);
    close(probe);
    return "";
}

// The pointers execve() takes, to `entries`, which must outlive them.
std::vector<char *> pointers_to(const strings &entries)
{
    std::vector<char *> pointers;
    for (const std::string &entry : entries)
        pointers.push_back(const_cast<char *>(entry.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Whether this system shows where a process sleeps: a child asleep in a
// pipe read must show as such.
bool can_see_pipe_sleep()
{
    pipe_pair p;
    pid_t child = fork();
    if (child == 0) {
        char c;
        (void)!read(p.read, &c, 1);
        _exit(0);
    }
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = asleep_in(child).find("pipe_read") != std::string::npos;
        if (!seen)
            std::this_thread::sleep_for(10ms);
    }
    (void)!write(p.write, "", 1);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return seen;
}

// Fills a pipe, so that the next write to it blocks until it is read.
void fill(int write_end)
{
    int flags = fcntl(write_end, F_GETFL);
    (void)fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    static const char block[4096] = {};
    while (write(write_end, block, sizeof block) > 0) {
    }
    while (write(write_end, block, 1) > 0) {
    }
    (void)fcntl(write_end, F_SETFL, flags);
}

// Reads what is there, without waiting.
void drain(int fd, std::string *into)
{
    char buffer[4096];
    ssize_t n;
    while (readable_within(fd, 0ms) && (n = read(fd, buffer, sizeof buffer)) > 0)
        into->append(buffer, static_cast<size_t>(n));
}

// Waits for `pid`, reading `err_fd` meanwhile; -1 after 20 seconds.
int wait_reading(pid_t pid, int err_fd, std::string *err)
{
    for (auto end = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < end;) {
        int status;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            drain(err_fd, err);
            return status;
        }
        if (readable_within(err_fd, 10ms))
            drain(err_fd, err);
    }
    return -1;
}

// `text` without the lines qemu-user writes itself when a guest dies of a
// signal ("qemu: uncaught target signal 3 (Quit) - core dumped"): they are
// the emulator's, not the program's.
std::string without_emulator_lines(const std::string &text)
{
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 6, "qemu: ") != 0)
            kept.append(text, at, end - at);
        at = end;
    }
    return kept;
}

struct tool_state {
    bool blocked = false;
    std::string disposition; // "dfl", "ign", "caught"; "" when not reported
};

tool_state state_of(const std::string &report, int sig)
{
    std::string key = std::to_string(sig) + " ";
    for (size_t at = 0; at < report.size();) {
        size_t end = report.find('\n', at);
        std::string line = report.substr(at, end - at);
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() + 2)
            return {line[key.size()] == '1', line.substr(key.size() + 2)};
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class DriverSignals : public testing::Test {
  protected:
    scratch_dir scratch;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    // Its tool cannot be executed (no such interpreter): a start shows as
    // the run's failure message, where no start shows nothing, even when the
    // signal would have ended a tool before it could say anything.
    tree_layout unstartable = stage_unstartable();
    tree_layout no_plugin = stage_tree(scratch.path + "/no-plugin",
                                       {.plugin = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});

    tree_layout stage_unstartable()
    {
        const std::string script = scratch.path + "/no-interpreter";
        write_file(script, "#!/nonexistent/interpreter\n", 0755);
        return stage_tree(scratch.path + "/unstartable", {.tool = script.c_str()});
    }

    void run_rows(std::span<const Row> rows);
    void run_row(const Row &row, int n);
};

void DriverSignals::run_rows(std::span<const Row> rows)
{
    const bool can_time_before = can_see_pipe_sleep();
    int n = 0;
    int skipped = 0;
    for (const Row &row : rows) {
        if (row.from == sender::before && !can_time_before)
            ++skipped;
        else
            run_row(row, n);
        ++n;
    }
    if (skipped != 0)
        GTEST_SKIP() << skipped << " rows with a signal before the start not run: this system"
                     << " does not say where a process sleeps (/proc/<pid>/wchan), so the signal"
                     << " cannot be timed between the program's set-up and its start";
}

void DriverSignals::run_row(const Row &row, int n)
{
    SCOPED_TRACE(describe(row));
    const std::string dir = scratch.path + "/row" + std::to_string(n);
    make_dirs(dir);
    const std::string state_file = dir + "/state";
    const std::string seen_file = dir + "/seen";
    const std::string pending_file = dir + "/pending";
    strings env = {"PATH=/usr/bin:/bin",
                   "KESH_FAKE_TOOL_PID=" + std::to_string(ready_fd),
                   "KESH_FAKE_TOOL_EVENTS=" + std::to_string(events_fd),
                   "KESH_FAKE_TOOL_AWAIT=" + std::to_string(await_fd),
                   "KESH_FAKE_TOOL_STATE=" + state_file,
                   "KESH_FAKE_TOOL_SEEN=" + seen_file,
                   "KESH_FAKE_TOOL_PENDING=" + pending_file,
                   "KESH_FAKE_TOOL_NO_CORE=1"};
    if (row.tool == tool_does::catches)
        env.push_back("KESH_FAKE_TOOL_CATCH=" + std::to_string(row.sig));
    if (row.tool == tool_does::ignores)
        env.push_back("KESH_FAKE_TOOL_IGNORE=" + std::to_string(row.sig));
    // The first trace line blocks on the full error pipe: the program is
    // then past its set-up and short of the start.
    if (row.from == sender::before)
        env.push_back("KESH_TRACE=1");
    for (const std::string &entry : sanitizer_env())
        env.push_back(entry);

    pipe_pair ready, events, await, err;
    ASSERT_GE(ready.read, 0);
    ASSERT_GE(events.read, 0);
    ASSERT_GE(await.read, 0);
    ASSERT_GE(err.read, 0);
    if (row.from == sender::before)
        fill(err.write);
    int terminal = -1;
    std::string terminal_name;
    const bool on_terminal = row.from == sender::terminal || row.from == sender::hangup;
    if (on_terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << strerror(errno);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        terminal_name = ptsname(terminal);
    }

    std::vector<char *> envp = pointers_to(env);
    const tree_layout &staged = row.plugin_missing ? no_plugin
                                : row.tool_started ? tree
                                                   : unstartable;
    const std::string program = staged.bin + "/kesh-" + row.program;
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (on_terminal) {
            // A session of its own, the terminal its controlling one and the
            // program's group in the foreground there.
            if (setsid() < 0)
                _exit(126);
            in = open(terminal_name.c_str(), O_RDWR);
#if defined(TIOCSCTTY)
            (void)ioctl(in, TIOCSCTTY, 0);
#endif
        } else if (setpgid(0, 0) != 0) {
            _exit(126);
        }
        if (in < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 || dup2(err.write, 2) < 0 ||
            dup2(ready.write, ready_fd) < 0 || dup2(events.write, events_fd) < 0 ||
            dup2(await.read, await_fd) < 0)
            _exit(126);
        for (int fd = await_fd + 1; fd < 1024; ++fd)
            close(fd);
        sigset_t mask;
        sigemptyset(&mask);
        if (row.caller == caller_left::blocked)
            sigaddset(&mask, row.sig);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD})
            (void)signal(sig, SIG_DFL);
        if (row.caller == caller_left::ignored)
            (void)signal(row.sig, SIG_IGN);
        // A core file of the program would show in its status.
        struct rlimit core;
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            (void)setrlimit(RLIMIT_CORE, &core);
        }
        if (chdir(scratch.path.c_str()) != 0)
            _exit(126);
        if (row.refused_call >= 0 && refuse_call(row.refused_call, ENOSYS) != 0)
            _exit(125);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (!on_terminal)
        (void)setpgid(pid, pid); // either side may come first
    ready.close_write();
    events.close_write();
    await.close_read();
    err.close_write();

    std::string err_text;
    pid_t tool = -1;
    if (row.from == sender::before) {
        EXPECT_TRUE(blocks_in_pipe_write(pid)) << "the program never blocked on its trace";
        kill(pid, row.sig);
        // Let the program go on, until it ends or its tool says it is ready.
        std::string filler;
        int status = -1;
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end && !readable_within(ready.read, 0ms);) {
            int s;
            if (waitpid(pid, &s, WNOHANG) == pid) {
                status = s;
                break;
            }
            if (readable_within(err.read, 10ms))
                drain(err.read, &filler);
        }
        // The ready pipe also reads as ready at its end, when the program
        // died holding it.
        if (status == -1 && (tool = read_pid(ready.read)) <= 0)
            status = wait_reading(pid, err.read, &filler);
        if (status != -1) {
            // Ended already: no tool can have started.
            EXPECT_FALSE(row.tool_started) << "the program ended, status " << status;
            EXPECT_TRUE(row.program_signal != 0
                            ? WIFSIGNALED(status) && WTERMSIG(status) == row.program_signal
                            : WIFEXITED(status) && WEXITSTATUS(status) == row.program_exit)
                << "program status " << status;
#ifdef WCOREDUMP
            EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "the program left a core";
#endif
            EXPECT_FALSE(exists(state_file)) << "a tool was started";
            EXPECT_EQ(filler.find("Error running"), std::string::npos) << "a start was tried";
            EXPECT_EQ(kill(-pid, 0), -1) << "a process is left in the program's group";
            return;
        }
        if (!row.tool_started || tool <= 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << (tool > 0 ? "a tool was started" : "the program went on running");
        }
    } else {
        tool = read_pid(ready.read);
        ASSERT_GT(tool, 0) << "the tool never said its pid";
        if (row.from == sender::program) {
            // A signal that comes before the program has found it cannot
            // wait is passed on as usual; the row is about one after that.
            if (relay_cannot_wait(row) && can_see_pipe_sleep()) {
                EXPECT_TRUE(comes_to_sleep_in(pid, "do_wait")) << "the program never waited";
            }
            kill(pid, row.sig);
        } else if (row.from == sender::group)
            kill(-pid, row.sig);
        else if (row.from == sender::hangup) {
            close(terminal);
            terminal = -1;
        } else {
            struct termios t;
            ASSERT_EQ(tcgetattr(terminal, &t), 0);
            const char key = static_cast<char>(t.c_cc[row.sig == SIGQUIT ? VQUIT : VINTR]);
            ASSERT_EQ(write(terminal, &key, 1), 1);
        }
    }

    // A group kill reaches the tool itself and once more passed on; the two
    // merge into one when both are pending before its handler runs, as
    // standard signals do not queue.
    const int least =
        row.from == sender::group && row.tool_saw > 1 ? row.tool_saw - 1 : row.tool_saw;
    // Each signal that must reach the catching tool, then a moment in which
    // one too many would show.
    int events_seen = 0;
    for (char c;
         events_seen < least && readable_within(events.read, 10s) && read(events.read, &c, 1) == 1;)
        ++events_seen;
    EXPECT_EQ(events_seen, std::max(least, 0)) << "signals the tool caught in time";
    std::this_thread::sleep_for(100ms);
    // Where the death signal is to end the tool, the program ends on the
    // signal while its tool still waits, rather than holding the signal
    // until the tool has ended by itself.
    int status = -1;
    if (!row.tool_collected) {
        status = wait_reading(pid, err.read, &err_text);
        EXPECT_NE(status, -1) << "the program held the signal while its tool ran";
    }
    await.close_write();

    if (status == -1)
        status = wait_reading(pid, err.read, &err_text);
    if (status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    if (row.tool_collected) {
        // The program was collected, and nothing of its group is left.
        EXPECT_EQ(kill(-pid, 0), -1) << "a process is left in the program's group";
        EXPECT_EQ(errno, ESRCH);
    }
    kill(-pid, SIGKILL);
    if (terminal >= 0)
        close(terminal);

    if (row.program_signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.program_signal)
            << "program status " << status;
#ifdef WCOREDUMP
        EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "the program left a core";
#endif
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.program_exit)
            << "program status " << status;
    }
    if (row.from != sender::before) {
        EXPECT_EQ(without_emulator_lines(err_text), "") << "the program spoke";
    }

    ASSERT_EQ(exists(state_file), row.tool_started);
    if (!row.tool_started)
        return;
    // The tool started with the caller's mask and dispositions, whatever
    // the program set for itself.
    const std::string report = read_file(state_file);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) {
        SCOPED_TRACE(strsignal(sig));
        tool_state s = state_of(report, sig);
        const bool this_one = sig == row.sig;
        EXPECT_EQ(s.blocked, this_one && row.caller == caller_left::blocked);
        EXPECT_EQ(s.disposition, this_one && row.caller == caller_left::ignored ? "ign" : "dfl");
    }
    // A signal the caller blocked stays pending in the tool when the group
    // sent it, and is never passed on to it when only the program got it.
    if (row.caller == caller_left::blocked && exists(pending_file)) {
        EXPECT_EQ(read_file(pending_file),
                  row.from == sender::group ? std::to_string(row.sig) + "\n" : "")
            << "signals pending in the tool";
    }
    if (row.tool_saw >= 0) {
        const std::string seen = read_file(seen_file);
        EXPECT_TRUE(seen == std::to_string(row.tool_saw) + "\n" ||
                    seen == std::to_string(least) + "\n")
            << "the tool caught " << seen;
    } else {
        EXPECT_FALSE(exists(seen_file));
    }
}

constexpr auto P = sender::program;
constexpr auto G = sender::group;
constexpr auto B = sender::before;
constexpr auto T = sender::terminal;
constexpr auto H = sender::hangup;
constexpr auto Dt = tool_does::default_action;
constexpr auto Ct = tool_does::catches;
constexpr auto It = tool_does::ignores;
constexpr auto Dc = caller_left::default_action;
constexpr auto Ic = caller_left::ignored;
constexpr auto Bc = caller_left::blocked;

// sender x tool x caller, with SIGTERM, and the other passed-on signals in
// a few rows. A tool that dies of the program's signal takes the program
// along (program_signal); a catching tool exits 3 after its wait, an
// ignoring or untouched one 0. "Before the start" rows with the signal
// left to the program never start the tool.
TEST_F(DriverSignals, SignalReachesTheToolOnceAndTheProgramEndsAsItsTool)
{
    const Row rows[] = {
        // program alone
        {"ar", SIGTERM, P, Dt, Dc, SIGTERM, 0, -1},
        {"nm", SIGTERM, P, Ct, Dc, 0, 3, 1},
        {"ranlib", SIGTERM, P, It, Dc, 0, 0, -1},
        {"ar", SIGTERM, P, Dt, Ic, 0, 0, -1},
        {"nm", SIGTERM, P, Ct, Ic, 0, 0, 0},
        {"ranlib", SIGTERM, P, It, Ic, 0, 0, -1},
        {"ar", SIGTERM, P, Dt, Bc, 0, 0, -1},
        {"nm", SIGTERM, P, Ct, Bc, 0, 0, 0},
        {"ranlib", SIGTERM, P, It, Bc, 0, 0, -1},
        {"nm", SIGINT, P, Dt, Dc, SIGINT, 0, -1},
        {"ranlib", SIGHUP, P, Dt, Dc, SIGHUP, 0, -1},
        {"ar", SIGQUIT, P, Dt, Dc, SIGQUIT, 0, -1},
        {"ar", SIGHUP, P, Ct, Dc, 0, 3, 1},
        // the whole group: the tool gets it itself and once more passed on
        {"ar", SIGTERM, G, Dt, Dc, SIGTERM, 0, -1},
        {"nm", SIGTERM, G, Ct, Dc, 0, 3, 2},
        {"ranlib", SIGTERM, G, It, Dc, 0, 0, -1},
        {"ar", SIGTERM, G, Dt, Ic, 0, 0, -1},
        {"nm", SIGTERM, G, Ct, Ic, 0, 3, 1},
        {"ranlib", SIGTERM, G, It, Ic, 0, 0, -1},
        {"ar", SIGTERM, G, Dt, Bc, 0, 0, -1},
        {"nm", SIGTERM, G, Ct, Bc, 0, 0, 0},
        {"ranlib", SIGTERM, G, It, Bc, 0, 0, -1},
        {"nm", SIGINT, G, Ct, Dc, 0, 3, 2},
        // before the start
        {"ar", SIGTERM, B, Dt, Dc, SIGTERM, 0, -1, false},
        {"nm", SIGTERM, B, Ct, Dc, SIGTERM, 0, -1, false},
        {"ranlib", SIGTERM, B, It, Dc, SIGTERM, 0, -1, false},
        {"ar", SIGTERM, B, Dt, Ic, 0, 0, -1},
        {"nm", SIGTERM, B, Ct, Ic, 0, 0, 0},
        {"ranlib", SIGTERM, B, It, Ic, 0, 0, -1},
        {"ar", SIGTERM, B, Dt, Bc, 0, 0, -1},
        {"nm", SIGTERM, B, Ct, Bc, 0, 0, 0},
        {"ranlib", SIGTERM, B, It, Bc, 0, 0, -1},
        {"nm", SIGQUIT, B, Dt, Dc, SIGQUIT, 0, -1, false},
        // a run that stops short of the start still ends as the signal would
        // have ended it
        {"ar", SIGTERM, B, Dt, Dc, SIGTERM, 0, -1, false, true, true},
        {"nm", SIGQUIT, B, Dt, Dc, SIGQUIT, 0, -1, false, true, true},
        // not passed on: the program dies of it, the death signal ends the tool
        {"ar", SIGUSR1, P, Ct, Dc, SIGUSR1, 0, -1, true, false},
    };
    run_rows(rows);
}

// The terminal signals the whole foreground group itself: the tool gets the
// signal once, and the program dies of it when the tool does.
TEST_F(DriverSignals, TerminalSignalReachesTheToolOnce)
{
    if (std::string why = no_pseudo_terminal(); !why.empty())
        GTEST_SKIP() << why;
    const Row rows[] = {
        {"nm", SIGINT, T, Ct, Dc, 0, 3, 1},
        {"ar", SIGINT, T, Dt, Dc, SIGINT, 0, -1},
        {"ranlib", SIGQUIT, T, Dt, Dc, SIGQUIT, 0, -1},
        {"ar", SIGQUIT, T, Ct, Dc, 0, 3, 1},
    };
    run_rows(rows);
}

// A hangup sends SIGHUP to the session leader alone; the foreground group
// gets it only when the leader has ended. The program leads its session
// here, as under ssh -t: the tool must get the signal from it.
TEST_F(DriverSignals, HangupOfTheProgramsTerminalReachesTheTool)
{
    if (std::string why = no_pseudo_terminal(); !why.empty())
        GTEST_SKIP() << why;
    const Row rows[] = {
        {"nm", SIGHUP, H, Ct, Dc, 0, 3, 1},
        {"ar", SIGHUP, H, Dt, Dc, SIGHUP, 0, -1},
    };
    run_rows(rows);
}

// A signal that comes while the program is blocked in a write with no tool
// running (its trace before the start, its message after the tool died),
// to a pipe nobody reads, ends it there and then, as it would have ended it
// uncaught; it is not held until the write goes through.
TEST_F(DriverSignals, ASignalEndsAProgramBlockedInAWriteWithNoToolRunning)
{
    if (!can_see_pipe_sleep())
        GTEST_SKIP() << "this system does not say where a process sleeps (/proc/<pid>/wchan)";
    // What makes the program write: its trace, or the tool's death by a
    // signal not passed on ("... terminated with signal ...").
    const std::string trace = "KESH_TRACE=1";
    const std::string tool_dies = "KESH_FAKE_TOOL_SIGNAL=" + std::to_string(SIGUSR2);
    struct {
        const std::string &setting;
        int sig;
    } const rows[] = {
        {trace, SIGTERM},
        {trace, SIGQUIT},
        {tool_dies, SIGTERM},
        {tool_dies, SIGQUIT},
    };
    for (const auto &row : rows) {
        const int sig = row.sig;
        SCOPED_TRACE(row.setting + ", " + strsignal(sig));
        pipe_pair err;
        ASSERT_GE(err.read, 0);
        fill(err.write);
        strings env = {"PATH=/usr/bin:/bin", row.setting};
        for (const std::string &entry : sanitizer_env())
            env.push_back(entry);
        std::vector<char *> envp = pointers_to(env);
        const std::string program = tree.bin + "/kesh-nm";
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            (void)signal(sig, SIG_DFL);
            if (setpgid(0, 0) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
                dup2(err.write, 2) < 0)
                _exit(126);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        (void)setpgid(pid, pid);
        err.close_write();
        EXPECT_TRUE(blocks_in_pipe_write(pid)) << "the program never blocked on its write";
        kill(pid, sig);
        int status = -1;
        for (int i = 0; i < 500 && status == -1; ++i) {
            int s;
            if (waitpid(pid, &s, WNOHANG) == pid)
                status = s;
            else
                std::this_thread::sleep_for(10ms);
        }
        if (status == -1) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program held the signal while its write was blocked";
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "program status " << status;
#ifdef WCOREDUMP
        EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "the program left a core";
#endif
    }
}

// A sandbox that fails the calls the relay waits or sends with: a signal
// sent to the program then ends it as it did before there was a relay (the
// death signal ends the tool), instead of being lost while the tool runs on.
TEST_F(DriverSignals, ASignalIsNotLostWhereTheRelayCannotWaitOrSend)
{
    if (std::string why = death_request_filter_unavailable(); !why.empty())
        GTEST_SKIP() << why;
#if defined(KESH_TEST_HAVE_SECCOMP)
    const Row rows[] = {
        {"nm", SIGTERM, P, Dt, Dc, SIGTERM, 0, -1, true, false, false, SYS_rt_sigtimedwait},
        {"ar", SIGTERM, P, Ct, Dc, SIGTERM, 0, -1, true, false, false, SYS_waitid},
        {"ranlib", SIGTERM, P, Ct, Dc, SIGTERM, 0, -1, true, false, false, SYS_kill},
    };
    run_rows(rows);
#endif
}

// A start that a signal ended before the exec is not the tool's death.
TEST(DriverRunFailure, StartKilledBeforeTheToolRanNamesTheSignal)
{
    struct {
        const char *step;
        int errnum;
        std::string expected;
    } const cases[] = {
        {pex_start_killed_step, SIGSYS,
         "Error running /t/bin/ar: killed by signal " + std::to_string(SIGSYS) + " [" +
             strsignal(SIGSYS) + "] before the tool ran\n"},
        {pex_start_killed_step, SIGKILL,
         "Error running /t/bin/ar: killed by signal " + std::to_string(SIGKILL) + " [" +
             strsignal(SIGKILL) + "] before the tool ran\n"},
        // Any other step is named as it stands; its errno is not shown.
        {"execvp", ENOENT, "Error running /t/bin/ar: execvp\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        testing::internal::CaptureStderr();
        int code = driver_run_failure("/t/bin/ar", c.step, c.errnum);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(code, 1);
    }
    // The tool's path is shown as every message shows outside text.
    testing::internal::CaptureStderr();
    (void)driver_run_failure("/t/bin/a\x1b[2Jr", pex_start_killed_step, SIGSYS);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

} // namespace
