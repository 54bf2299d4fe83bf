// SPDX-License-Identifier: BSD-2-Clause
// The entry routine, compiled here as kesh-ar, for what no started program
// can show: an empty argument vector, and wait statuses decoded from real
// children.
#include "driver/driver.h"
#include "driver/driver_harness.h"
#include "driver/exit_status.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using strings = std::vector<std::string>;

struct entry_result {
    int exit_code = -1;
    std::string err;
};

// driver_main(0, {null}) in a child process, its standard error in a file.
// `env` entries are set ("NAME=value") or unset ("NAME") first.
entry_result run_with_empty_argv(const std::string &scratch, const strings &env)
{
    std::string err_path = scratch + "/entry.err";
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &entry : env) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0)
            _exit(126);
        char *argv[] = {nullptr};
        _exit(driver_main(0, argv));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    entry_result result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_file(err_path);
    return result;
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

// Traced with no program name: the messages name the program by its own
// name, and the first line says that there was no path to start from.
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
    EXPECT_EQ(result.err,
              std::string("kesh-ar: installation from no program path: lib '") + INSTALL_LIB_DIR +
                  "' libexec '" + INSTALL_LIBEXEC_DIR + "'\n" + "Convert string '" + target_bin +
                  "' into prefixes, separator = ':'\n  - add prefix: " + target_bin + "/\n" +
                  "Convert string '" + libexec + "' into prefixes, separator = ':'\n" +
                  "  - add prefix: " + libexec + "\n" +
                  "Convert string '/nowhere' into prefixes, separator = ':'\n" +
                  "  - add prefix: /nowhere/\n" + "Looking for '" PLUGIN_FILE_NAME "'\n" +
                  "kesh-ar: Cannot find plugin '" PLUGIN_FILE_NAME "'\n");

    tree_layout tree =
        stage_tree(scratch.path + "/tree", {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});
    result = run_with_empty_argv(scratch.path, {"KESH_EXEC_PREFIX=" + tree.bin + "/",
                                                "KESH_FAKE_TOOL_ARGV", "KESH_TRACE=1"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.err.starts_with("kesh-ar: installation from '" + tree.bin + "/kesh-ar': "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\nkesh-ar: running '" + expected_target_bin(tree.bin) +
                                     "ar' '--plugin' '" + expected_libexec(tree.bin) +
                                     PLUGIN_FILE_NAME + "'\n"))
        << result.err;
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
