// SPDX-License-Identifier: BSD-2-Clause
// One straight pass per run: program path, installation directories, the two
// search lists, "-B", plug-in, tool, argument vector, run, exit status. The
// first failure ends the pass with its message and status 1. Nothing is
// retried, no file is kept open and nothing is freed: the process's exit
// releases it all.
#include "driver/driver.h"

#include "driver/arguments.h"
#include "driver/environment.h"
#include "driver/exit_status.h"
#include "driver/plugin_check.h"
#include "driver/running_executable.h"
#include "driver/shown.h"
#include "driver/signal_relay.h"
#include "driver/trace.h"
#include "pex/pex.h"
#include "relocate/relocate.h"
#include "search/search_list.h"
#include "support/alloc.h"
#include "support/str_join.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(KESH_TOOL_NAME) || !defined(KESH_SELF_NAME) || !defined(KESH_REWRITE_FIRST_ARG)
#error "the personality (KESH_TOOL_NAME, KESH_SELF_NAME, KESH_REWRITE_FIRST_ARG) is not set"
#endif
#if !defined(INSTALL_BIN_DIR) || !defined(INSTALL_LIB_DIR) || !defined(INSTALL_LIBEXEC_DIR) ||     \
    !defined(TARGET_TRIPLET) || !defined(TOOL_VERSION) || !defined(INSTALL_ROOT_CLIMB) ||          \
    !defined(PLUGIN_FILE_NAME)
#error "the installation layout is not set"
#endif

namespace {

constexpr const char *tool_name = KESH_TOOL_NAME;
constexpr const char *self_name = KESH_SELF_NAME;
constexpr bool rewrite_first_arg = KESH_REWRITE_FIRST_ARG != 0;

// All three programs print this same line, naming kesh-ar.
constexpr const char usage_text[] = "Usage: kesh-ar [-B prefix] ar arguments ...\n";

constexpr bool ends_in_slash(const char *dir)
{
    size_t n = 0;
    while (dir[n] != '\0')
        ++n;
    return n != 0 && dir[n - 1] == '/';
}
// Relocation cuts these into directory components; each must end in '/'.
static_assert(ends_in_slash(INSTALL_BIN_DIR) && ends_in_slash(INSTALL_LIB_DIR) &&
                  ends_in_slash(INSTALL_LIBEXEC_DIR) && ends_in_slash(INSTALL_ROOT_CLIMB),
              "installation directories end in '/'");

// The target's bin directory beside the installation, from the library
// directory; and the versioned directory below the libexec directory.
constexpr const char target_bin_below_lib[] =
    TARGET_TRIPLET "/" TOOL_VERSION "/" INSTALL_ROOT_CLIMB TARGET_TRIPLET "/bin";
constexpr const char versioned_below_libexec[] = TARGET_TRIPLET "/" TOOL_VERSION "/";

search_list tool_search_list;
search_list exec_path_list;

// The path the installation is computed from, and what gave it.
struct program_origin {
    driver_installation_source source;
    const char *path;    // null: the build-time directories
    const char *located; // `path` found on PATH and resolved, when that could be had
};

// Every value a run makes, kept reachable until the process ends: nothing is
// freed, and nothing should look lost to a leak checker either.
struct driver_values {
    driver_environment env;
    const char *program_path;
    program_origin origin;
    char running_executable[PATH_MAX];
    const char *lib_prefix;
    const char *libexec_prefix;
    const char *target_bin_dir;
    const char *versioned_libexec_dir;
    const char *b_dir;
    const char *plugin_path;
    const char *plugin_arg;
    const char *tool_path;
    const char *first_arg;
    const char **tool_argv;
    const char *executable;
    const char *run_name;
};
driver_values run;

// A name holding a '/' is taken as a path by exec and by the dynamic loader.
bool has_slash(const char *path)
{
    return strchr(path, '/') != nullptr;
}

// Where the program runs from, as the installation must be computed: from
// `program_path` as given or as PATH gives it; for a bare name PATH does not
// give, from the system's name for the running file, written into `running`
// (`size` bytes), or from nowhere. Relocation reads PATH with getenv(),
// which gives the entry the environment pass took: the first of its name.
program_origin find_origin(const char *program_path, bool from_exec_prefix, char *running,
                           size_t size)
{
    if (program_path == nullptr)
        return {installation_from_build_time, nullptr, nullptr};
    // KESH_EXEC_PREFIX="" asks for the bare name looked up as it always was.
    if (from_exec_prefix || has_slash(program_path)) {
        bool found_on_path = false;
        const char *located = relocate_program_path(program_path, &found_on_path);
        return {found_on_path ? installation_from_path_search : installation_from_given_path,
                program_path, located};
    }
    if (const char *on_path = relocate_program_on_path(program_path))
        return {installation_from_path_search, program_path, on_path};
    // A bare name that PATH does not give is not taken from the current
    // directory: a file of that name there, and the ../libexec beside it,
    // may be anyone's (a build run inside an untrusted tree would hand the
    // tool that tree's plug-in). The system knows which file was started;
    // failing that, only the build-time directories are safe.
    if (driver_running_executable(running, size))
        return {installation_from_running_executable, running,
                relocate_program_path(running, nullptr)};
    return {installation_from_build_time, nullptr, nullptr};
}

// The installation directory that `build_time_dir` becomes for a program
// found at `origin`; the build-time directory itself when there is no path,
// the program sits where it was meant to be installed or no answer can be
// had. The located path, when there is one, spares a second lookup.
const char *installation_dir(const program_origin &origin, const char *build_time_dir)
{
    if (origin.path == nullptr)
        return build_time_dir;
    const char *moved =
        origin.located != nullptr
            ? relocate_prefix_unresolved(origin.located, INSTALL_BIN_DIR, build_time_dir)
            : relocate_prefix(origin.path, INSTALL_BIN_DIR, build_time_dir);
    return moved != nullptr ? moved : build_time_dir;
}

// The pass itself, from the program path to the exit status.
int run_pass(int argc, char **argv)
{
    // An empty argument vector has no program name: the build-time
    // directories are used and messages name the program by its own name.
    // Made a real one, so that every later step may read argv[argc].
    static char *empty_vector[] = {nullptr};
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        argc = 0;
        argv = empty_vector;
    }
    const char *shown_name = argc > 0 ? argv[0] : self_name;
    run.env = driver_read_environment();
    if (run.env.trace)
        driver_trace_start();
    // Set even to "", the variable names the program's directory; it is
    // joined directly, so only a value ending in '/' names a directory.
    run.program_path = argc > 0 ? argv[0] : nullptr;
    if (run.env.exec_prefix != nullptr)
        run.program_path = str_join(run.env.exec_prefix, self_name, nullptr);

    run.origin = find_origin(run.program_path, run.env.exec_prefix != nullptr,
                             run.running_executable, sizeof run.running_executable);
    run.lib_prefix = installation_dir(run.origin, INSTALL_LIB_DIR);
    run.libexec_prefix = installation_dir(run.origin, INSTALL_LIBEXEC_DIR);
    if (run.env.trace) {
        // A bare name stands for the file found for it: show that file.
        const char *from = run.origin.path;
        if (from != nullptr && !has_slash(from) && run.origin.located != nullptr)
            from = run.origin.located;
        driver_trace_installation(shown_name, run.origin.source, from, run.lib_prefix,
                                  run.libexec_prefix);
    }

    // Both are ':'-separated strings: an installation path holding ':'
    // becomes several entries. The fixed parts are joined by the compiler.
    run.target_bin_dir = str_join(run.lib_prefix, target_bin_below_lib, nullptr);
    run.versioned_libexec_dir = str_join(run.libexec_prefix, versioned_below_libexec, nullptr);
    search_list_add_string(run.target_bin_dir, &tool_search_list);
    search_list_add_string(run.versioned_libexec_dir, &tool_search_list);
    // What search_list_add_env("PATH") would do, from the one pass above.
    if (run.env.path != nullptr)
        search_list_add_string(run.env.path, &exec_path_list);

    driver_b_option b_option = driver_take_b_option(&argc, argv);
    if (b_option.usage_error) {
        // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
        fputs(usage_text, stderr);
        return 1;
    }
    run.b_dir = b_option.dir;
    if (run.b_dir != nullptr) {
        search_list_prepend(&exec_path_list, run.b_dir);
        search_list_prepend(&tool_search_list, run.b_dir);
    }

    run.plugin_path = search_list_find(&tool_search_list, PLUGIN_FILE_NAME, R_OK);
    if (run.plugin_path == nullptr) {
        // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
        fprintf(stderr, "%s: Cannot find plugin %s\n", driver_shown(shown_name),
                driver_shown_quoted(PLUGIN_FILE_NAME));
        return 1;
    }
    // The search asked access(), which a sandbox may grant where it refuses
    // the open; a tool that cannot load the plug-in warns, goes on without
    // it and reports success. No other plug-in is tried instead: "-B" chose
    // this one.
    if (int reason = driver_plugin_check(run.plugin_path); reason != 0) {
        // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
        fprintf(stderr, "%s: Cannot open plugin %s: %s\n", driver_shown(shown_name),
                driver_shown_quoted(run.plugin_path), strerror(reason));
        return 1;
    }
    run.tool_path = search_list_find(&tool_search_list, tool_name, X_OK);
    if (run.tool_path == nullptr)
        run.tool_path = search_list_find(&exec_path_list, tool_name, X_OK);
    if (run.tool_path == nullptr) {
        // NOLINTNEXTLINE(cert-err33-c): the exit status carries the failure.
        fprintf(stderr, "%s: Cannot find binary %s\n", driver_shown(shown_name),
                driver_shown_quoted(tool_name));
        return 1;
    }

    // After "-B" is gone: the first word the tool will see.
    if (rewrite_first_arg)
        run.first_arg = driver_rewrite_first_arg(argc, argv);

    // A plug-in found under a name without '/' ("-B ''", "-B ." or a
    // one-character directory) is a file relative to here; the tool hands the
    // name to the dynamic loader, which would search its library path for it
    // instead and load another file or none.
    run.plugin_arg =
        has_slash(run.plugin_path) ? run.plugin_path : str_join("./", run.plugin_path, nullptr);

    // tool_path, "--plugin", plug-in, argv[1..argc-1], null.
    const size_t passed = argc >= 2 ? static_cast<size_t>(argc - 1) : 0;
    run.tool_argv = static_cast<const char **>(safe_malloc((passed + 4) * sizeof(char *)));
    run.tool_argv[0] = run.tool_path;
    run.tool_argv[1] = "--plugin";
    run.tool_argv[2] = run.plugin_arg;
    if (passed != 0)
        memcpy(&run.tool_argv[3], &argv[1], passed * sizeof *argv);
    run.tool_argv[3 + passed] = nullptr;

    // A path without '/' (found through "-B ''", "-B ." or a one-character
    // directory) would send the exec on a PATH search for another file of
    // that name: start the very file that was found. The tool still gets
    // tool_path as its own name.
    run.executable =
        has_slash(run.tool_path) ? run.tool_path : str_join("./", run.tool_path, nullptr);
    // The name the pipeline gives the run in its own messages.
    run.run_name = str_join("kesh-", run.tool_path, nullptr);
    if (run.env.trace)
        driver_trace_command(shown_name, run.executable, run.tool_argv);

    int wait_status = 0;
    int errnum = 0;
    // exec takes char *const[] for historical reasons; the vector is not written.
    // The tool ends with the program, so killing the program stops the work.
    // That is a safety net, not the job: where a sandbox refuses the request
    // the tool runs without it, and errnum says why on success. A signal
    // meant for the program is passed on to the tool instead.
    const char *failed_step = driver_relay_run(
        PEX_FINAL_STAGE | PEX_USE_PATH | PEX_END_WITH_PARENT | PEX_END_WITH_PARENT_IF_ABLE,
        run.executable, const_cast<char *const *>(run.tool_argv), run.run_name, &wait_status,
        &errnum);
    if (failed_step != nullptr) {
        const bool killed = failed_step == pex_start_killed_step;
        if (killed)
            driver_relay_end(errnum);
        // errnum holds a signal's number there, no errno: the message names it.
        if (run.env.trace)
            driver_trace_failure(shown_name, failed_step, killed ? 0 : errnum);
        return driver_run_failure(run.tool_path, failed_step, errnum);
    }
    if (run.env.trace && errnum != 0)
        driver_trace_death_refused(shown_name, pex_end_with_parent_call, errnum);
    // A tool that died of the signal the program received: so does the program.
    driver_relay_end(WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
    return driver_exit_status(wait_status, run.tool_path);
}

} // namespace

int driver_main(int argc, char **argv)
{
    // Caught from the first step on: a signal before the start then starts
    // nothing, and ends the program as it would have ended it uncaught, but
    // without a core file of ours for SIGQUIT.
    driver_relay_install();
    const int status = run_pass(argc, argv);
    driver_relay_end_unpassed();
    return status;
}
