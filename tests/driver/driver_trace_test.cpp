// SPDX-License-Identifier: BSD-2-Clause
// KESH_TRACE: the programs describe where they look and what they run on
// standard error, and change nothing at all when it is unset, empty or "0".
#include "driver/driver_harness.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using strings = std::vector<std::string>;

int exit_code(const run_result &result)
{
    return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
}

// The search lists' own trace lines, as they word them.
std::string converted(const std::string &elements, const strings &prefixes)
{
    std::string text = "Convert string '" + elements + "' into prefixes, separator = ':'\n";
    for (const std::string &prefix : prefixes)
        text += "  - add prefix: " + prefix + "\n";
    return text;
}

std::string looking_for(const std::string &name)
{
    return "Looking for '" + name + "'\n";
}

// Quoting by hand for the paths below, which hold no quote.
std::string q(const std::string &text)
{
    return "'" + text + "'";
}

// `path` without `tail`, which it must end in.
std::string without(const std::string &path, const std::string &tail)
{
    EXPECT_TRUE(path.ends_with(tail)) << path;
    return path.substr(0, path.size() - tail.size());
}

const std::string versioned = std::string(TARGET_TRIPLET) + "/" + TOOL_VERSION + "/";

// `path` with its links resolved.
std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    EXPECT_NE(realpath(path.c_str(), resolved), nullptr) << path;
    return resolved;
}

class DriverTrace : public testing::Test {
  protected:
    scratch_dir scratch;
    std::string argv_file = scratch.path + "/argv";

    // The base environment with `changes` applied (env_with).
    strings env(const strings &changes) const
    {
        strings entries = {"PATH=/nowhere", "KESH_FAKE_TOOL_ARGV=" + argv_file};
        for (const std::string &entry : sanitizer_env())
            entries.push_back(entry);
        return env_with(entries, changes);
    }

    run_result run(const program_launch &launch)
    {
        unlink(argv_file.c_str());
        return run_program(launch, scratch.path);
    }

    strings received() const
    {
        return access(argv_file.c_str(), F_OK) == 0 ? read_nul_list(argv_file) : strings{};
    }

    // The first trace line and the lists' fill, for a program taken to be
    // `program_path` in `bin_dir`, with PATH set to `path`.
    static std::string opening(const std::string &name, const std::string &program_path,
                               const std::string &bin_dir, const std::string &path)
    {
        std::string target_bin = expected_target_bin(bin_dir);
        std::string lib =
            without(target_bin, versioned + INSTALL_ROOT_CLIMB + TARGET_TRIPLET + "/bin/");
        std::string libexec = without(expected_libexec(bin_dir), versioned);
        target_bin.pop_back(); // joined without its '/'; the list adds it
        std::string text = name + ": installation from " + q(program_path) + ": lib " + q(lib) +
                           " libexec " + q(libexec) + "\n";
        text += converted(target_bin, {target_bin + "/"});
        text += converted(expected_libexec(bin_dir), {expected_libexec(bin_dir)});
        strings path_prefixes;
        for (size_t start = 0;;) {
            size_t colon = path.find(':', start);
            path_prefixes.push_back(path.substr(start, colon - start) + "/");
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        return text + converted(path, path_prefixes);
    }
};

// Every way of finding the plug-in and the tool, and both ways of not
// finding them: the whole of standard error, line by line.
TEST_F(DriverTrace, DescribesEverySearchAndTheCommand)
{
    const char *fake = KESH_HELPER_KESH_FAKE_TOOL;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = fake});
    tree_layout toolless = stage_tree(scratch.path + "/toolless", {.tool = ""});
    tree_layout bare = stage_tree(scratch.path + "/bare", {.plugin = false, .tool = ""});

    std::string b_dir = scratch.path + "/b";
    make_dirs(b_dir);
    copy_file(fake, b_dir + "/nm");
    write_file(b_dir + "/" + PLUGIN_FILE_NAME, "");
    std::string path_dir = scratch.path + "/path";
    make_dirs(path_dir);
    copy_file(fake, path_dir + "/nm");

    // Relocated: started through a link in another directory, the program
    // computes the installation from the tree the link points into.
    std::string link_bin = scratch.path + "/links/bin";
    make_dirs(link_bin);
    ASSERT_EQ(symlink((tree.bin + "/kesh-nm").c_str(), (link_bin + "/kesh-nm").c_str()), 0);
    // Moved: a whole tree renamed after it was laid out.
    tree_layout before = stage_tree(scratch.path + "/before", {.tool = fake});
    tree_layout moved = layout_under(scratch.path + "/moved");
    ASSERT_EQ(rename(before.root.c_str(), moved.root.c_str()), 0);

    const std::string plugin = PLUGIN_FILE_NAME;
    auto installed = [&](const tree_layout &t) {
        return q(expected_target_bin(t.bin) + "nm") + " '--plugin' " +
               q(expected_libexec(t.bin) + plugin);
    };
    struct traced {
        const char *how;
        std::string program;
        std::string argv0;
        strings args;
        strings env;
        std::string bin_dir; // where the installation is computed to be
        std::string path;    // PATH as the program sees it
        std::string searches;
        std::string ending; // the command line, or the message in its place
        int status;
    };
    const std::string bin = tree.bin + "/kesh-nm";
    const traced cases[] = {
        {"tool and plug-in in the installation",
         bin,
         bin,
         {"x.o"},
         {},
         tree.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         bin + ": running " + installed(tree) + " 'x.o'\n",
         0},
        {"both through -B",
         bin,
         bin,
         {"-B", b_dir, "x.o"},
         {},
         tree.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         bin + ": running " + q(b_dir + "/nm") + " '--plugin' " + q(b_dir + "/" + plugin) +
             " 'x.o'\n",
         0},
        {"tool through PATH",
         toolless.bin + "/kesh-nm",
         toolless.bin + "/kesh-nm",
         {"x.o"},
         {"PATH=/nowhere:" + path_dir},
         toolless.bin,
         "/nowhere:" + path_dir,
         looking_for(plugin) + looking_for("nm") + looking_for("nm"),
         toolless.bin + "/kesh-nm: running " + q(path_dir + "/nm") + " '--plugin' " +
             q(expected_libexec(toolless.bin) + plugin) + " 'x.o'\n",
         0},
        {"no plug-in",
         bare.bin + "/kesh-nm",
         bare.bin + "/kesh-nm",
         {"x.o"},
         {},
         bare.bin,
         "/nowhere",
         looking_for(plugin),
         bare.bin + "/kesh-nm: Cannot find plugin '" PLUGIN_FILE_NAME "'\n",
         1},
        {"no tool",
         toolless.bin + "/kesh-nm",
         toolless.bin + "/kesh-nm",
         {"x.o"},
         {},
         toolless.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm") + looking_for("nm"),
         toolless.bin + "/kesh-nm: Cannot find binary 'nm'\n",
         1},
        {"relocated through a link",
         link_bin + "/kesh-nm",
         link_bin + "/kesh-nm",
         {},
         {},
         tree.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         link_bin + "/kesh-nm: running " + installed(tree) + "\n",
         0},
        {"moved tree",
         moved.bin + "/kesh-nm",
         moved.bin + "/kesh-nm",
         {},
         {},
         moved.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         moved.bin + "/kesh-nm: running " + installed(moved) + "\n",
         0},
        {"bare name found on PATH",
         bin,
         "kesh-nm",
         {},
         {"PATH=" + tree.bin},
         tree.bin,
         tree.bin,
         looking_for(plugin) + looking_for("nm"),
         "kesh-nm: running " + installed(tree) + "\n",
         0},
    };
    for (const traced &c : cases) {
        SCOPED_TRACE(c.how);
        program_launch launch;
        launch.program = c.program;
        launch.argv = {c.argv0};
        launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
        launch.env = env(c.env);
        launch.env.emplace_back("KESH_TRACE=1");
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), c.status);
        EXPECT_EQ(result.out, "");
        // Started by a bare name, the installation is from the file found on PATH.
        std::string from = c.argv0.find('/') == std::string::npos ? real_path(c.program) : c.argv0;
        EXPECT_EQ(result.err, opening(c.argv0, from, c.bin_dir, c.path) + c.searches + c.ending);
    }
}

// What the trace prints where a run has no program path, or stops before
// any lookup; the tool found under a name without '/' is shown as the file
// that is executed.
TEST_F(DriverTrace, ProgramPathFromTheEnvironmentAndShortBDirectory)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    const std::string plugin = PLUGIN_FILE_NAME;

    program_launch launch;
    launch.program = tree.bin + "/kesh-ar";
    launch.argv = {"/nowhere/kesh-ar", "t"};
    launch.env = env({"KESH_EXEC_PREFIX=" + tree.bin + "/", "KESH_TRACE=yes"});
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(result.err, opening("/nowhere/kesh-ar", tree.bin + "/kesh-ar", tree.bin, "/nowhere") +
                              looking_for(plugin) + looking_for("ar") +
                              "/nowhere/kesh-ar: running " +
                              q(expected_target_bin(tree.bin) + "ar") + " '--plugin' " +
                              q(expected_libexec(tree.bin) + plugin) + " '-t'\n");

    // "-B" with nothing after it: the usage line follows the lists' fill.
    launch.argv = {"/nowhere/kesh-ar", "-B"};
    result = run(launch);
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.err, opening("/nowhere/kesh-ar", tree.bin + "/kesh-ar", tree.bin, "/nowhere") +
                              "Usage: kesh-ar [-B prefix] ar arguments ...\n");

    // "-B ''" finds ./ar in the working directory and runs that file.
    std::string work = scratch.path + "/work";
    make_dirs(work);
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, work + "/ar");
    launch.argv = {"/nowhere/kesh-ar", "-B", "", "t"};
    launch.cwd = work;
    result = run(launch);
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(received(), (strings{"ar", "--plugin", expected_libexec(tree.bin) + plugin, "-t"}));
    std::string running = "/nowhere/kesh-ar: running './ar' '--plugin' " +
                          q(expected_libexec(tree.bin) + plugin) + " '-t'\n";
    ASSERT_GE(result.err.size(), running.size());
    EXPECT_EQ(result.err.substr(result.err.size() - running.size()), running);
}

// Where bash is installed, if anywhere.
std::string find_bash()
{
    for (const char *path : {"/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash"}) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return "";
}

// The command line is for a shell to read: read back by bash, it gives the
// very vector the tool received, whatever bytes the arguments hold.
TEST_F(DriverTrace, CommandLineReadBackByTheShellIsTheToolsVector)
{
    const std::string bash = find_bash();
    if (bash.empty())
        GTEST_SKIP() << "bash is not installed";
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    std::string every_byte;
    for (int c = 1; c < 256; ++c)
        every_byte += static_cast<char>(c);
    const strings awkward[] = {
        {},
        {""},
        {"", ""},
        {" ", "two words", "  leading and trailing  "},
        {"line\nbreak", "\n", "ends in newline\n"},
        {"tab\there", "\r", "\x1b[31m"},
        {"'", "it's", "''", "'\\''", "\"double\"", "\\", "\\n"},
        {"$HOME", "${PATH}", "`id`", "$(id)", "!", "#comment", "~", "*", "?", "[a]", ";", "&", "|",
         "<", ">", "(", ")", "{", "}"},
        {"\xff\xfe\x80 not utf-8", "\xc3\x28", "caf\xc3\xa9"},
        {"-B", "/nowhere", "-", "--plugin", "-B", "x"}, // the second "-B" is the tool's
        {every_byte},
    };
    for (const strings &args : awkward) {
        SCOPED_TRACE(testing::PrintToString(args));
        program_launch launch;
        launch.program = tree.bin + "/kesh-ranlib";
        launch.argv = {launch.program};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = env({"KESH_TRACE=1"});
        run_result result = run(launch);
        ASSERT_EQ(exit_code(result), 0);
        strings vector = received();
        ASSERT_GE(vector.size(), 3U);

        // The command is the last thing written: from its lead to the end.
        std::string lead = launch.program + ": running ";
        size_t at = result.err.rfind(lead);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(result.err.back(), '\n');
        std::string command =
            result.err.substr(at + lead.size(), result.err.size() - at - lead.size() - 1);

        program_launch shell;
        shell.program = bash;
        shell.argv = {"bash", "-c", "printf '%s\\0' " + command};
        shell.env = {"PATH=/usr/bin:/bin"};
        run_result read_back = run_program(shell, scratch.path);
        ASSERT_EQ(exit_code(read_back), 0) << read_back.err;
        std::string expected;
        for (const std::string &word : vector)
            expected += word + '\0';
        EXPECT_EQ(read_back.out, expected);
    }
}

// Control bytes are shown as GNU ls's shell-escape style shows them, in
// $'...' between single-quoted runs; bytes from 0x80 up stay as they are.
TEST_F(DriverTrace, ControlBytesAreEscapedAsLsDoes)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    struct shown {
        std::string word;
        std::string printed;
    };
    const shown table[] = {
        {"a\rb", "'a'$'\\r''b'"},
        {"rm -rf ~ \r", "'rm -rf ~ '$'\\r'"},
        {"\x1b[31m", "''$'\\033''[31m'"},
        {"\a\b\t\n\v\f\r", "''$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"\x01\x1f\x7f", "''$'\\001\\037\\177'"},
        {" \x7e\x7f\x80", "' ~'$'\\177''\x80'"},
        {"it's\x1b", "'it'\\''s'$'\\033'"},
        {"caf\xc3\xa9 \xff", "'caf\xc3\xa9 \xff'"},
        {"", "''"},
    };
    program_launch launch;
    launch.program = tree.bin + "/kesh-ranlib";
    launch.argv = {launch.program};
    std::string expected = launch.program + ": running " +
                           q(expected_target_bin(tree.bin) + "ranlib") + " '--plugin' " +
                           q(expected_libexec(tree.bin) + PLUGIN_FILE_NAME);
    for (const shown &row : table) {
        launch.argv.push_back(row.word);
        expected += " " + row.printed;
    }
    launch.env = env({"KESH_TRACE=1"});
    run_result result = run(launch);
    ASSERT_EQ(exit_code(result), 0);
    EXPECT_TRUE(result.err.ends_with("\n" + expected + "\n")) << result.err;
}

// A run that cannot start says why in the trace, before the fixed message
// that names only the failed step.
TEST_F(DriverTrace, FailedStartGivesTheReason)
{
    const long page = sysconf(_SC_PAGESIZE);
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    tree_layout scripted = stage_tree(scratch.path + "/scripted", {.tool = ""});
    write_file(scripted.target_bin + "/ar", "#!/nonexistent/interpreter\n", 0755);
    struct failing {
        const char *what;
        tree_layout tree;
        std::string arg;
        std::string reason;
    };
    std::vector<failing> cases = {
        {"interpreter missing", scripted, "t", "No such file or directory"},
    };
#if defined(__linux__)
    // Linux takes at most 32 pages for one string: kesh-ar's "-" in front
    // makes the tool's first word one byte too long.
    cases.push_back({"one word too long", tree,
                     std::string(static_cast<size_t>(32 * page) - 1, 't'),
                     "Argument list too long"});
#else
    (void)page;
#endif
    for (const failing &c : cases) {
        SCOPED_TRACE(c.what);
        program_launch launch;
        launch.program = c.tree.bin + "/kesh-ar";
        launch.argv = {launch.program, c.arg};
        launch.env = env({"KESH_TRACE=1"});
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 1);
        const std::string tool = expected_target_bin(c.tree.bin) + "ar";
        EXPECT_TRUE(result.err.ends_with("'\n" + launch.program + ": execvp: " + c.reason +
                                         "\nError running " + tool + ": execvp\n"))
            << result.err.substr(result.err.size() > 300 ? result.err.size() - 300 : 0);
    }
}

// The environment is read in one pass; as with getenv(), the first entry
// of a name is its value, and a later one changes nothing.
TEST_F(DriverTrace, FirstEntryOfANameIsItsValue)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    tree_layout toolless = stage_tree(scratch.path + "/toolless", {.tool = ""});
    std::string path_dir = scratch.path + "/path";
    make_dirs(path_dir);
    copy_file(KESH_HELPER_KESH_FAKE_TOOL, path_dir + "/nm");
    const std::string not_found = toolless.bin + "/kesh-nm: Cannot find binary 'nm'\n";

    struct twice {
        const char *what;
        strings entries; // after the base environment, which has PATH=/nowhere
        bool traced;
        bool tool_ran;
    };
    const twice cases[] = {
        {"KESH_TRACE off, then on", {"KESH_TRACE=0", "KESH_TRACE=1"}, false, false},
        {"KESH_TRACE on, then off", {"KESH_TRACE=1", "KESH_TRACE="}, true, false},
        {"PATH found later", {"PATH=" + path_dir}, false, false},
        {"KESH_EXEC_PREFIX, then another",
         {"KESH_EXEC_PREFIX=" + tree.bin + "/", "KESH_EXEC_PREFIX=/nowhere/"},
         false,
         true},
        // Each look-alike carries a value that would change the outcome if
        // it were taken for the name: the name matches only with its '='.
        {"a look-alike on, then the name off", {"KESH_TRACEX=1", "KESH_TRACE=0"}, false, false},
        {"a look-alike prefix, then the name",
         {"KESH_EXEC_PREFIXES=/nowhere/", "KESH_EXEC_PREFIX=" + tree.bin + "/"},
         false,
         true},
        {"not a name, then the name",
         {"KESH_TRACEX=1", "PATHS=" + path_dir, "KESH_TRACE=1"},
         true,
         false},
    };
    for (const twice &c : cases) {
        SCOPED_TRACE(c.what);
        program_launch launch;
        launch.program = toolless.bin + "/kesh-nm";
        launch.argv = {launch.program};
        launch.env = env({});
        launch.env.insert(launch.env.end(), c.entries.begin(), c.entries.end());
        run_result result = run(launch);
        EXPECT_EQ(result.out, "");
        if (c.tool_ran) {
            EXPECT_EQ(exit_code(result), 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(received().at(0), expected_target_bin(tree.bin) + "nm");
            continue;
        }
        EXPECT_EQ(exit_code(result), 1);
        EXPECT_EQ(result.err.starts_with(launch.program + ": installation from "), c.traced);
        EXPECT_TRUE(result.err.ends_with(not_found)) << result.err;
        if (!c.traced) {
            EXPECT_EQ(result.err, not_found);
        }
    }
}

// Unset, empty or "0": not one byte differs, on any road; any other value
// turns the trace on. Either way the variable reaches the tool as it was.
TEST_F(DriverTrace, OffChangesNothingAndTheToolSeesTheVariable)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    tree_layout bare = stage_tree(scratch.path + "/bare", {.plugin = false, .tool = ""});
    tree_layout toolless = stage_tree(scratch.path + "/toolless", {.tool = ""});
    std::string seen_file = scratch.path + "/seen";
    std::string script_dir = scratch.path + "/script";
    make_dirs(script_dir);
    write_file(script_dir + "/nm",
               "#!/bin/sh\nprintf '%s' \"${KESH_TRACE-(unset)}\" > '" + seen_file + "'\n", 0755);

    struct road {
        const char *what;
        std::string program;
        strings args;
        strings env;
    };
    const road roads[] = {
        {"tool runs", tree.bin + "/kesh-ar", {"rcs", "l.a", "it's \n\xff"}, {}},
        {"tool fails", tree.bin + "/kesh-ranlib", {"l.a"}, {"KESH_FAKE_TOOL_EXIT=3"}},
        {"tool echoes", tree.bin + "/kesh-nm", {}, {"KESH_FAKE_TOOL_ECHO=on stderr\n"}},
        {"usage", tree.bin + "/kesh-nm", {"-B"}, {}},
        {"no plug-in", bare.bin + "/kesh-nm", {"x.o"}, {}},
        {"no tool", toolless.bin + "/kesh-nm", {"x.o"}, {}},
        {"tool from PATH", toolless.bin + "/kesh-nm", {"x.o"}, {"PATH=" + script_dir}},
    };
    const char *off[] = {nullptr, "", "0"};
    const char *on[] = {"1", "00", " ", "0 ", "no"};
    for (const road &r : roads) {
        SCOPED_TRACE(r.what);
        auto run_with = [&](const char *value) {
            program_launch launch;
            launch.program = r.program;
            launch.argv = {r.program};
            launch.argv.insert(launch.argv.end(), r.args.begin(), r.args.end());
            launch.env = env(r.env);
            if (value != nullptr)
                launch.env.push_back(std::string("KESH_TRACE=") + value);
            launch.stdin_text = "in\n";
            unlink(seen_file.c_str());
            run_result result = run(launch);
            std::string seen = access(seen_file.c_str(), F_OK) == 0 ? read_file(seen_file) : "";
            return std::make_tuple(result, received(), seen);
        };
        auto [plain, plain_argv, plain_seen] = run_with(nullptr);
        for (const char *value : off) {
            SCOPED_TRACE(value == nullptr ? "unset" : std::string("'") + value + "'");
            auto [result, argv, seen] = run_with(value);
            EXPECT_EQ(result.status, plain.status);
            EXPECT_EQ(result.out, plain.out);
            EXPECT_EQ(result.err, plain.err);
            EXPECT_EQ(argv, plain_argv);
            if (!plain_seen.empty()) {
                EXPECT_EQ(seen, value == nullptr ? "(unset)" : value);
            }
        }
        for (const char *value : on) {
            SCOPED_TRACE(std::string("'") + value + "'");
            auto [result, argv, seen] = run_with(value);
            EXPECT_EQ(result.status, plain.status);
            EXPECT_EQ(result.out, plain.out);
            EXPECT_EQ(argv, plain_argv);
            // The trace comes first and the untraced messages end it unchanged.
            EXPECT_NE(result.err.find(r.program + ": installation from "), std::string::npos);
            ASSERT_GT(result.err.size(), plain.err.size());
            EXPECT_EQ(result.err.substr(result.err.size() - plain.err.size()), plain.err);
            if (!plain_seen.empty()) {
                EXPECT_EQ(seen, value);
            }
        }
    }
}

} // namespace
