// SPDX-License-Identifier: BSD-2-Clause
#include "driver/driver_harness.h"

#include "helpers/death_request_refused.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + strerror(errno));
}

// Callback for nftw in the destructor; the FTW_DEPTH flag there visits a directory's entries
// before the directory itself, so remove() finds each directory already empty.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// The build-time installation prefix, e.g. "/usr/local/".
std::string build_time_root()
{
    return KESH_TEST_INSTALL_PREFIX;
}

// Drops as many leading characters as the build-time prefix has, so `dir` is expected to begin
// with that prefix: with prefix "/usr/local/", "/usr/local/bin/" gives "bin/".
std::string below_root(const char *dir)
{
    std::string text = dir;
    return text.substr(build_time_root().size());
}

} // namespace

scratch_dir::scratch_dir()
{
    // An unset or empty TMPDIR falls back to /tmp.
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kesh-driver-XXXXXX";
    // mkdtemp overwrites the XXXXXX in `pattern` in place, so the string then holds the created
    // name.
    if (mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp");
    char real[PATH_MAX];
    // Links in the temporary directory's path are resolved so that paths built from `path` match
    // the ones a program computes from its own location.
    if (realpath(pattern.c_str(), real) == nullptr)
        fail("realpath");
    path = real;
}

scratch_dir::~scratch_dir()
{
    // FTW_PHYS removes symbolic links themselves rather than following them out of the directory.
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &content, unsigned mode)
{
    // open's mode is filtered by the umask, so the fchmod below sets the exact requested mode;
    // O_TRUNC lets an existing file be rewritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fail("open " + path);
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        fail("write " + path);
    fchmod(fd, mode);
    close(fd);
}

void copy_file(const std::string &from, const std::string &to, unsigned mode)
{
    write_file(to, read_file(from), mode);
}

std::string read_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    std::string content;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    close(fd);
    return content;
}

std::vector<std::string> read_nul_list(const std::string &path)
{
    std::string content = read_file(path);
    std::vector<std::string> entries;
    size_t start = 0;
    // Only NUL-terminated entries are kept: "a\0b\0" gives {"a", "b"}, while "a\0b" gives {"a"}.
    for (size_t end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
        entries.push_back(content.substr(start, end - start));
    return entries;
}

void make_dirs(const std::string &path)
{
    // Each pass creates one more leading component; for "/a/b" the search from index 2 yields
    // "/a", then npos yields the whole "/a/b". EEXIST is accepted, so existing parents are
    // skipped.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdir " + part);
    }
}

tree_layout layout_under(const std::string &root)
{
    std::string versions = std::string(TARGET_TRIPLET) + "/" + TOOL_VERSION;
    tree_layout tree;
    tree.root = root;
    tree.bin = root + "/" + below_root(INSTALL_BIN_DIR);
    // The bin directory name keeps its trailing '/', which is dropped here; the lib and libexec
    // names instead have the triplet and version appended directly after it.
    tree.bin.pop_back();
    tree.versioned_lib = root + "/" + below_root(INSTALL_LIB_DIR) + versions;
    tree.versioned_libexec = root + "/" + below_root(INSTALL_LIBEXEC_DIR) + versions;
    tree.target_bin = root + "/" + TARGET_TRIPLET + "/bin";
    return tree;
}

// The relocation climbs from the bin directory to their common parent, then
// down: "<bin>/../lib/kesh13/kesh/".
std::string expected_target_bin(const std::string &bin_dir)
{
    // Plain concatenation with no normalization, so the ".." steps stay spelled as the relocation
    // writes them.
    return bin_dir + "/" + KESH_TEST_BIN_TO_LIB + TARGET_TRIPLET + "/" + TOOL_VERSION + "/" +
           INSTALL_ROOT_CLIMB + TARGET_TRIPLET + "/bin/";
}

std::string expected_libexec(const std::string &bin_dir)
{
    return bin_dir + "/" + KESH_TEST_BIN_TO_LIBEXEC + TARGET_TRIPLET + "/" + TOOL_VERSION + "/";
}

tree_layout stage_tree(const std::string &root, const tree_contents &contents)
{
    tree_layout tree = layout_under(root);
    // Directories come first because copy_file and write_file only create files.
    for (const std::string &dir :
         {tree.bin, tree.versioned_lib, tree.versioned_libexec, tree.target_bin})
        make_dirs(dir);
    if (contents.programs) {
        for (const char *tool : {"ar", "nm", "ranlib"})
            copy_file(built_program(tool), tree.bin + "/kesh-" + tool);
    }
    if (contents.plugin)
        write_file(tree.versioned_libexec + "/" + PLUGIN_FILE_NAME, "");
    if (*contents.tool != '\0') {
        for (const char *tool : {"ar", "nm", "ranlib"})
            copy_file(contents.tool, tree.target_bin + "/" + tool);
    }
    return tree;
}

run_result run_program(const program_launch &launch, const std::string &scratch)
{
    std::string in_path = scratch + "/.stdin";
    std::string out_path = scratch + "/.stdout";
    std::string err_path = scratch + "/.stderr";
    write_file(in_path, launch.stdin_text);

    // Everything the child needs is made before the fork.
    std::vector<char *> argv;
    for (const std::string &arg : launch.argv)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : launch.env)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    // Descriptor numbers in keep_fds must be below 1024, the range the child closes.
    std::vector<bool> keep(1024, false);
    for (int fd : launch.keep_fds)
        keep[static_cast<size_t>(fd)] = true;

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    // Exit codes tell setup failures apart: 126 for the standard streams or the working directory,
    // 125 for a filter or descriptor limit, and 127 when execve returns.
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        // Every descriptor from 3 to 1023 that is not kept is closed, so the program sees only
        // what the launch names.
        for (int fd = 3; fd < 1024; ++fd) {
            if (!keep[static_cast<size_t>(fd)])
                close(fd);
        }
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
            _exit(126);
        if (launch.core_files) {
            rlimit limit{};
            getrlimit(RLIMIT_CORE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
        }
        if (launch.sigchld_ign)
            (void)signal(SIGCHLD, SIG_IGN);
        if (launch.death_request_refused && refuse_death_request(EPERM) != 0)
            _exit(125);
        if (launch.death_request_kills && kill_at_death_request(0) != 0)
            _exit(125);
        if (launch.max_descriptors > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(launch.max_descriptors);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(125);
        }
        execve(launch.program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    run_result result;
    // Retried on EINTR; the output files are read only after the child has ended, so they are
    // complete.
    while (waitpid(pid, &result.status, 0) < 0) {
        if (errno != EINTR)
            fail("waitpid");
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

std::vector<std::string> sanitizer_env()
{
    std::vector<std::string> entries;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        // Only the variables set in this process are passed on.
        if (const char *value = getenv(name))
            entries.push_back(std::string(name) + "=" + value);
    }
    return entries;
}

std::vector<std::string> env_with(std::vector<std::string> base,
                                  const std::vector<std::string> &changes)
{
    for (const std::string &change : changes) {
        // A bare "NAME" has no '=', so the whole text plus "=" is the prefix matched; with base
        // {"A=1","B=2"}, "A=3" gives {"B=2","A=3"} and "B" then gives {"A=3"}.
        std::string name = change.substr(0, change.find('=')) + "=";
        std::erase_if(base, [&](const std::string &e) { return e.starts_with(name); });
        if (change.find('=') != std::string::npos)
            base.push_back(change);
    }
    return base;
}

std::string built_program(const std::string &tool)
{
    if (tool == "ar")
        return KESH_HELPER_KESH_AR;
    if (tool == "nm")
        return KESH_HELPER_KESH_NM;
    // Any name other than "ar" or "nm" maps to ranlib.
    return KESH_HELPER_KESH_RANLIB;
}
