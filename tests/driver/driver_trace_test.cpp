// SPDX-License-Identifier: BSD-2-Clause
// KESH_TRACE: the programs describe where they look and what they run on
// standard error, and change nothing at all when it is unset, empty or "0".
#include "driver/driver_harness.h"
#include "helpers/death_request_refused.h"
#include "helpers/utf8_locale.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using strings = std::vector<std::string>;

int exit_code(const run_result &result)
{
    return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
}

// Quoting by hand for the paths below, which hold no quote and no byte a
// terminal would act on: a word where a line has it in quotes.
std::string q(const std::string &text)
{
    return "'" + text + "'";
}

// A word where a line has it bare: as it is when it is a plain word (bytes
// a shell reads back unquoted as one word), quoted otherwise.
std::string w(const std::string &text)
{
    const bool plain = !text.empty() &&
                       text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789@%+=:,./_-") == std::string::npos;
    return plain ? text : q(text);
}

// The search lists' own trace lines, as they word them.
std::string converted(const std::string &elements, const strings &prefixes)
{
    std::string text = "Convert string " + q(elements) + " into prefixes, separator = ':'\n";
    for (const std::string &prefix : prefixes)
        text += "  - add prefix: " + w(prefix) + "\n";
    return text;
}

std::string looking_for(const std::string &name)
{
    return "Looking for " + q(name) + "\n";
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
    // `program_path` in `bin_dir`, with PATH set to `path`; `source` follows
    // the path where it did not come from the start itself.
    static std::string opening(const std::string &name, const std::string &program_path,
                               const std::string &bin_dir, const std::string &path,
                               const std::string &source = "")
    {
        std::string target_bin = expected_target_bin(bin_dir);
        std::string lib =
            without(target_bin, versioned + INSTALL_ROOT_CLIMB + TARGET_TRIPLET + "/bin/");
        std::string libexec = without(expected_libexec(bin_dir), versioned);
        target_bin.pop_back(); // joined without its '/'; the list adds it
        std::string text = w(name) + ": installation from " + w(program_path) + source + ": lib " +
                           w(lib) + " libexec " + w(libexec) + "\n";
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
        return w(expected_target_bin(t.bin) + "nm") + " --plugin " +
               w(expected_libexec(t.bin) + plugin);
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
         w(bin) + ": running " + installed(tree) + " x.o\n",
         0},
        {"both through -B",
         bin,
         bin,
         {"-B", b_dir, "x.o"},
         {},
         tree.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         w(bin) + ": running " + w(b_dir + "/nm") + " --plugin " + w(b_dir + "/" + plugin) +
             " x.o\n",
         0},
        {"tool through PATH",
         toolless.bin + "/kesh-nm",
         toolless.bin + "/kesh-nm",
         {"x.o"},
         {"PATH=/nowhere:" + path_dir},
         toolless.bin,
         "/nowhere:" + path_dir,
         looking_for(plugin) + looking_for("nm") + looking_for("nm"),
         w(toolless.bin + "/kesh-nm") + ": running " + w(path_dir + "/nm") + " --plugin " +
             w(expected_libexec(toolless.bin) + plugin) + " x.o\n",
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
         w(link_bin + "/kesh-nm") + ": running " + installed(tree) + "\n",
         0},
        {"moved tree",
         moved.bin + "/kesh-nm",
         moved.bin + "/kesh-nm",
         {},
         {},
         moved.bin,
         "/nowhere",
         looking_for(plugin) + looking_for("nm"),
         w(moved.bin + "/kesh-nm") + ": running " + installed(moved) + "\n",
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
        bool by_name = c.argv0.find('/') == std::string::npos;
        std::string from = by_name ? real_path(c.program) : c.argv0;
        EXPECT_EQ(result.err,
                  opening(c.argv0, from, c.bin_dir, c.path, by_name ? " found on PATH" : "") +
                      c.searches + c.ending);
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
                              w(expected_target_bin(tree.bin) + "ar") + " --plugin " +
                              w(expected_libexec(tree.bin) + plugin) + " -t\n");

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
    std::string running = "/nowhere/kesh-ar: running ./ar --plugin " +
                          w(expected_libexec(tree.bin) + plugin) + " -t\n";
    ASSERT_GE(result.err.size(), running.size());
    EXPECT_EQ(result.err.substr(result.err.size() - running.size()), running);
}

// The first line names the source of the path the installation was
// computed from: the path as started, the file PATH gave for a bare name,
// or, for a bare name PATH does not give, the running file as the system
// names it; never a namesake in the current directory, which here holds an
// installation of its own.
std::string find_bash();
std::vector<strings> shell_words(const std::string &bash, const std::string &text,
                                 const std::string &locale, const std::string &scratch);

// The first line also reads back through bash, whatever the source: its
// fixed text holds nothing a shell takes for syntax.
TEST_F(DriverTrace, FirstLineNamesWhereTheInstallationCameFrom)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    tree_layout here = stage_tree(scratch.path + "/here", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    const std::string program = tree.bin + "/kesh-nm";
    struct traced {
        const char *how;
        std::string argv0;
        std::string path;
        std::string from;
        std::string bin_dir;
        std::string source;
        bool needs_system;
    };
    const traced cases[] = {
        {"path as started", program, "/nowhere", program, tree.bin, "", false},
        {"bare name on PATH", "kesh-nm", here.bin, here.bin + "/kesh-nm", here.bin,
         " found on PATH", false},
        {"bare name, empty PATH element", "kesh-nm", "/nowhere:", here.bin + "/kesh-nm", here.bin,
         " found on PATH", false},
        {"bare name not on PATH", "kesh-nm", "/nowhere", program, tree.bin,
         " as the running executable", true},
    };
#if defined(__linux__)
    char self[PATH_MAX];
    const bool system_says = readlink("/proc/self/exe", self, sizeof self) > 0;
#else
    const bool system_says = true;
#endif
    for (const traced &c : cases) {
        SCOPED_TRACE(c.how);
        if (c.needs_system && !system_says)
            continue;
        program_launch launch;
        launch.program = program;
        launch.argv = {c.argv0};
        launch.env = env({"PATH=" + c.path, "KESH_TRACE=1"});
        launch.cwd = here.bin;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 0);
        std::string first = opening(c.argv0, c.from, c.bin_dir, c.path, c.source);
        first.erase(first.find('\n') + 1);
        EXPECT_TRUE(result.err.starts_with(first)) << result.err;
        if (const std::string bash = find_bash(); !bash.empty()) {
            std::vector<strings> words = shell_words(bash, first, "C", scratch.path);
            ASSERT_EQ(words.size(), 1U);
            ASSERT_GE(words[0].size(), 4U);
            // Where no source follows, the path is glued to the colon after it.
            EXPECT_EQ(words[0][3], c.from + (c.source.empty() ? ":" : ""));
        }
    }
    if (!system_says)
        GTEST_SKIP() << "the system does not name the running file (no /proc?): the bare name "
                        "not on PATH was not tried";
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
        std::string lead = w(launch.program) + ": running ";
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

// The words of each line of `text` as bash reads them, one list per line.
std::vector<strings> shell_words(const std::string &bash, const std::string &text,
                                 const std::string &locale, const std::string &scratch)
{
    std::string script;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        script += "set -- " + text.substr(start, end - start) + "\nprintf '%s\\0' \"$#\" \"$@\"\n";
        start = end + 1;
    }
    program_launch shell;
    shell.program = bash;
    shell.argv = {"bash", "-c", script};
    shell.env = {"PATH=/usr/bin:/bin", "LC_ALL=" + locale};
    run_result read_back = run_program(shell, scratch);
    EXPECT_EQ(exit_code(read_back), 0) << read_back.err;
    strings fields;
    for (size_t start = 0; start < read_back.out.size();) {
        size_t end = read_back.out.find('\0', start);
        fields.push_back(read_back.out.substr(start, end - start));
        start = end + 1;
    }
    std::vector<strings> lines;
    for (size_t i = 0; i < fields.size();) {
        size_t count = std::stoul(fields[i]);
        lines.emplace_back(fields.begin() + static_cast<ptrdiff_t>(i + 1),
                           fields.begin() + static_cast<ptrdiff_t>(i + 1 + count));
        i += 1 + count;
    }
    return lines;
}

// A random word of bytes 1 to 255: controls, bytes from 0x80 up, quotes and
// whole UTF-8 characters (C1 controls among them) come often.
std::string random_word(std::mt19937 &random, size_t longest)
{
    const std::string specials = "'\\$\"` :\a\b\t\n\r\x1b\x7f";
    const char *characters[] = {"\xc3\xa9", "\xc2\x9b", "\xc2\x85", "\xe2\x82\xac",
                                "\xf0\x9f\x98\x80"};
    std::string word;
    size_t length = random() % (longest + 1);
    while (word.size() < length) {
        switch (random() % 4) {
        case 0:
            word += static_cast<char>(1 + random() % 255);
            break;
        case 1:
            word += static_cast<char>(0x80 + random() % 0x80);
            break;
        case 2:
            word += specials[random() % specials.size()];
            break;
        default:
            word += characters[random() % std::size(characters)];
            break;
        }
    }
    return word;
}

// The prefixes the search lists make of a ':'-separated string.
strings prefixes_of(const std::string &elements)
{
    strings prefixes;
    for (size_t start = 0;;) {
        size_t colon = elements.find(':', start);
        std::string element = elements.substr(start, colon - start);
        if (element.empty())
            element = ".";
        prefixes.push_back(element.back() == '/' ? element : element + "/");
        if (colon == std::string::npos)
            return prefixes;
        start = colon + 1;
    }
}

// Random program names, PATH values and arguments, in the C locale and in a
// UTF-8 one: bash reads every trace line back as what it stands for. Each
// program line starts with the name; the PATH line and its prefixes hold
// PATH's bytes; the command holds the very vector the tool received.
TEST_F(DriverTrace, RandomBytesReadBackThroughTheShellInEachLocale)
{
    const std::string bash = find_bash();
    if (bash.empty())
        GTEST_SKIP() << "bash is not installed";
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    strings locales = {"C"};
    const std::string utf8 = utf8_locale();
    if (!utf8.empty())
        locales.push_back(utf8);
    std::mt19937 random(20);
    for (const std::string &locale : locales) {
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("LC_ALL=" + locale + ", round " + std::to_string(round));
            std::string name = random_word(random, 12);
            std::string path = random_word(random, 20);
            program_launch launch;
            launch.program = tree.bin + "/kesh-ranlib";
            launch.argv = {name};
            for (size_t n = random() % 6; n > 0; --n)
                launch.argv.push_back(random_word(random, 16));
            // Named by a random word: the program is placed by KESH_EXEC_PREFIX.
            launch.env = env({"KESH_TRACE=1", "LC_ALL=" + locale, "PATH=" + path,
                              "KESH_EXEC_PREFIX=" + tree.bin + "/"});
            run_result result = run(launch);
            ASSERT_EQ(exit_code(result), 0) << result.err;
            strings vector = received();
            ASSERT_GE(vector.size(), 3U);
            ASSERT_TRUE(result.err.ends_with("\n"));
            // Only the line ends are raw: no control byte reaches the terminal,
            // nor, outside UTF-8, any byte from 0x80 up.
            for (char c : result.err) {
                auto byte = static_cast<unsigned char>(c);
                ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f)) << int(byte);
                ASSERT_TRUE(byte < 0x80 || locale != "C") << int(byte);
            }

            std::vector<strings> lines = shell_words(bash, result.err, locale, scratch.path);
            ASSERT_GE(lines.size(), 2U);
            EXPECT_EQ(lines.front().at(0), name + ":");
            EXPECT_EQ(lines.back().at(0), name + ":");
            EXPECT_EQ(lines.back().at(1), "running");
            EXPECT_EQ(strings(lines.back().begin() + 2, lines.back().end()), vector);
            // The third list filled is PATH's.
            size_t converts = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].at(0) != "Convert" || ++converts != 3)
                    continue;
                EXPECT_EQ(lines[i].at(2), path);
                strings prefixes = prefixes_of(path);
                ASSERT_GE(lines.size(), i + 1 + prefixes.size());
                for (size_t p = 0; p < prefixes.size(); ++p) {
                    EXPECT_EQ(lines[i + 1 + p], (strings{"-", "add", "prefix:", prefixes[p]}));
                }
            }
            EXPECT_EQ(converts, 3U);
        }
    }
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale << ": the C locale only";
}

// Control bytes are shown as GNU ls's shell-escape style shows them, in
// $'...' between single-quoted runs, and so are bytes from 0x80 up unless
// the locale is UTF-8 and they make a printable character.
TEST_F(DriverTrace, ControlBytesAreEscapedAsLsDoes)
{
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    struct shown {
        std::string word;
        std::string in_c;
        std::string in_utf8;
    };
    const shown table[] = {
        {"a\rb", "'a'$'\\r''b'", "'a'$'\\r''b'"},
        {"rm -rf ~ \r", "'rm -rf ~ '$'\\r'", "'rm -rf ~ '$'\\r'"},
        {"\x1b[31m", "''$'\\033''[31m'", "''$'\\033''[31m'"},
        {"\a\b\t\n\v\f\r", "''$'\\a\\b\\t\\n\\v\\f\\r'", "''$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"\x01\x1f\x7f", "''$'\\001\\037\\177'", "''$'\\001\\037\\177'"},
        {" \x7e\x7f\x80", "' ~'$'\\177\\200'", "' ~'$'\\177\\200'"},
        {"it's\x1b", "'it'\\''s'$'\\033'", "'it'\\''s'$'\\033'"},
        {"caf\xc3\xa9 \xff", "'caf'$'\\303\\251'' '$'\\377'", "'caf\xc3\xa9 '$'\\377'"},
        {"lib\xc2\x9b.a", "'lib'$'\\302\\233''.a'", "'lib'$'\\302\\233''.a'"},
        {"lone\x9b", "'lone'$'\\233'", "'lone'$'\\233'"},
        {"\xc3\x28", "''$'\\303''('", "''$'\\303''('"},
        {"cut\xe2\x82", "'cut'$'\\342\\202'", "'cut'$'\\342\\202'"},
        {"", "''", "''"},
        // Plain words stand bare; in UTF-8, text is plain unless it holds a
        // space or a character that reorders or hides text.
        {"x.o", "x.o", "x.o"},
        {"caf\xc3\xa9", "'caf'$'\\303\\251'", "caf\xc3\xa9"},
        {"a\xc2\xa0"
         "b",
         "'a'$'\\302\\240''b'",
         "'a\xc2\xa0"
         "b'"},
        {"/x/\xe2\x80\xaegpj.exe", "'/x/'$'\\342\\200\\256''gpj.exe'",
         "'/x/'$'\\342\\200\\256''gpj.exe'"},
        {"\xef\xbb\xbfx", "''$'\\357\\273\\277''x'", "''$'\\357\\273\\277''x'"},
    };
    strings locales = {"C"};
    const std::string utf8 = utf8_locale();
    if (!utf8.empty())
        locales.push_back(utf8);
    for (const std::string &locale : locales) {
        SCOPED_TRACE("LC_ALL=" + locale);
        program_launch launch;
        launch.program = tree.bin + "/kesh-ranlib";
        launch.argv = {launch.program};
        std::string expected = w(launch.program) + ": running " +
                               w(expected_target_bin(tree.bin) + "ranlib") + " --plugin " +
                               w(expected_libexec(tree.bin) + PLUGIN_FILE_NAME);
        for (const shown &row : table) {
            launch.argv.push_back(row.word);
            expected += " " + (locale == "C" ? row.in_c : row.in_utf8);
        }
        launch.env = env({"KESH_TRACE=1", "LC_ALL=" + locale});
        run_result result = run(launch);
        ASSERT_EQ(exit_code(result), 0);
        EXPECT_TRUE(result.err.ends_with("\n" + expected + "\n")) << result.err;
    }
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale << ": the C locale only";
}

// The lists' lines word a plain prefix bare and keep the quotes their text
// has around the string and the name; the messages quote a name that is
// not plain once, in place of their quotes where they have them.
TEST_F(DriverTrace, PlainWordsStandAsTheTextsHaveThem)
{
    tree_layout bare = stage_tree(scratch.path + "/bare", {.plugin = false, .tool = ""});
    program_launch launch;
    launch.program = bare.bin + "/kesh-nm";
    launch.argv = {bare.bin + "/kesh nm"};
    launch.env = env({"KESH_TRACE=1", "PATH=a::b c:/x/"});
    run_result result = run(launch);
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_NE(result.err.find("\nConvert string 'a::b c:/x/' into prefixes, separator = ':'\n"
                              "  - add prefix: a/\n"
                              "  - add prefix: ./\n"
                              "  - add prefix: 'b c/'\n"
                              "  - add prefix: /x/\n"
                              "Looking for '" PLUGIN_FILE_NAME "'\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\n'" + bare.bin +
                                     "/kesh nm': Cannot find plugin '" PLUGIN_FILE_NAME "'\n"))
        << result.err;
}

// Where a terminal sequence hides in the installation directory, in PATH
// or in the -B directory, the lines that show them show it escaped.
TEST_F(DriverTrace, TerminalSequencesInDirectoriesAreShownEscaped)
{
    const char *fake = KESH_HELPER_KESH_FAKE_TOOL;
    const std::string title = "\x1b]0;pwned\a";
    const std::string title_shown = "'$'\\033'']0;pwned'$'\\a''";
    tree_layout tree = stage_tree(scratch.path + "/tree" + title, {.tool = ""});
    std::string b_dir = scratch.path + "/b\x1b[2K\r";
    make_dirs(b_dir);
    copy_file(fake, b_dir + "/nm");
    write_file(b_dir + "/" + PLUGIN_FILE_NAME, "");
    const std::string b_shown = q(scratch.path + "/b'$'\\033''[2K'$'\\r''/nm");

    program_launch launch;
    launch.program = tree.bin + "/kesh-nm";
    launch.argv = {launch.program, "-B", b_dir};
    launch.env = env({"KESH_TRACE=1", "PATH=/x" + title + ":/y"});
    run_result result = run(launch);
    ASSERT_EQ(exit_code(result), 0) << result.err;
    for (char c : result.err) {
        auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << int(byte);
    }
    // The tree's path, its closing quote still to come.
    const std::string tree_open = "'" + scratch.path + "/tree" + title_shown;
    const std::string program_shown = tree_open + "/bin/kesh-nm'";
    EXPECT_TRUE(result.err.starts_with(program_shown + ": installation from " + program_shown +
                                       ": lib " + tree_open + "/"))
        << result.err;
    EXPECT_NE(result.err.find("\nConvert string " + tree_open + "/"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\nConvert string '/x" + title_shown +
                              ":/y' into prefixes, separator = ':'\n"
                              "  - add prefix: '/x" +
                              title_shown + "/'\n  - add prefix: /y/\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(program_shown + ": running " + b_shown + " --plugin " +
                                     b_shown.substr(0, b_shown.size() - 3) + PLUGIN_FILE_NAME +
                                     "'\n"))
        << result.err;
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
        strings env;
    };
    // The trace takes the character locale alone: asked for French
    // messages, the reason stays the C library's untranslated text.
    std::vector<failing> cases = {
        {"interpreter missing", scripted, "t", "No such file or directory", {}},
        {"interpreter missing, French asked for",
         scripted,
         "t",
         "No such file or directory",
         {"LC_ALL=C.UTF-8", "LANGUAGE=fr", "LANG=fr_FR.UTF-8"}},
    };
#if defined(__linux__)
    // Linux takes at most 32 pages for one string: kesh-ar's "-" in front
    // makes the tool's first word one byte too long.
    cases.push_back({"one word too long",
                     tree,
                     std::string(static_cast<size_t>(32 * page) - 1, 't'),
                     "Argument list too long",
                     {}});
#else
    (void)page;
#endif
    for (const failing &c : cases) {
        SCOPED_TRACE(c.what);
        program_launch launch;
        launch.program = c.tree.bin + "/kesh-ar";
        launch.argv = {launch.program, c.arg};
        launch.env = env({"KESH_TRACE=1"});
        launch.env.insert(launch.env.end(), c.env.begin(), c.env.end());
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 1);
        const std::string tool = expected_target_bin(c.tree.bin) + "ar";
        EXPECT_TRUE(result.err.ends_with("t\n" + w(launch.program) + ": execvp: " + c.reason +
                                         "\nError running " + tool + ": execvp\n"))
            << result.err.substr(result.err.size() > 300 ? result.err.size() - 300 : 0);
    }
}

// Under a sandbox that kills the start at the request to end the tool with
// the program, the tool never ran: one line names the signal and says so,
// and the program exits 1, untraced or traced.
TEST_F(DriverTrace, AStartKilledBeforeTheToolRanIsNotTheToolsDeath)
{
    const std::string no_filter = death_request_filter_unavailable(kill_at_death_request);
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    const std::string tool = expected_target_bin(tree.bin) + "nm";
    const std::string line = "Error running " + tool + ": killed by signal " +
                             std::to_string(SIGSYS) + " [" + strsignal(SIGSYS) +
                             "] before the tool ran\n";
    for (bool trace : {false, true}) {
        SCOPED_TRACE(trace ? "traced" : "not traced");
        program_launch launch;
        launch.program = tree.bin + "/kesh-nm";
        launch.argv = {launch.program, "x.o"};
        // The leak checker's tracer makes the same request as it starts and
        // would be killed for it, leaving the program waiting for it.
        const char *asan = getenv("ASAN_OPTIONS");
        launch.env =
            env({trace ? "KESH_TRACE=1" : "KESH_TRACE", "KESH_FAKE_TOOL_EXIT=7",
                 std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"});
        launch.death_request_kills = true;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 1) << result.err;
        if (trace)
            EXPECT_TRUE(result.err.ends_with(line)) << result.err;
        else
            EXPECT_EQ(result.err, line);
    }
}

// Under a sandbox that refuses the request to end the tool with the
// program (a seccomp filter failing prctl with EPERM), the tool still runs
// and its exit status passes through; the trace says, once the tool is
// done, that the request was refused and why.
TEST_F(DriverTrace, ARefusedDeathSignalRequestIsTracedAndTheToolRuns)
{
    const std::string no_filter = death_request_filter_unavailable();
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    for (bool trace : {true, false}) {
        SCOPED_TRACE(trace ? "traced" : "not traced");
        program_launch launch;
        launch.program = tree.bin + "/kesh-nm";
        launch.argv = {launch.program, "x.o"};
        launch.env = env({trace ? "KESH_TRACE=1" : "KESH_TRACE", "KESH_FAKE_TOOL_EXIT=7"});
        launch.death_request_refused = true;
        run_result result = run(launch);
        EXPECT_EQ(exit_code(result), 7) << result.err;
        EXPECT_EQ(received().size(), 4U);
        const std::string refused = w(launch.program) +
                                    ": the system refused to end the tool with this program: "
                                    "prctl: " +
                                    strerror(EPERM) + "\n";
        if (trace)
            EXPECT_TRUE(result.err.ends_with(" x.o\n" + refused)) << result.err;
        else
            EXPECT_EQ(result.err, "");
    }
}

// The refusal's line is the one trace line written after the tool's run.
// A reader of standard error that left meanwhile (a log collector that quit)
// must not cost the tool's status: the program exits as the tool did, and
// does not die of the SIGPIPE that the line's write raises.
TEST_F(DriverTrace, TheRefusalLineAfterTheRunKeepsTheToolsStatusWithNoReaderLeft)
{
    const std::string no_filter = death_request_filter_unavailable();
    if (!no_filter.empty())
        GTEST_SKIP() << no_filter;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.tool = KESH_HELPER_KESH_FAKE_TOOL});
    const std::string program = tree.bin + "/kesh-nm";
    // The tool copies its input until end of file, which the test sends
    // only once the reader of standard error is gone.
    const strings env_entries =
        env({"KESH_TRACE=1", "KESH_FAKE_TOOL_ECHO=", "KESH_FAKE_TOOL_EXIT=7"});
    std::vector<char *> argv = {const_cast<char *>(program.c_str()), const_cast<char *>("x.o"),
                                nullptr};
    std::vector<char *> envp;
    for (const std::string &entry : env_entries)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    int in[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null_out = open("/dev/null", O_WRONLY);
        if (null_out < 0 || dup2(in[0], 0) < 0 || dup2(null_out, 1) < 0 || dup2(err[1], 2) < 0)
            _exit(126);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        (void)signal(SIGPIPE, SIG_DFL);
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
        if (refuse_death_request(EPERM) != 0)
            _exit(125);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(err[1]);
    // The command's line is the last before the run.
    std::string said;
    char buffer[4096];
    ssize_t got = 0;
    while (said.find(" x.o\n") == std::string::npos &&
           (got = read(err[0], buffer, sizeof buffer)) != 0) {
        if (got > 0)
            said.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(err[0]);
    close(in[1]);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
        << "status " << status << " after " << said;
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
        EXPECT_EQ(result.err.starts_with(w(launch.program) + ": installation from "), c.traced);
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
        // The trace's locale leaves the signal's name untranslated.
        {"tool killed, French asked for",
         tree.bin + "/kesh-nm",
         {},
         {"KESH_FAKE_TOOL_SIGNAL=15", "LC_ALL=C.UTF-8", "LANGUAGE=fr", "LANG=fr_FR.UTF-8"}},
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
            EXPECT_NE(result.err.find(w(r.program) + ": installation from "), std::string::npos);
            ASSERT_GT(result.err.size(), plain.err.size());
            EXPECT_EQ(result.err.substr(result.err.size() - plain.err.size()), plain.err);
            if (!plain_seen.empty()) {
                EXPECT_EQ(seen, value);
            }
        }
    }
}

} // namespace
