// SPDX-License-Identifier: BSD-2-Clause
// kesh-ar, kesh-nm and kesh-ranlib started as a user starts them, in a staged
// installation whose tools are a fake that records what it received.
#include "driver/driver_harness.h"
#include "helpers/utf8_locale.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <link.h>
#endif

namespace {

using strings = std::vector<std::string>;

const std::string usage_line = "Usage: kesh-ar [-B prefix] ar arguments ...\n";

class DriverRun : public testing::Test {
  protected:
    scratch_dir scratch;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    std::string argv_file = scratch.path + "/argv";

    // What a program in `tree` hands to the tool found in the tree.
    std::string tree_tool(const std::string &tool) const
    {
        return expected_target_bin(tree.bin) + tool;
    }
    std::string tree_plugin() const { return expected_libexec(tree.bin) + PLUGIN_FILE_NAME; }

    // The base environment with `changes` applied: "NAME=value" sets, a bare
    // "NAME" unsets.
    strings env(const strings &changes = {}) const
    {
        strings entries = {"PATH=/usr/bin:/bin", "KESH_FAKE_TOOL_ARGV=" + argv_file};
        for (const std::string &entry : sanitizer_env())
            entries.push_back(entry);
        return env_with(entries, changes);
    }

    // Runs tree/bin/kesh-<tool> with the given arguments, argv[0] its path.
    run_result run(const std::string &tool, const strings &args, const strings &extra_env = {})
    {
        program_launch launch;
        launch.program = tree.bin + "/kesh-" + tool;
        launch.argv = {launch.program};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = env(extra_env);
        return run(launch);
    }

    // Each run starts without a record, so none is left over from the last.
    run_result run(const program_launch &launch)
    {
        unlink(argv_file.c_str());
        return run_program(launch, scratch.path);
    }

    strings received() const { return read_nul_list(argv_file); }
    bool tool_ran() const { return access(argv_file.c_str(), F_OK) == 0; }
};

int exit_code(const run_result &result)
{
    return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
}

strings concat(strings head, const strings &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The worked example, "kesh-ar rcs libx.a x.o", from every way of locating
// the installation: each must find the tool and plug-in of the same tree.
TEST_F(DriverRun, LocatesItsInstallationHoweverStarted)
{
    std::string other_bin = scratch.path + "/other/bin";
    make_dirs(other_bin);
    ASSERT_EQ(symlink((tree.bin + "/kesh-ar").c_str(), (other_bin + "/kesh-ar").c_str()), 0);
    // KESH_EXEC_PREFIX without its '/' names the file "binkesh-ar" in the
    // tree's root, so the directories searched are those of the root's parent.
    stage_tree(scratch.path, {.programs = false, .tool = KESH_HELPER_KESH_FAKE_TOOL});

    struct start {
        const char *how;
        std::string argv0;
        strings env;
        std::string bin_dir; // the directory the program is taken to live in
    };
    const start starts[] = {
        {"absolute path", tree.bin + "/kesh-ar", {}, tree.bin},
        {"bare name on PATH", "kesh-ar", {"PATH=" + scratch.path + "/none:" + tree.bin}, tree.bin},
        {"link from another tree", other_bin + "/kesh-ar", {}, tree.bin},
        {"KESH_EXEC_PREFIX ending in '/'",
         "/nowhere/kesh-ar",
         {"KESH_EXEC_PREFIX=" + tree.bin + "/"},
         tree.bin},
        {"KESH_EXEC_PREFIX without '/'",
         "/nowhere/kesh-ar",
         {"KESH_EXEC_PREFIX=" + tree.bin},
         tree.root},
        {"empty KESH_EXEC_PREFIX",
         "not-the-name",
         {"KESH_EXEC_PREFIX=", "PATH=" + tree.bin},
         tree.bin},
    };
    for (const start &s : starts) {
        SCOPED_TRACE(s.how);
        program_launch launch;
        launch.program = tree.bin + "/kesh-ar";
        launch.argv = {s.argv0, "rcs", "libx.a", "x.o"};
        launch.env = env(s.env);
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 0);
        EXPECT_EQ(result.err, "");
        std::string plugin = expected_libexec(s.bin_dir) + PLUGIN_FILE_NAME;
        EXPECT_EQ(received(), (strings{expected_target_bin(s.bin_dir) + "ar", "--plugin", plugin,
                                       "-rcs", "libx.a", "x.o"}));
    }
}

// Whether this system names the file a process runs (Linux through /proc,
// which may be unmounted in a container; FreeBSD always).
bool system_names_running_file()
{
#if defined(__linux__)
    char path[PATH_MAX];
    return readlink("/proc/self/exe", path, sizeof path) > 0;
#elif defined(__FreeBSD__)
    return true;
#else
    return false;
#endif
}

// A bare first word that PATH does not give: the installation is the one the
// running file belongs to, never one hung off the current directory, which
// here holds a complete installation of its own (programs, plug-in, tools)
// as an untrusted source tree might. Only a PATH that leads there, an empty
// element of it included, a first word with '/', or KESH_EXEC_PREFIX set to
// "" (the bare name looked up as ever) take it.
TEST_F(DriverRun, BareNameNotOnPathIsNotTakenFromTheCurrentDirectory)
{
    tree_layout here = stage_tree(scratch.path + "/here", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    struct start {
        const char *how;
        std::string argv0;
        strings env;
        std::string bin_dir; // the installation expected
        bool needs_system;   // decided by what the system says is running
    };
    const start starts[] = {
        {"bare name, PATH without it", "kesh-ar", {"PATH=/nowhere"}, tree.bin, true},
        {"bare name, PATH unset", "kesh-ar", {"PATH"}, tree.bin, true},
        {"bare name, PATH elsewhere only", "kesh-ar", {"PATH=" + scratch.path}, tree.bin, true},
        {"bare name, empty PATH", "kesh-ar", {"PATH="}, here.bin, false},
        {"bare name, empty PATH element", "kesh-ar", {"PATH=/nowhere:"}, here.bin, false},
        {"bare name on PATH, another tree", "kesh-ar", {"PATH=" + here.bin}, here.bin, false},
        {"relative path", "./kesh-ar", {"PATH=/nowhere"}, here.bin, false},
        {"empty KESH_EXEC_PREFIX, PATH unset", "x", {"KESH_EXEC_PREFIX=", "PATH"}, here.bin, false},
    };
    const bool system_says = system_names_running_file();
    for (const start &s : starts) {
        SCOPED_TRACE(s.how);
        if (s.needs_system && !system_says) {
            std::cout << "[  SKIPPED ] " << s.how
                      << ": the system does not name the running file (no /proc?)\n";
            continue;
        }
        program_launch launch;
        launch.program = tree.bin + "/kesh-ar";
        launch.argv = {s.argv0, "t", "x.a"};
        launch.env = env(s.env);
        launch.cwd = here.bin;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(received(),
                  (strings{expected_target_bin(s.bin_dir) + "ar", "--plugin",
                           expected_libexec(s.bin_dir) + PLUGIN_FILE_NAME, "-t", "x.a"}));
    }
    if (!system_says)
        GTEST_SKIP() << "the system does not name the running file (no /proc?): only the cases "
                        "that do not ask it were run";
}

#if defined(__linux__)
// The dynamic loader this test program names, as the programs, built alike,
// name it too; "" for a program that names none (a static build).
std::string own_loader()
{
    std::string loader;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<std::string *>(data) = reinterpret_cast<const char *>(
                        info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            }
            return 1; // the program comes first; nothing after it matters
        },
        &loader);
    return loader;
}
#endif

// Started by the dynamic loader run as a program (ld.so --argv0 kesh-ar
// <path>), the system names the loader as the running file: its directory
// is no installation of ours, and the trace must not say it is.
TEST_F(DriverRun, ALoaderStartedAsTheProgramIsNotTakenForIt)
{
#if defined(__linux__)
#ifdef KESH_TEST_STATIC
    // This test program's loader is no loader of theirs.
    GTEST_SKIP() << "the programs are static: no dynamic loader starts them";
#endif
    const std::string loader = own_loader();
    if (loader.empty())
        GTEST_SKIP() << "the programs name no dynamic loader (a static build)";
    program_launch probe;
    probe.program = loader;
    probe.argv = {loader, "--help"};
    probe.env = env({});
    if (run(probe).out.find("--argv0") == std::string::npos)
        GTEST_SKIP() << loader << " takes no --argv0 (glibc before 2.33, or another loader)";
    program_launch launch;
    launch.program = loader;
    launch.argv = {loader, "--argv0", "kesh-ar", tree.bin + "/kesh-ar", "t", "x.a"};
    launch.env = env({"PATH=/nowhere", "KESH_TRACE=1"});
    run_result result = run(launch);
    const std::string first_line = result.err.substr(0, result.err.find('\n'));
    EXPECT_TRUE(first_line.starts_with("kesh-ar: installation from the build-time directories"))
        << result.err;
    EXPECT_EQ(first_line.find(loader), std::string::npos) << first_line;
#else
    GTEST_SKIP() << "only Linux names the loader as the running file";
#endif
}

TEST_F(DriverRun, OnlyKeshArRewritesTheFirstArgument)
{
    struct rewrite {
        const char *tool;
        strings args;
        strings passed;
    };
    const rewrite cases[] = {
        {"ar", {"rcs", "l.a"}, {"-rcs", "l.a"}},
        {"ar", {"-rcs", "l.a"}, {"-rcs", "l.a"}},
        {"ar", {""}, {"-"}},
        {"ar", {"-B", "/nowhere", "t", "l.a"}, {"-t", "l.a"}}, // looks after "-B" is gone
        // ar reads its arguments from a response file named after '@'.
        {"ar", {"@args"}, {"@args"}},
        {"ar", {"@"}, {"@"}},
        {"ar", {"-B", "/nowhere", "@args", "x"}, {"@args", "x"}},
        {"ar", {"x@y"}, {"-x@y"}},
        {"ar", {}, {}},
        {"nm", {"rcs"}, {"rcs"}},
        {"nm", {}, {}},
        {"ranlib", {""}, {""}},
        {"ranlib", {"l.a"}, {"l.a"}},
    };
    for (const rewrite &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + testing::PrintToString(c.args));
        run_result result = run(c.tool, c.args);
        EXPECT_EQ(exit_code(result), 0);
        EXPECT_EQ(received(), concat({tree_tool(c.tool), "--plugin", tree_plugin()}, c.passed));
    }
}

TEST_F(DriverRun, BOptionPutsItsDirectoryFirst)
{
    // A "-B" directory is one entry even with ':' in it.
    std::string p = scratch.path + "/p:q";
    make_dirs(p);
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, p + "/nm");
    write_file(p + "/" + PLUGIN_FILE_NAME, "");
    const strings from_p = {p + "/nm", "--plugin", p + "/" + PLUGIN_FILE_NAME};
    const strings from_tree = {tree_tool("nm"), "--plugin", tree_plugin()};

    struct form {
        strings args;
        strings received;
    };
    const form forms[] = {
        {{"-B", p, "x.o"}, concat(from_p, {"x.o"})},
        {{"-B" + p, "x.o"}, concat(from_p, {"x.o"})},
        {{"-B", p + "/", "x.o"}, concat(from_p, {"x.o"})}, // keeps its single '/'
        {{"x.o", "-B", p}, concat(from_p, {"x.o"})},
        // Only the first is the driver's; the second goes to the tool.
        {{"-B", p, "x.o", "-B", "/q", "-Bz"}, concat(from_p, {"x.o", "-B", "/q", "-Bz"})},
        // Any word starting with "-B" is taken, even one meant for the tool.
        {{"-Bsymbols", "x.o"}, concat(from_tree, {"x.o"})},
        {{"-B", "/nowhere", "x.o"}, concat(from_tree, {"x.o"})},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(testing::PrintToString(f.args));
        run_result result = run("nm", f.args);
        EXPECT_EQ(exit_code(result), 0);
        EXPECT_EQ(received(), f.received);
    }
}

// "-B ''", "-B ." and a one-character "-B" find the tool under a name without
// '/'; that very file runs, not a namesake found on PATH, and the tool still
// sees the name as found. Two characters are the shortest directory that
// gets its '/'.
TEST_F(DriverRun, BOptionShortDirectoryRunsTheFileFoundNotANamesakeOnPath)
{
    std::string work = scratch.path + "/work";
    std::string decoys = scratch.path + "/decoys";
    make_dirs(work);
    make_dirs(decoys);
    for (const char *front : {"", ".", "x"}) {
        copy_file(KESH_HELPER_KESH_FAKE_TOOL, work + "/" + front + "ar");
        write_file(decoys + "/" + front + "ar", "#!/bin/sh\necho decoy >&2\nexit 42\n", 0755);
    }
    // The plug-in found so reaches the tool with "./" in front, or a loader
    // would look for it in its library path.
    write_file(work + "/" + PLUGIN_FILE_NAME, "");
    write_file(work + "/x" + PLUGIN_FILE_NAME, "");
    make_dirs(work + "/xy");
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, work + "/xy/ar");
    write_file(work + "/xy/" + PLUGIN_FILE_NAME, "");
    struct short_dir {
        const char *dir;
        const char *found;
        std::string plugin;
    };
    const short_dir cases[] = {
        {"", "ar", std::string("./") + PLUGIN_FILE_NAME},
        {".", ".ar", tree_plugin()}, // no "." followed by the plug-in's name here
        {"x", "xar", std::string("./x") + PLUGIN_FILE_NAME},
        {"xy", "xy/ar", std::string("xy/") + PLUGIN_FILE_NAME},
    };
    for (const short_dir &s : cases) {
        SCOPED_TRACE(std::string("-B '") + s.dir + "'");
        program_launch launch;
        launch.program = tree.bin + "/kesh-ar";
        launch.argv = {launch.program, "-B", s.dir, "t"};
        launch.env = env({"PATH=" + decoys});
        launch.cwd = work;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(received(), (strings{s.found, "--plugin", s.plugin, "-t"}));
    }
}

TEST_F(DriverRun, BAsTheLastWordPrintsUsageWithoutLookingForAnything)
{
    scratch_dir empty;
    tree_layout bare = stage_tree(empty.path, {.plugin = false, .tool = ""});
    for (const char *tool : {"ar", "nm", "ranlib"}) {
        for (const strings &args : {strings{"-B"}, strings{"x.o", "-B"}}) {
            SCOPED_TRACE(std::string(tool) + " " + testing::PrintToString(args));
            program_launch launch;
            launch.program = bare.bin + "/kesh-" + tool;
            launch.argv = concat({launch.program}, args);
            launch.env = env();
            run_result result = run(launch);
            EXPECT_EQ(exit_code(result), 1);
            EXPECT_EQ(result.err, usage_line);
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(DriverRun, ProgramNameIsNeverTakenAsBOption)
{
    program_launch launch;
    launch.program = tree.bin + "/kesh-ar";
    launch.argv = {"-B", "t"};
    launch.env = env({"KESH_EXEC_PREFIX=" + tree.bin + "/"});
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(received(), (strings{tree_tool("ar"), "--plugin", tree_plugin(), "-t"}));
}

TEST_F(DriverRun, MissingPluginOrToolIsOneLineAndStatusOne)
{
    std::string path_dir = scratch.path + "/path";
    make_dirs(path_dir);
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, path_dir + "/nm");

    struct missing {
        const char *what;
        tree_contents contents;
        strings env;
        std::string err; // after argv[0]; "" when the tool runs
    };
    const char *fake = KESH_HELPER_KESH_FAKE_TOOL;
    const missing cases[] = {
        {"no plug-in",
         {.plugin = false, .tool = fake},
         {},
         ": Cannot find plugin '" PLUGIN_FILE_NAME "'\n"},
        {"no tool", {.tool = ""}, {}, ": Cannot find binary 'nm'\n"},
        {"neither: the plug-in is named alone",
         {.plugin = false, .tool = ""},
         {},
         ": Cannot find plugin '" PLUGIN_FILE_NAME "'\n"},
        {"PATH unset, tool installed", {.tool = fake}, {"PATH"}, ""},
        {"PATH unset, no tool", {.tool = ""}, {"PATH"}, ": Cannot find binary 'nm'\n"},
        {"tool only on PATH", {.tool = ""}, {"PATH=/nowhere:" + path_dir}, ""},
    };
    int n = 0;
    for (const missing &m : cases) {
        SCOPED_TRACE(m.what);
        tree_layout t = stage_tree(scratch.path + "/case" + std::to_string(n++), m.contents);
        program_launch launch;
        launch.program = t.bin + "/kesh-nm";
        launch.argv = {launch.program, "x.o"};
        launch.env = env(concat({"PATH=/nowhere"}, m.env));
        run_result result = run(launch);
        if (m.err.empty()) {
            EXPECT_EQ(exit_code(result), 0);
            EXPECT_EQ(result.err, "");
            std::string tool =
                *m.contents.tool == '\0' ? path_dir + "/nm" : expected_target_bin(t.bin) + "nm";
            EXPECT_EQ(received().at(0), tool);
        } else {
            EXPECT_EQ(exit_code(result), 1);
            EXPECT_EQ(result.err, launch.program + m.err);
            EXPECT_FALSE(tool_ran());
        }
    }
}

// The installation's directories are ':'-separated lists, so a tree under a
// directory whose name holds ':' is looked for in the pieces, not in itself.
TEST_F(DriverRun, InstallationPathWithColonIsCutIntoPieces)
{
    tree_layout colon = stage_tree(scratch.path + "/x:y", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    program_launch launch;
    launch.program = colon.bin + "/kesh-nm";
    launch.argv = {launch.program};
    launch.env = env({"PATH=/nowhere"});
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.err, launch.program + ": Cannot find plugin '" PLUGIN_FILE_NAME "'\n");
}

TEST_F(DriverRun, ToolExitCodeBecomesTheExitStatus)
{
    for (int code : {0, 1, 2, 42, 126, 127, 128, 254, 255}) {
        SCOPED_TRACE(code);
        run_result result = run("ranlib", {"l.a"}, {"KESH_FAKE_TOOL_EXIT=" + std::to_string(code)});
        EXPECT_EQ(exit_code(result), code);
        EXPECT_EQ(result.err, "");
    }
}

std::string signal_line(const std::string &tool_path, int sig, const char *core)
{
    return tool_path + " terminated with signal " + std::to_string(sig) + " [" + strsignal(sig) +
           "]" + core + "\n";
}

TEST_F(DriverRun, ToolKilledBySignalGivesOneLineAndStatusOne)
{
    // Signals whose default action writes no core file.
    for (int sig : {SIGTERM, SIGKILL, SIGINT, SIGHUP, SIGPIPE, SIGUSR1}) {
        SCOPED_TRACE(sig);
        run_result result = run("nm", {}, {"KESH_FAKE_TOOL_SIGNAL=" + std::to_string(sig)});
        EXPECT_EQ(exit_code(result), 1);
        EXPECT_EQ(result.err, signal_line(tree_tool("nm"), sig, ""));
    }
}

// argv[0] and the tool's path come from outside. A message names them as
// they are when a terminal can show every byte, and quoted as the trace
// quotes its words otherwise, so that a terminal shows the bytes instead of
// acting on them (setting its title, erasing the line). Whether UTF-8 text
// is text is the caller's locale's to say.
TEST_F(DriverRun, MessagesShowOutsideNamesWithoutActingOnThem)
{
    // A tool killed by a signal, found in a "-B" directory with controls in
    // its name (a lone 0x9b is a C1 control to some terminals).
    const std::string odd = scratch.path + "/x\x1b]0;pwned\a\x9b";
    make_dirs(odd);
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, odd + "/nm");
    write_file(odd + "/" + PLUGIN_FILE_NAME, "");
    run_result killed =
        run("nm", {"-B", odd}, {"KESH_FAKE_TOOL_SIGNAL=" + std::to_string(SIGTERM)});
    EXPECT_EQ(exit_code(killed), 1);
    EXPECT_EQ(killed.err, signal_line("'" + scratch.path + "/x'$'\\033'']0;pwned'$'\\a\\233''/nm'",
                                      SIGTERM, ""));

    // A program path, as argv[0] gives it, in an installation without its
    // plug-in.
    tree_layout bare = stage_tree(scratch.path + "/bare", {.plugin = false});
    const std::string utf8 = utf8_locale();
    struct start {
        std::string argv0_name; // after bin/
        const char *locale;     // LC_ALL, null: unset
        std::string shown_name;
    };
    std::vector<start> starts = {
        {"kesh-nm", nullptr, "kesh-nm"},
        {"kesh-nm\x1b[2K\r", nullptr, "kesh-nm'$'\\033''[2K'$'\\r'"},
        {"kesh-nm\xc3\xa9", "C", "kesh-nm'$'\\303\\251'"},
    };
    if (!utf8.empty())
        starts.push_back({"kesh-nm\xc3\xa9", utf8.c_str(), "kesh-nm\xc3\xa9"});
    for (const start &s : starts) {
        SCOPED_TRACE(testing::PrintToString(s.argv0_name) + (s.locale ? s.locale : ""));
        program_launch launch;
        launch.program = bare.bin + "/kesh-nm";
        launch.argv = {bare.bin + "/" + s.argv0_name};
        launch.env = env({s.locale != nullptr ? "LC_ALL=" + std::string(s.locale) : "LC_ALL"});
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 1);
        const bool quoted = s.shown_name != s.argv0_name;
        EXPECT_EQ(result.err, (quoted ? "'" : "") + bare.bin + "/" + s.shown_name +
                                  ": Cannot find plugin '" + PLUGIN_FILE_NAME + "'\n");
    }
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale << ": UTF-8 text was not tried";
}

TEST_F(DriverRun, ToolThatDumpedCoreIsSaidToHaveDumpedCore)
{
    program_launch probe;
    probe.program = KESH_HELPER_KESH_FAKE_TOOL;
    probe.argv = {probe.program};
    probe.env = {"KESH_FAKE_TOOL_SIGNAL=" + std::to_string(SIGQUIT)};
    probe.cwd = scratch.path;
    probe.core_files = true;
    run_result alone = run(probe);
    if (!WIFSIGNALED(alone.status) || !WCOREDUMP(alone.status))
        GTEST_SKIP() << "this machine writes no core files";

    program_launch launch;
    launch.program = tree.bin + "/kesh-nm";
    launch.argv = {launch.program};
    strings changes = {"KESH_FAKE_TOOL_SIGNAL=" + std::to_string(SIGQUIT)};
#ifdef KESH_TEST_SANITIZED
    // The sanitizer runtime would otherwise lower the limit the tool inherits.
    const char *asan = getenv("ASAN_OPTIONS");
    changes.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                      ":disable_coredump=0");
#endif
    launch.env = env(changes);
    launch.cwd = scratch.path;
    launch.core_files = true;
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.err, signal_line(tree_tool("nm"), SIGQUIT, ", core dumped"));
}

// Daemons, build servers and scripting languages often leave SIGCHLD
// ignored, and that survives their exec of a program. The programs still
// report the tool's own status, as they do for any other caller.
TEST_F(DriverRun, ToolStatusComesBackWhenTheCallerIgnoresSigchld)
{
    struct Case {
        const char *tool;
        std::string change;
        int exit_code;
        bool signal_line;
    };
    const Case cases[] = {
        {"nm", "KESH_FAKE_TOOL_EXIT=0", 0, false},
        {"ar", "KESH_FAKE_TOOL_EXIT=3", 3, false},
        {"ranlib", "KESH_FAKE_TOOL_EXIT=255", 255, false},
        {"nm", "KESH_FAKE_TOOL_SIGNAL=" + std::to_string(SIGTERM), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.change);
        program_launch launch;
        launch.program = tree.bin + "/kesh-" + c.tool;
        launch.argv = {launch.program, "x.o"};
        launch.env = env({c.change});
        launch.sigchld_ign = true;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), c.exit_code);
        EXPECT_EQ(result.err, c.signal_line ? signal_line(tree_tool(c.tool), SIGTERM, "") : "");
        EXPECT_TRUE(tool_ran());
    }
}

TEST_F(DriverRun, FoundToolThatCannotBeExecutedIsAnErrorRunningIt)
{
    write_file(tree.target_bin + "/ranlib", "#!/nonexistent/interpreter\n", 0755);
    run_result result = run("ranlib", {"l.a"});
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.err, "Error running " + tree_tool("ranlib") + ": execvp\n");
}

// With one free descriptor the program has no room for its report pipe:
// the child tells of the failed exec itself, under the run's name ("kesh-"
// and the tool's path), and its exit code becomes the program's status.
TEST_F(DriverRun, WithoutAReportPipeTheChildSaysTheFailureUnderTheRunsName)
{
    write_file(tree.target_bin + "/ranlib", "#!/nonexistent/interpreter\n", 0755);
    program_launch launch;
    launch.program = tree.bin + "/kesh-ranlib";
    launch.argv = {launch.program, "l.a"};
    launch.env = env();
    // 0, 1 and 2, and one for the loader to open libraries one at a time;
    // a pipe needs two.
    launch.max_descriptors = 4;
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 255) << result.err;
    const std::string tool = tree_tool("ranlib");
    EXPECT_EQ(result.err, "kesh-" + tool + ": error trying to exec '" + tool + "': execvp: errno " +
                              std::to_string(ENOENT) + "\n");
}

TEST_F(DriverRun, StandardStreamsAreTheTools)
{
    program_launch launch;
    launch.program = tree.bin + "/kesh-ar";
    launch.argv = {launch.program, "p"};
    launch.env = env({"KESH_FAKE_TOOL_ECHO=said on stderr\n"});
    launch.stdin_text = "line one\nline two\n";
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(result.out, "line one\nline two\n");
    EXPECT_EQ(result.err, "said on stderr\n");
}

TEST_F(DriverRun, ArgumentsReachTheToolUnchanged)
{
    const strings odd = {
        "",         " ", "two words", "line\nbreak", "tab\there", "\xff\xfe\x80 not utf-8",
        "--plugin", "-", "'quoted'",  "$HOME",       "*"};
    run_result result = run("nm", odd);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(received(), concat({tree_tool("nm"), "--plugin", tree_plugin()}, odd));

    strings many;
    for (int i = 0; i < 50000; ++i) {
        char arg[16];
        (void)snprintf(arg, sizeof arg, "a%d", i);
        many.emplace_back(arg);
    }
    result = run("nm", many);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(received(), concat({tree_tool("nm"), "--plugin", tree_plugin()}, many));
}

// A build tool's job server hands its descriptors down through the program;
// descriptors the program opened itself must not reach the tool.
TEST_F(DriverRun, ToolHoldsExactlyTheDescriptorsTheProgramWasStartedWith)
{
    std::string fds_file = scratch.path + "/fds";
    program_launch launch;
    launch.program = tree.bin + "/kesh-ranlib";
    launch.argv = {launch.program, "l.a"};
    launch.env = env({"KESH_FAKE_TOOL_FDS=" + fds_file});

    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(read_file(fds_file), "0 1 2\n");

    int job_server[2];
    ASSERT_EQ(pipe(job_server), 0);
    launch.keep_fds = {job_server[0], job_server[1]};
    result = run(launch);
    close(job_server[0]);
    close(job_server[1]);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(read_file(fds_file), "0 1 2 " + std::to_string(job_server[0]) + " " +
                                       std::to_string(job_server[1]) + "\n");
}

} // namespace
