// SPDX-License-Identifier: BSD-2-Clause
// What the programs hand over, from starts that a plain exec does not make:
// a plug-in that a sandbox lets through access() but not open(), or that is
// no file at all, must stop the program before the tool sees it; a program
// started from a memfd or from the open file of a program since replaced
// must relocate only from a file the system says is the one running.
#include "driver/driver_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/landlock.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#endif

namespace {

using strings = std::vector<std::string>;

// A program that blocks is killed by SIGALRM after this many seconds.
constexpr unsigned start_timeout = 20;

struct child_start {
    std::string program; // executed by path, unless `fd` is set
    int fd = -1;         // fexecve() this descriptor instead
    strings argv;
    strings env;
    // Not empty: reads are allowed only beneath these (Landlock).
    strings readable;
};

int exit_code(const run_result &result)
{
    return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
}

#if defined(__linux__)
// The Landlock ABI this kernel offers; 0 where it has none or refuses.
int landlock_abi()
{
#if defined(SYS_landlock_create_ruleset)
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
#else
    return 0;
#endif
}

// In the child: from here on, files and directories may be read only
// beneath `readable`. Anything else is still reached by stat() and
// access(), which Landlock does not answer: only open() is refused.
bool read_only_beneath(const strings &readable)
{
#if defined(SYS_landlock_create_ruleset)
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    for (const std::string &path : readable) {
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = attr.handled_access_fs;
        beneath.parent_fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (beneath.parent_fd < 0)
            continue;   // a system directory this machine does not have
        struct stat st; // read only after fstat() has filled it
        if (fstat(beneath.parent_fd, &st) == 0 && !S_ISDIR(st.st_mode))
            beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
        if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
            return false;
        close(beneath.parent_fd);
    }
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
#else
    (void)readable;
    return false;
#endif
}
#endif

// The system's directories: what a dynamically linked program, a
// sanitizer's runtime and a system tool read on their way.
const strings system_dirs = {"/usr", "/lib",  "/lib32", "/lib64", "/libx32", "/etc",
                             "/bin", "/sbin", "/proc",  "/sys",   "/dev",    "/opt"};

// Starts the program as child_start says, its standard input /dev/null and
// its output and error in files; a child that cannot be set up exits 126.
run_result start_child(const child_start &start, const std::string &scratch)
{
    const std::string out_path = scratch + "/.stdout";
    const std::string err_path = scratch + "/.stderr";
    std::vector<char *> argv;
    for (const std::string &arg : start.argv)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : start.env)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    strings readable = start.readable;
    if (!readable.empty())
        readable.insert(readable.end(), system_dirs.begin(), system_dirs.end());

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
#if defined(__linux__)
        if (!readable.empty() && !read_only_beneath(readable))
            _exit(126);
#endif
        // Kept across exec: a program that blocks dies of it.
        alarm(start_timeout);
        if (start.fd >= 0)
            fexecve(start.fd, argv.data(), env.data());
        else
            execve(start.program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    run_result result;
    if (pid < 0)
        return result;
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// An archive whose index names a symbol of a member that only a plug-in
// can read (bitcode): a tool without the plug-in rewrites the index
// without it, and the archive changes.
std::string indexed_archive()
{
    auto header = [](const std::string &name, size_t size) {
        char text[61];
        (void)snprintf(text, sizeof text, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0",
                       "0", "644", size);
        return std::string(text, 60);
    };
    const std::string member("BC\xc0\xde\x35\x14\x00\x00\x05\x00\x00\x00", 12);
    std::string names("kesh_bitcode_symbol\0", 20);
    const size_t index_size = 8 + names.size();
    const size_t member_offset = 8 + 60 + index_size;
    auto be32 = [](size_t v) {
        const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 8), static_cast<char>(v)};
        return std::string(bytes, 4);
    };
    return "!<arch>\n" + header("/", index_size) + be32(1) + be32(member_offset) + names +
           header("bc.o/", member.size()) + member;
}

// The system's ranlib, when this machine has one; "" otherwise.
std::string system_ranlib()
{
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/ranlib";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// kesh-ranlib is given a plug-in it cannot open: it says so and stops, the
// tool not started and the archive untouched. The sandbox rows need
// Landlock, which lets access(R_OK) pass where open() is refused, as CI's
// root passes permission bits; the others make the plug-in's name a FIFO
// (opened without blocking) or a directory (which the search passes over).
TEST(DriverHandOver, PluginThatCannotBeOpenedStopsTheProgram)
{
#if defined(__linux__)
    const bool sandbox = landlock_abi() >= 1;
#else
    const bool sandbox = false;
#endif
    const std::string ranlib = system_ranlib();
    struct tool_choice {
        const char *what;
        const char *fake; // staged as the installation's tool; "" to use PATH's
        std::string path; // PATH for the run
    };
    std::vector<tool_choice> tools = {{"fake tool", KESH_HELPER_KESH_FAKE_TOOL, "/nowhere"}};
    if (!ranlib.empty())
        tools.push_back({"system ranlib", "", ranlib.substr(0, ranlib.rfind('/'))});
    else
        std::cout << "[  SKIPPED ] the system's ranlib: none here, only the fake tool ran\n";

    enum class plugin_in { hidden_b_dir, hidden_installation, readable_b_dir, fifo, directory };
    struct row {
        const char *how;
        plugin_in where;
        int reason; // 0: the tool runs
    };
    const row rows[] = {
        {"-B directory the sandbox hides", plugin_in::hidden_b_dir, EACCES},
        {"installation the sandbox hides", plugin_in::hidden_installation, EACCES},
        {"-B directory the sandbox lets through", plugin_in::readable_b_dir, 0},
        {"FIFO named like the plug-in", plugin_in::fifo, ENODEV},
        {"directory named like the plug-in", plugin_in::directory, 0},
    };
    bool skipped_sandbox = false;
    for (const tool_choice &tool : tools) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(tool.what) + ", " + r.how);
            const bool needs_sandbox = r.where == plugin_in::hidden_b_dir ||
                                       r.where == plugin_in::hidden_installation ||
                                       r.where == plugin_in::readable_b_dir;
            if (needs_sandbox && !sandbox) {
                skipped_sandbox = true;
                continue;
            }
            // Only the fake tool says that it ran, and with what.
            if (r.reason == 0 && *tool.fake == '\0')
                continue;
            scratch_dir scratch;
            const std::string open_dir = scratch.path + "/open";
            const std::string hidden_dir = scratch.path + "/hidden";
            const std::string b_dir = scratch.path + "/b";
            make_dirs(open_dir);
            make_dirs(hidden_dir);
            make_dirs(b_dir);
            tree_layout tree = stage_tree(open_dir + "/tree", {.tool = tool.fake});
            const std::string archive = open_dir + "/libx.a";
            const std::string argv_file = open_dir + "/argv";
            write_file(archive, indexed_archive());

            child_start start;
            start.program = tree.bin + "/kesh-ranlib";
            start.argv = {start.program};
            std::string plugin = expected_libexec(tree.bin) + PLUGIN_FILE_NAME;
            switch (r.where) {
            case plugin_in::hidden_b_dir:
                plugin = hidden_dir + "/" + PLUGIN_FILE_NAME;
                write_file(plugin, "");
                start.readable = {open_dir};
                break;
            case plugin_in::hidden_installation:
                // The programs and the tool, not the libexec directory.
                start.readable = {tree.bin, tree.target_bin, archive};
                break;
            case plugin_in::readable_b_dir:
                plugin = b_dir + "/" + PLUGIN_FILE_NAME;
                write_file(plugin, "");
                start.readable = {open_dir, b_dir};
                break;
            case plugin_in::fifo:
                plugin = b_dir + "/" + PLUGIN_FILE_NAME;
                ASSERT_EQ(mkfifo(plugin.c_str(), 0644), 0) << strerror(errno);
                break;
            case plugin_in::directory:
                make_dirs(b_dir + "/" + PLUGIN_FILE_NAME);
                break;
            }
            if (r.where != plugin_in::hidden_installation)
                start.argv.insert(start.argv.end(),
                                  {"-B", r.where == plugin_in::hidden_b_dir ? hidden_dir : b_dir});
            start.argv.push_back(archive);
            start.env =
                env_with({"PATH=" + tool.path, "KESH_FAKE_TOOL_ARGV=" + argv_file, "LC_ALL=C"},
                         sanitizer_env());
            run_result result = start_child(start, scratch.path);
            if (r.reason != 0) {
                EXPECT_EQ(exit_code(result), 1) << result.err;
                EXPECT_EQ(result.err, start.program + ": Cannot open plugin '" + plugin +
                                          "': " + strerror(r.reason) + "\n");
                EXPECT_NE(access(argv_file.c_str(), F_OK), 0) << "the tool ran";
            } else {
                EXPECT_EQ(exit_code(result), 0) << result.err;
                EXPECT_EQ(result.err, "");
                strings received = read_nul_list(argv_file);
                ASSERT_GE(received.size(), 3U);
                EXPECT_EQ(received[2], plugin);
            }
            EXPECT_EQ(read_file(archive), indexed_archive());
        }
    }
    if (skipped_sandbox)
        GTEST_SKIP() << "this kernel has no Landlock (or refuses it here): only the FIFO and "
                        "directory rows ran";
}

#if defined(__linux__)
// The environment of a traced start by the bare name "kesh-ar", which PATH
// does not give.
strings bare_name_env(const std::string &argv_file)
{
    return env_with({"PATH=/nowhere", "KESH_TRACE=1", "KESH_FAKE_TOOL_ARGV=" + argv_file},
                    sanitizer_env());
}

bool build_time_plugin_installed()
{
    std::string plugin = std::string(INSTALL_LIBEXEC_DIR) + TARGET_TRIPLET + "/" + TOOL_VERSION +
                         "/" + PLUGIN_FILE_NAME;
    return access(plugin.c_str(), F_OK) == 0;
}
#endif

// Started from a memfd by a bare name, the system names "/memfd:... (deleted)",
// a file that is not the one running: the build-time directories serve,
// not "/".
TEST(DriverHandOver, MemfdStartByBareNameUsesTheBuildTimeDirectories)
{
#if defined(__linux__)
    if (build_time_plugin_installed())
        GTEST_SKIP() << "a plug-in is installed in the build-time directory";
    int memfd = static_cast<int>(syscall(SYS_memfd_create, "kesh-ar", MFD_CLOEXEC));
    if (memfd < 0)
        GTEST_SKIP() << "no memfd_create here: " << strerror(errno);
    const std::string program = read_file(built_program("ar"));
    ASSERT_EQ(write(memfd, program.data(), program.size()), static_cast<ssize_t>(program.size()));
    scratch_dir scratch;
    const std::string argv_file = scratch.path + "/argv";
    child_start start;
    start.fd = memfd;
    start.argv = {"kesh-ar", "t", "x.a"};
    start.env = bare_name_env(argv_file);
    run_result result = start_child(start, scratch.path);
    close(memfd);
    const std::string first_line = result.err.substr(0, result.err.find('\n'));
    EXPECT_NE(first_line.find("installation from the build-time directories"), std::string::npos)
        << result.err;
    EXPECT_EQ(first_line.find("memfd"), std::string::npos) << first_line;
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_TRUE(result.err.ends_with("kesh-ar: Cannot find plugin '" PLUGIN_FILE_NAME "'\n"))
        << result.err;
#else
    GTEST_SKIP() << "memfd starts are a Linux matter";
#endif
}

// A package upgrade renames a new copy over a running program: the system
// then names the old one "<path> (deleted)", and its directory still holds
// the installation, which the program must keep using.
TEST(DriverHandOver, ReplacedProgramStartedFromItsOpenFileRelocatesFromItsDirectory)
{
#if defined(__linux__)
    scratch_dir scratch;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    const std::string program = tree.bin + "/kesh-ar";
    int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    copy_file(program, program + ".new");
    ASSERT_EQ(rename((program + ".new").c_str(), program.c_str()), 0) << strerror(errno);
    const std::string argv_file = scratch.path + "/argv";
    child_start start;
    start.fd = fd;
    start.argv = {"kesh-ar", "t", "x.a"};
    start.env = bare_name_env(argv_file);
    run_result result = start_child(start, scratch.path);
    close(fd);
    EXPECT_EQ(exit_code(result), 0) << result.err;
    EXPECT_NE(result.err.find(program + " (deleted)"), std::string::npos) << result.err;
    EXPECT_EQ(read_nul_list(argv_file),
              (strings{expected_target_bin(tree.bin) + "ar", "--plugin",
                       expected_libexec(tree.bin) + PLUGIN_FILE_NAME, "-t", "x.a"}));
#else
    GTEST_SKIP() << "only Linux names a replaced program so";
#endif
}

} // namespace
