// SPDX-License-Identifier: BSD-2-Clause
// Signals while a child starts: blocked in the parent around vfork, caught
// ones back to their default action in the child, ignored ones kept, and
// the parent's mask handed on to the program and kept in the parent.
#include "child_io.h"
#include "spawn_call.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Every signal number worth looking at, real-time ones included.
int signal_count()
{
    int limit = NSIG;
#if defined(SIGRTMAX)
    limit = SIGRTMAX + 1 > limit ? SIGRTMAX + 1 : limit;
#endif
    return limit;
}

// Each signal's disposition and whether the calling thread blocks it.
struct SignalState {
    std::vector<std::string> dispositions;
    std::vector<bool> blocked;
    bool operator==(const SignalState &) const = default;
};

SignalState signal_state()
{
    SignalState state;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig = 1; sig < signal_count(); ++sig) {
        struct sigaction action {};
        std::string text = "none";
        if (sigaction(sig, nullptr, &action) == 0) {
            auto handler = (action.sa_flags & SA_SIGINFO) != 0
                               ? reinterpret_cast<void *>(action.sa_sigaction)
                               : reinterpret_cast<void *>(action.sa_handler);
            text = std::to_string(reinterpret_cast<uintptr_t>(handler)) + "/" +
                   std::to_string(action.sa_flags);
        }
        state.dispositions.push_back(text);
        state.blocked.push_back(sigismember(&mask, sig) == 1);
    }
    return state;
}

// Sets one signal's disposition and its place in the thread's mask for the
// guard's life.
class SignalSetUp {
  public:
    SignalSetUp(int sig, void (*handler)(int), int flags, bool block) : sig_(sig)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = flags;
        sigaction(sig, &action, &old_action_);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_BLOCK, nullptr, &old_mask_);
        pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
    }
    SignalSetUp(const SignalSetUp &) = delete;
    SignalSetUp &operator=(const SignalSetUp &) = delete;
    ~SignalSetUp()
    {
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        sigaction(sig_, &old_action_, nullptr);
    }

  private:
    int sig_;
    struct sigaction old_action_ {};
    sigset_t old_mask_{};
};

void count_signal(int /*sig*/) {}

// The program sees what an exec leaves: caught signals at their default
// action, ignored ones still ignored, and the parent's mask, not the
// everything-blocked mask of the start; the parent keeps all of its own.
// SIG_IGN with SA_SIGINFO, as Go's runtime sets it, is still ignored: the
// handler's value alone tells.
TEST(SpawnSignals, TheProgramGetsTheParentsMaskAndIgnoredSignals)
{
    struct Case {
        int sig;
        void (*handler)(int);
        int flags;
        bool blocked;
        const char *seen; // by the program
    };
    std::vector<Case> cases = {
        {SIGUSR1, count_signal, SA_RESTART, false, "default unblocked"},
        {SIGUSR2, SIG_IGN, SA_RESTART, false, "ignored unblocked"},
        {SIGTERM, count_signal, SA_RESTART, true, "default blocked"},
        {SIGHUP, SIG_IGN, SA_RESTART, true, "ignored blocked"},
        {SIGWINCH, SIG_DFL, SA_RESTART, false, "default unblocked"},
        {SIGALRM, SIG_DFL, SA_RESTART, true, "default blocked"},
        {SIGPIPE, SIG_IGN, SA_SIGINFO | SA_RESTART, false, "ignored unblocked"},
    };
#if defined(SIGRTMIN)
    cases.push_back({SIGRTMIN + 1, SIG_IGN, SA_RESTART, false, "ignored unblocked"});
    cases.push_back({SIGRTMIN + 2, count_signal, SA_RESTART, true, "default blocked"});
#endif
    std::vector<std::unique_ptr<SignalSetUp>> set_up;
    std::vector<std::string> words = {pex_child_path, "signals"};
    std::string expected;
    for (const Case &c : cases) {
        set_up.push_back(std::make_unique<SignalSetUp>(c.sig, c.handler, c.flags, c.blocked));
        words.push_back(std::to_string(c.sig));
        expected += std::to_string(c.sig) + " " + c.seen + "\n";
    }
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const SignalState before = signal_state();
    TempDir dir;
    const std::string out = dir.file("out");
    const int flag_sets[] = {PEX_FINAL_STAGE, PEX_FINAL_STAGE | PEX_USE_PATH};
    for (int flags : flag_sets) {
        int status = -1, err = 0;
        EXPECT_EQ(pex_run_once(flags, pex_child_path, argv.data(), "pex-test", out.c_str(), nullptr,
                               &status, &err),
                  nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(out), expected) << "flags " << flags;
        EXPECT_TRUE(signal_state() == before) << "the parent's own signals changed";
    }
}

// What the storm's victim reports to the test.
struct StormReport {
    int pipelines_run;
    int failed_pipelines; // a launch or a query failed
    int bad_outputs;      // output other than "hello\n" (only checked when asked)
    int handler_in_parent;
    int handler_in_child;
    int state_changed; // the parent's mask or handlers differ afterwards
    int finished;
};

pid_t storm_parent;
std::atomic<int> runs_in_parent{0};
std::atomic<int> runs_in_child{0};

// An ordinary async-signal-safe handler: one byte to standard output.
void noisy_handler(int /*sig*/)
{
    int saved = errno;
    if (getpid() == storm_parent)
        runs_in_parent.fetch_add(1, std::memory_order_relaxed);
    else
        runs_in_child.fetch_add(1, std::memory_order_relaxed);
    (void)!write(STDOUT_FILENO, "!", 1);
    errno = saved;
}

// Runs in its own process group: sends `sig` to the group every 10 µs until
// its parent is gone or ends it.
[[noreturn]] void storm(int sig, pid_t parent)
{
    (void)signal(sig, SIG_IGN);
    const timespec pause = {0, 10000};
    while (getppid() == parent) {
        kill(0, sig);
        nanosleep(&pause, nullptr);
    }
    _exit(0);
}

// The victim: in a process group of its own, with a noisy handler for `sig`,
// runs `echo hello | cat` pipelines while the group is stormed.
[[noreturn]] void victim(int sig, int pipelines, bool check_output, StormReport *report)
{
    setpgid(0, 0);
    storm_parent = getpid();
    // The handler's bytes that reach the parent's own standard output are
    // harmless; only those in a stage's data are a fault.
    Fd null_out(open("/dev/null", O_WRONLY));
    dup2(null_out.fd, STDOUT_FILENO);
    struct sigaction action {};
    action.sa_handler = noisy_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
    const SignalState before = signal_state();

    pid_t stormer = fork();
    if (stormer == 0)
        storm(sig, storm_parent);
    for (int i = 0; i < pipelines; ++i) {
        pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
        int err = 0;
        bool ok = pex_run_stage(pex, PEX_USE_PATH, "echo", Argv{"echo", "hello"}.get(), nullptr,
                                nullptr, &err) == nullptr &&
                  pex_run_stage(pex, PEX_USE_PATH, "cat", Argv{"cat"}.get(), nullptr, nullptr,
                                &err) == nullptr;
        // The last stage's output is taken as a stream: the pipe carries it.
        FILE *output = ok ? pex_open_output_stream(pex, 0) : nullptr;
        std::string data = output != nullptr ? read_stream(output) : "";
        int statuses[2] = {-1, -1};
        ok = ok && output != nullptr && pex_get_status(pex, 2, statuses) == 1;
        pex_destroy(pex);
        report->pipelines_run += 1;
        report->failed_pipelines += ok ? 0 : 1;
        if (check_output && (data != "hello\n" || statuses[0] != 0 || statuses[1] != 0))
            report->bad_outputs += 1;
    }
    kill(stormer, SIGKILL);
    while (waitpid(stormer, nullptr, 0) < 0 && errno == EINTR) {
    }
    report->handler_in_parent = runs_in_parent.load();
    report->handler_in_child = runs_in_child.load();
    report->state_changed = signal_state() == before ? 0 : 1;
    report->finished = 1;
    _exit(0);
}

// The parent's process group receives a signal every 10 µs while pipelines
// start. No handler of the parent's may run in a starting child, and no byte
// a handler writes may reach a stage's data. A real-time signal ends the
// stages once they run (its default action), so only the handler count and
// the parent's own state are checked for it.
TEST(SpawnSignals, AStormOfSignalsNeverRunsAHandlerInAStartingChild)
{
    struct Case {
        const char *what;
        int sig;
        int pipelines;
        bool check_output;
    };
    std::vector<Case> cases = {{"SIGWINCH", SIGWINCH, 500, true}};
#if defined(SIGRTMIN)
    cases.push_back({"a real-time signal", SIGRTMIN + 3, 200, false});
#endif
    for (const Case &c : cases) {
        void *shared = mmap(nullptr, sizeof(StormReport), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto *report = new (shared) StormReport{};
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            victim(c.sig, c.pipelines, c.check_output, report);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
        EXPECT_EQ(report->finished, 1) << c.what;
        EXPECT_EQ(report->pipelines_run, c.pipelines) << c.what;
        if (c.check_output) {
            EXPECT_EQ(report->failed_pipelines, 0) << c.what;
            EXPECT_EQ(report->bad_outputs, 0) << c.what;
        }
        EXPECT_GT(report->handler_in_parent, 0) << c.what << ": the storm never came";
        EXPECT_EQ(report->handler_in_child, 0) << c.what;
        EXPECT_EQ(report->state_changed, 0) << c.what;
        munmap(shared, sizeof(StormReport));
    }
    EXPECT_TRUE(no_children_left());
}

} // namespace
