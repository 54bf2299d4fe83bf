// SPDX-License-Identifier: BSD-2-Clause
// The entry routine, compiled here as kesh-ar, for what no started program
// can show: an empty argument vector, a system that cannot name the running
// file, allocation failing while the program is located, and wait statuses
// decoded from real children.
#include "driver/driver.h"
#include "driver/driver_harness.h"
#include "driver/exit_status.h"
#include "driver/shown.h"
#include "helpers/utf8_locale.h"
#include "relocate/alloc_faults.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__FreeBSD__)
#include <sys/types.h>
#endif

namespace {

// Set in a child: the system's answer to "which file is running" fails.
bool running_file_unknown = false;

} // namespace

// The calls that driver/running_executable.cpp asks, routed here at link time.
extern "C" {
#if defined(__linux__)
ssize_t __real_readlink(const char *path, char *buffer, size_t size);
ssize_t __wrap_readlink(const char *path, char *buffer, size_t size);
ssize_t __wrap_readlink(const char *path, char *buffer, size_t size)
{
    if (running_file_unknown) {
        errno = ENOENT;
        return -1;
    }
    return __real_readlink(path, buffer, size);
}
#elif defined(__FreeBSD__)
int __real_elf_aux_info(int aux, void *buffer, int size);
int __wrap_elf_aux_info(int aux, void *buffer, int size);
int __wrap_elf_aux_info(int aux, void *buffer, int size)
{
    return running_file_unknown ? ENOENT : __real_elf_aux_info(aux, buffer, size);
}
int __real_sysctl(const int *name, u_int count, void *old, size_t *old_size, const void *value,
                  size_t size);
int __wrap_sysctl(const int *name, u_int count, void *old, size_t *old_size, const void *value,
                  size_t size);
int __wrap_sysctl(const int *name, u_int count, void *old, size_t *old_size, const void *value,
                  size_t size)
{
    if (running_file_unknown) {
        errno = ENOENT;
        return -1;
    }
    return __real_sysctl(name, count, old, old_size, value, size);
}
#endif
// Every relative path resolved is told on standard error, where a test can
// see that nothing was looked up in the current directory.
char *__real_realpath(const char *path, char *resolved);
char *__wrap_realpath(const char *path, char *resolved);
char *__wrap_realpath(const char *path, char *resolved)
{
    static const char told[] = "realpath of a relative path\n";
    if (path != nullptr && path[0] != '/')
        (void)!write(2, told, sizeof told - 1);
    AllocFaultsLibraryCall library; // its allocations are not the driver's
    return __real_realpath(path, resolved);
}
}

namespace {

using strings = std::vector<std::string>;

struct entry_start {
    strings argv = {};    // none at all: driver_main(0, {null})
    strings env = {};     // set ("NAME=value") or unset ("NAME") first
    std::string cwd = {}; // "" keeps the current one
    int fail_alloc = 0;
    bool running_file_unknown = false;
};

struct entry_result {
    int exit_code = -1;
    std::string err;
};

// driver_main() in a child process, its standard error in a file. With
// `fail_alloc`, that allocation (1-based, counted from the entry on) fails;
// a run that made fewer exits with 125.
entry_result run_entry(const std::string &scratch, const entry_start &start)
{
    std::string err_path = scratch + "/entry.err";
    std::vector<char *> argv;
    for (const std::string &arg : start.argv)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &entry : start.env) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!start.cwd.empty() && chdir(start.cwd.c_str()) != 0)
            _exit(126);
        running_file_unknown = start.running_file_unknown;
        AllocFaults faults(start.fail_alloc);
        int code = driver_main(static_cast<int>(start.argv.size()), argv.data());
        _exit(faults.calls() < start.fail_alloc ? 125 : code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    entry_result result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_file(err_path);
    return result;
}

entry_result run_with_empty_argv(const std::string &scratch, const strings &env)
{
    return run_entry(scratch, {.env = env});
}

// With no program name the driver searches the build-time directories and
// names itself in its messages; with KESH_EXEC_PREFIX it finds the tree, and
// the tool gets only its three leading elements.
TEST(DriverEntry, EmptyArgumentVectorIsHandled)
{
    std::string installed_plugin = std::string(INSTALL_LIBEXEC_DIR) + TARGET_TRIPLET + "/" +
                                   TOOL_VERSION + "/" + PLUGIN_FILE_NAME;
    if (access(installed_plugin.c_str(), F_OK) == 0)
        GTEST_SKIP() << "a plug-in is installed in the build-time directory";

    scratch_dir scratch;
    entry_result result = run_with_empty_argv(scratch.path, {"KESH_EXEC_PREFIX"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kesh-ar: Cannot find plugin '" PLUGIN_FILE_NAME "'\n");

    tree_layout bare = stage_tree(scratch.path + "/bare", {.programs = false, .tool = ""});
    result = run_with_empty_argv(scratch.path, {"KESH_EXEC_PREFIX=" + bare.bin + "/", "PATH"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kesh-ar: Cannot find binary 'ar'\n");

    tree_layout tree =
        stage_tree(scratch.path + "/tree", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    std::string argv_file = scratch.path + "/argv";
    result = run_with_empty_argv(
        scratch.path, {"KESH_EXEC_PREFIX=" + tree.bin + "/", "KESH_FAKE_TOOL_ARGV=" + argv_file});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_nul_list(argv_file), (strings{expected_target_bin(tree.bin) + "ar", "--plugin",
                                                 expected_libexec(tree.bin) + PLUGIN_FILE_NAME}));
}

// The trace's first line for the build-time directories, shown as the
// trace shows them: bare when plain, quoted otherwise (a prefix with a space).
std::string build_time_line()
{
    return std::string("kesh-ar: installation from the build-time directories: lib ") +
           driver_shown(INSTALL_LIB_DIR) + " libexec " + driver_shown(INSTALL_LIBEXEC_DIR) + "\n";
}

// Traced with no program name: the messages name the program by its own
// name, and the first line says that the build-time directories are used.
TEST(DriverEntry, EmptyArgumentVectorIsTracedUnderItsOwnName)
{
    const std::string versioned = std::string(TARGET_TRIPLET) + "/" + TOOL_VERSION + "/";
    const std::string target_bin =
        std::string(INSTALL_LIB_DIR) + versioned + INSTALL_ROOT_CLIMB + TARGET_TRIPLET + "/bin";
    const std::string libexec = INSTALL_LIBEXEC_DIR + versioned;
    if (access((libexec + PLUGIN_FILE_NAME).c_str(), F_OK) == 0)
        GTEST_SKIP() << "a plug-in is installed in the build-time directory";

    scratch_dir scratch;
    entry_result result =
        run_with_empty_argv(scratch.path, {"KESH_EXEC_PREFIX", "PATH=/nowhere", "KESH_TRACE=1"});
    EXPECT_EQ(result.exit_code, 1);
    const std::string plugin = driver_shown_quoted(PLUGIN_FILE_NAME);
    EXPECT_EQ(result.err,
              build_time_line() + "Convert string " + driver_shown_quoted(target_bin.c_str()) +
                  " into prefixes, separator = ':'\n  - add prefix: " +
                  driver_shown((target_bin + "/").c_str()) + "\n" + "Convert string " +
                  driver_shown_quoted(libexec.c_str()) + " into prefixes, separator = ':'\n" +
                  "  - add prefix: " + driver_shown(libexec.c_str()) + "\n" +
                  "Convert string '/nowhere' into prefixes, separator = ':'\n" +
                  "  - add prefix: /nowhere/\n" + "Looking for " + plugin + "\n" +
                  "kesh-ar: Cannot find plugin " + plugin + "\n");

    tree_layout tree =
        stage_tree(scratch.path + "/tree", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    result = run_with_empty_argv(scratch.path, {"KESH_EXEC_PREFIX=" + tree.bin + "/",
                                                "KESH_FAKE_TOOL_ARGV", "KESH_TRACE=1"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.err.starts_with("kesh-ar: installation from " + tree.bin + "/kesh-ar: "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\nkesh-ar: running " + expected_target_bin(tree.bin) +
                                     "ar --plugin " + expected_libexec(tree.bin) +
                                     PLUGIN_FILE_NAME + "\n"))
        << result.err;
}

// This test binary's own file, as the system names it; "" where it cannot.
std::string running_file()
{
#if defined(__linux__)
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
#else
    return "";
#endif
}

bool build_time_plugin_installed()
{
    std::string plugin = std::string(INSTALL_LIBEXEC_DIR) + TARGET_TRIPLET + "/" + TOOL_VERSION +
                         "/" + PLUGIN_FILE_NAME;
    return access(plugin.c_str(), F_OK) == 0;
}

// Started by a bare name that PATH does not give, from a directory holding
// an installation: the program relocates from the file the system says is
// running (here this test binary, whose tree has no plug-in), or, when the
// system cannot say, uses the build-time directories; the installation here
// is never looked at (not even resolved), and its tool never runs.
TEST(DriverEntry, BareNameNotOnPathUsesTheSystemsAnswerOrTheBuildTimeDirectories)
{
    if (build_time_plugin_installed())
        GTEST_SKIP() << "a plug-in is installed in the build-time directory";
    scratch_dir scratch;
    tree_layout here =
        stage_tree(scratch.path + "/here", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    write_file(here.bin + "/kesh-ar", "", 0755);
    const std::string argv_file = scratch.path + "/argv";
    const std::string self = running_file();
    struct start {
        const char *how;
        strings env;
        bool unknown;
        std::string first_line; // how the trace begins
    };
    std::vector<start> starts = {
        {"system cannot say", {"PATH=/nowhere"}, true, build_time_line()},
        {"system cannot say, PATH unset", {"PATH"}, true, build_time_line()},
    };
    if (!self.empty()) {
        starts.push_back({"the system's answer",
                          {"PATH=/nowhere"},
                          false,
                          "kesh-ar: installation from " + self +
                              " as the running executable: lib " +
                              self.substr(0, self.rfind('/') + 1)});
    }
    for (const start &s : starts) {
        SCOPED_TRACE(s.how);
        strings env = {"KESH_EXEC_PREFIX", "KESH_TRACE=1", "KESH_FAKE_TOOL_ARGV=" + argv_file};
        env.insert(env.end(), s.env.begin(), s.env.end());
        entry_result result = run_entry(scratch.path, {.argv = {"kesh-ar", "t"},
                                                       .env = env,
                                                       .cwd = here.bin,
                                                       .running_file_unknown = s.unknown});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.err.starts_with(s.first_line)) << result.err;
        EXPECT_TRUE(result.err.ends_with(std::string("kesh-ar: Cannot find plugin ") +
                                         driver_shown_quoted(PLUGIN_FILE_NAME) + "\n"))
            << result.err;
        EXPECT_EQ(result.err.find(here.root), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("realpath of a relative path"), std::string::npos) << result.err;
        EXPECT_NE(access(argv_file.c_str(), F_OK), 0);
    }
    if (self.empty())
        GTEST_SKIP() << "the system does not name the running file here (no /proc?)";
}

// Allocation fails while the program is located: the trace still names the
// path the installation is computed from, and the computation still ends in
// the installation it names. A bare name whose PATH lookup could not be
// made counts as not found, and is not taken from the current directory.
TEST(DriverEntry, LocatingThatCannotAllocateIsTracedAndStillRelocates)
{
    scratch_dir scratch;
    tree_layout tree =
        stage_tree(scratch.path + "/tree", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    write_file(tree.bin + "/kesh-ar", "", 0755);
    tree_layout here =
        stage_tree(scratch.path + "/here", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    write_file(here.bin + "/kesh-ar", "", 0755);
    const std::string self = running_file();
    const std::string lib = tree.bin + "/" + KESH_TEST_BIN_TO_LIB;
    struct start {
        const char *how;
        std::string argv0;
        strings env;
        int fail_alloc; // the located copy, or the candidate buffer
        int exit_code;
        std::string first_line;
    };
    std::vector<start> starts = {
        {"path as started",
         tree.bin + "/kesh-ar",
         {"PATH=/nowhere"},
         1,
         0,
         tree.bin + "/kesh-ar: installation from " + tree.bin + "/kesh-ar: lib " + lib + " "},
        // The variable's join comes first.
        {"empty KESH_EXEC_PREFIX, found on PATH",
         "x",
         {"KESH_EXEC_PREFIX=", "PATH=" + tree.bin},
         2,
         0,
         "x: installation from kesh-ar: lib " + lib + " "},
    };
    if (!self.empty()) {
        starts.push_back({"bare name, PATH too long for the stack buffer",
                          "kesh-ar",
                          {"PATH=" + std::string(5000, 'p') + ":" + here.bin},
                          1,
                          1,
                          "kesh-ar: installation from " + self + " as the running executable: "});
    }
    for (const start &s : starts) {
        SCOPED_TRACE(s.how);
        strings env = {"KESH_EXEC_PREFIX", "KESH_TRACE=1", "KESH_FAKE_TOOL_ARGV"};
        env.insert(env.end(), s.env.begin(), s.env.end());
        entry_result result = run_entry(
            scratch.path,
            {.argv = {s.argv0, "t"}, .env = env, .cwd = here.bin, .fail_alloc = s.fail_alloc});
        EXPECT_EQ(result.exit_code, s.exit_code) << result.err;
        EXPECT_TRUE(result.err.starts_with(s.first_line)) << result.err;
        // PATH names it, but nothing is looked for in the installation there.
        EXPECT_EQ(result.err.find(here.bin + "/../"), std::string::npos) << result.err;
    }
    if (self.empty())
        GTEST_SKIP() << "the system does not name the running file here (no /proc?)";
}

// The character locale is taken from the environment only for the trace:
// an untraced run leaves the process in the C locale, as it started.
TEST(DriverEntry, LocaleIsTakenOnlyWhenTracing)
{
    const std::string utf8 = utf8_locale();
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale;
    for (bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "untraced");
        pid_t pid = fork();
        if (pid == 0) {
            setenv("LC_ALL", utf8.c_str(), 1);
            if (traced)
                setenv("KESH_TRACE", "1", 1);
            else
                unsetenv("KESH_TRACE");
            int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, 2) < 0)
                _exit(126);
            char *argv[] = {nullptr};
            (void)driver_main(0, argv);
            _exit(strcmp(setlocale(LC_CTYPE, nullptr), "C") == 0 ? 10 : 11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), traced ? 11 : 10);
    }
}

// Wait statuses as the platform makes them, from children that really end so.
int status_of_child(void (*body)(), int options = 0)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, options);
    return status;
}

int g_code;
int g_signal;

struct decoded {
    int exit_status;
    std::string err;
};

decoded decode(int status)
{
    testing::internal::CaptureStderr();
    int exit_status = driver_exit_status(status, "/t/bin/ar");
    return {exit_status, testing::internal::GetCapturedStderr()};
}

TEST(DriverExitStatus, EveryExitCodePassesThroughSilently)
{
    for (g_code = 0; g_code <= 255; ++g_code) {
        int status = status_of_child([] { _exit(g_code); });
        ASSERT_TRUE(WIFEXITED(status));
        decoded d = decode(status);
        EXPECT_EQ(d.exit_status, g_code);
        EXPECT_EQ(d.err, "");
    }
}

TEST(DriverExitStatus, SignalIsNamedOnceWithStatusOne)
{
    for (int sig : {SIGTERM, SIGKILL, SIGINT, SIGHUP, SIGUSR2}) {
        SCOPED_TRACE(sig);
        g_signal = sig;
        int status = status_of_child([] {
            (void)signal(g_signal, SIG_DFL);
            (void)raise(g_signal);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        decoded d = decode(status);
        EXPECT_EQ(d.exit_status, 1);
        EXPECT_EQ(d.err, "/t/bin/ar terminated with signal " + std::to_string(sig) + " [" +
                             strsignal(sig) + "]\n");
    }
#if defined(W_EXITCODE) && defined(WCOREFLAG)
    decoded core = decode(W_EXITCODE(0, SIGSEGV) | WCOREFLAG);
    EXPECT_EQ(core.exit_status, 1);
    EXPECT_EQ(core.err, "/t/bin/ar terminated with signal " + std::to_string(SIGSEGV) + " [" +
                            strsignal(SIGSEGV) + "], core dumped\n");
#endif
}

TEST(DriverExitStatus, StoppedAndContinuedGiveOneSilently)
{
    pid_t pid = fork();
    if (pid == 0) {
        (void)raise(SIGSTOP);
        for (;;)
            pause(); // stays until killed, so the continued state is seen
    }
    int stopped = 0;
    ASSERT_EQ(waitpid(pid, &stopped, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    kill(pid, SIGCONT);
    int continued = 0;
    ASSERT_EQ(waitpid(pid, &continued, WCONTINUED), pid);
    kill(pid, SIGKILL);
    int last = 0;
    waitpid(pid, &last, 0);
    ASSERT_TRUE(WIFCONTINUED(continued));

    for (int status : {stopped, continued}) {
        decoded d = decode(status);
        EXPECT_EQ(d.exit_status, 1);
        EXPECT_EQ(d.err, "");
    }
}

} // namespace
