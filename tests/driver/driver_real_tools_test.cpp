// SPDX-License-Identifier: BSD-2-Clause
// The system's own ar, ranlib and nm, started through the programs with a
// plug-in that records each load: every tool must load the plug-in of the
// installation tree, and do its usual work. Only GNU binutils' tools load a
// plug-in given with --plugin (LLVM's nm rejects the option, its ar ignores
// it, and the BSDs' own tools know nothing of it): the test looks for them
// and skips, saying so, where they are not installed.
#include "driver/driver_harness.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using strings = std::vector<std::string>;

std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "(unresolved) " + path;
}

// What an ELF file is built for: word size, byte order and processor.
std::string elf_target(const std::string &path)
{
    Elf32_Ehdr header{}; // e_ident and e_machine sit alike in both classes
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "unreadable";
    size_t got = fread(&header, 1, sizeof header, file);
    (void)fclose(file);
    if (got != sizeof header || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not ELF";
    struct machine_name {
        int machine;
        const char *name;
    };
    constexpr machine_name names[] = {
        {EM_X86_64, "x86-64"}, {EM_386, "i386"}, {EM_AARCH64, "AArch64"}, {EM_ARM, "ARM"}};
    std::string machine = "machine " + std::to_string(header.e_machine);
    for (const machine_name &n : names) {
        if (n.machine == header.e_machine)
            machine = n.name;
    }
    return machine + (header.e_ident[EI_CLASS] == ELFCLASS64 ? " 64-bit" : " 32-bit") +
           (header.e_ident[EI_DATA] == ELFDATA2LSB ? " little-endian" : " big-endian");
}

// The first line `<dir>/<tool> --version` prints; "" when it cannot be run.
std::string version_line(const std::string &dir, const char *tool, const std::string &scratch)
{
    program_launch launch;
    launch.program = dir + "/" + tool;
    if (access(launch.program.c_str(), X_OK) != 0)
        return "";
    launch.argv = {launch.program, "--version"};
    launch.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    run_result result = run_program(launch, scratch);
    if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0)
        return "";
    return result.out.substr(0, result.out.find('\n'));
}

// A directory holding GNU binutils' ar, nm and ranlib, each saying
// "GNU <tool> ..." first: the test's own PATH in order, then where Linux
// systems and the BSDs' binutils packages put them. "" when there is none;
// `seen` then tells what was found instead.
std::string gnu_binutils_dir(const std::string &scratch, std::string &seen)
{
    std::vector<std::string> dirs;
    const char *path = getenv("PATH");
    for (std::string rest = path != nullptr ? path : ""; !rest.empty();) {
        size_t colon = rest.find(':');
        std::string dir = rest.substr(0, colon);
        if (!dir.empty() && dir[0] == '/')
            dirs.push_back(dir);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    dirs.insert(dirs.end(), {"/usr/bin", "/usr/local/bin"});
    std::set<std::string> tried;
    for (const std::string &dir : dirs) {
        if (!tried.insert(real_path(dir)).second)
            continue; // the same directory once more (/bin and /usr/bin merged)
        bool all_gnu = true;
        for (const char *tool : {"ar", "nm", "ranlib"}) {
            std::string line = version_line(dir, tool, scratch);
            if (line.rfind(std::string("GNU ") + tool + " ", 0) == 0)
                continue;
            all_gnu = false;
            if (!line.empty())
                seen += " " + dir + "/" + tool + " (\"" + line + "\")";
        }
        if (all_gnu)
            return dir;
    }
    return "";
}

// Why the real tools cannot take part here; "" when they can, with
// `tools_dir` set to the directory of GNU binutils' tools.
std::string unusable(const std::string &scratch, std::string &tools_dir)
{
    std::string seen;
    tools_dir = gnu_binutils_dir(scratch, seen);
    if (tools_dir.empty())
        return std::string("needs GNU binutils' ar, nm and ranlib, which load a plug-in given "
                           "with --plugin; none in PATH, /usr/bin or /usr/local/bin.") +
               (seen.empty() ? "" : " Found instead:") + seen;
    for (const char *name : {"ar", "ranlib", "nm"}) {
        std::string tool = tools_dir + "/" + name;
        // A tool loads the plug-in with dlopen, which takes only a library
        // built for the tool's own processor: not the case in a cross build.
        std::string tool_target = elf_target(tool);
        std::string plugin_target = elf_target(KESH_HELPER_KESH_TEST_PLUGIN);
        if (tool_target != plugin_target)
            return tool + " (" + tool_target + ") cannot load a plug-in built for " + plugin_target;
    }
#if defined(__linux__) && !defined(__GLIBC__)
    // Built against musl, the plug-in needs musl's loader and C library,
    // which a tool linked with glibc does not have. Whether this one can is
    // asked of the tool itself; glibc builds ask nothing and fail if not.
    std::string log = scratch + "/probe.log";
    program_launch probe;
    probe.program = tools_dir + "/nm";
    probe.argv = {probe.program, "--plugin", KESH_HELPER_KESH_TEST_PLUGIN,
                  KESH_HELPER_KESH_TEST_PLUGIN};
    probe.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "KESH_TEST_PLUGIN_LOG=" + log};
    run_result loaded = run_program(probe, scratch);
    if (access(log.c_str(), F_OK) != 0)
        return probe.program + " did not load the plug-in built here against musl (" +
               (loaded.err.empty() ? "silently" : loaded.err.substr(0, loaded.err.find('\n'))) +
               "): a tool linked with another C library lacks musl's libc.so";
    (void)unlink(log.c_str());
#endif
    return "";
}

TEST(DriverRealTools, ArchiveIndexAndListLoadTheInstalledPlugin)
{
    scratch_dir scratch;
    std::string tools_dir;
    std::string why = unusable(scratch.path, tools_dir);
    if (!why.empty())
        GTEST_SKIP() << why;
    tree_layout tree = stage_tree(scratch.path + "/tree", {.plugin = false, .tool = ""});
    std::string plugin = tree.versioned_libexec + "/" + PLUGIN_FILE_NAME;
    copy_file(KESH_HELPER_KESH_TEST_PLUGIN, plugin);

    std::string work = scratch.path + "/work";
    std::string log = scratch.path + "/plugin.log";
    make_dirs(work);
    write_file(work + "/alpha.c", "int alpha_value(void) { return 1; }\n");
    write_file(work + "/beta.c", "int beta_value = 2;\n");

    // The tools are found on PATH; the compiler's own helpers after them.
    strings env = {"PATH=" + tools_dir + ":/usr/bin:/bin", "KESH_TEST_PLUGIN_LOG=" + log};
    for (const std::string &entry : sanitizer_env())
        env.push_back(entry);
    auto run_in_work = [&](const std::string &program, const strings &args) {
        program_launch launch;
        launch.program = program;
        launch.argv = {program};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = env;
        launch.cwd = work;
        return run_program(launch, scratch.path);
    };

    for (const char *source : {"alpha", "beta"}) {
        run_result cc = run_in_work(KESH_TEST_C_COMPILER, {"-c", std::string(source) + ".c"});
        ASSERT_EQ(cc.status, 0) << cc.err;
    }
    run_result ar = run_in_work(tree.bin + "/kesh-ar", {"rcs", "libpair.a", "alpha.o", "beta.o"});
    EXPECT_EQ(ar.status, 0) << ar.err;
    run_result ranlib = run_in_work(tree.bin + "/kesh-ranlib", {"libpair.a"});
    EXPECT_EQ(ranlib.status, 0) << ranlib.err;
    run_result nm = run_in_work(tree.bin + "/kesh-nm", {"libpair.a"});
    EXPECT_EQ(nm.status, 0) << nm.err;
    EXPECT_NE(nm.out.find("T alpha_value"), std::string::npos) << nm.out;
    EXPECT_NE(nm.out.find("D beta_value"), std::string::npos) << nm.out;

    // Each line: the plug-in file as loaded, a tab, the loading executable.
    std::set<std::string> loaders;
    std::string records = read_file(log);
    for (size_t start = 0, end; (end = records.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = records.substr(start, end - start);
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(real_path(line.substr(0, tab)), real_path(plugin)) << line;
        loaders.insert(line.substr(tab + 1));
    }
    EXPECT_EQ(loaders,
              (std::set<std::string>{real_path(tools_dir + "/ar"), real_path(tools_dir + "/ranlib"),
                                     real_path(tools_dir + "/nm")}));

    // "-B ''" finds the plug-in in the current directory by its bare name;
    // the tool must load that file, not search its library path for the name.
    std::string local_log = scratch.path + "/local.log";
    copy_file(KESH_HELPER_KESH_TEST_PLUGIN, work + "/" + PLUGIN_FILE_NAME);
    env[1] = "KESH_TEST_PLUGIN_LOG=" + local_log;
    run_result local = run_in_work(tree.bin + "/kesh-nm", {"-B", "", "libpair.a"});
    EXPECT_EQ(local.status, 0) << local.err;
    ASSERT_EQ(access(local_log.c_str(), F_OK), 0) << "no tool loaded the plug-in found here";
    std::string line = read_file(local_log);
    std::string loaded = line.substr(0, line.find('\t')); // relative to the tool's directory
    EXPECT_EQ(real_path(work + "/" + loaded), real_path(work + "/" + PLUGIN_FILE_NAME)) << line;
}

// GNU ar reads its arguments from a file named after '@'; kesh-ar hands the
// word over as it is, where "-@rsp" would be an unknown option.
TEST(DriverRealTools, KeshArPassesGnuArItsResponseFile)
{
    scratch_dir scratch;
    std::string tools_dir;
    std::string why = unusable(scratch.path, tools_dir);
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string ar_path = tools_dir + "/ar";
    strings env = {"PATH=" + tools_dir + ":/usr/bin:/bin"};
    for (const std::string &entry : sanitizer_env())
        env.push_back(entry);
    auto run_in = [&](const std::string &dir, const std::string &program, const strings &args) {
        program_launch launch;
        launch.program = program;
        launch.argv = {program};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = env;
        launch.cwd = dir;
        return run_program(launch, scratch.path);
    };

    tree_layout tree = stage_tree(scratch.path + "/tree", {.plugin = false, .tool = ""});
    copy_file(KESH_HELPER_KESH_TEST_PLUGIN, tree.versioned_libexec + "/" + PLUGIN_FILE_NAME);
    std::string work = scratch.path + "/work";
    make_dirs(work);
    write_file(work + "/alpha.txt", "alpha\n");
    write_file(work + "/beta.txt", "beta\n");
    write_file(work + "/rsp", "rc libat.a alpha.txt beta.txt\n");

    run_result ar = run_in(work, tree.bin + "/kesh-ar", {"@rsp"});
    EXPECT_EQ(ar.status, 0) << ar.err;
    EXPECT_EQ(ar.err, "");
    run_result listed = run_in(work, ar_path, {"t", "libat.a"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "alpha.txt\nbeta.txt\n");
}

} // namespace
