// SPDX-License-Identifier: BSD-2-Clause
// Start-to-reap latency of one /bin/true child: pex_run_once against
// posix_spawn + waitpid and fork + execv + waitpid, each with a small parent
// (argument 0) and with a parent holding 2 GiB of touched memory (2048).
#include "bench/pex_ballast.h"
#include "pex/posix/posix.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ; // NOLINT(readability-redundant-declaration): not declared everywhere

namespace {

char true_path[] = "/bin/true";
char *const true_argv[] = {true_path, nullptr};

bool exited_ok(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stage flags of the run: the bare stage, or with the child asking to end
// with its parent, as the programs start their tool.
template <int Flags>
void pex_run_once_true(benchmark::State &state)
{
    ballast_hold(static_cast<size_t>(state.range(0)));
    while (state.KeepRunning()) {
        int status = -1, err = 0;
        const char *msg =
            pex_run_once(Flags, true_path, true_argv, "bench", nullptr, nullptr, &status, &err);
        if (msg != nullptr || !exited_ok(status)) {
            state.SkipWithError("pex_run_once failed");
            break;
        }
    }
}

void posix_spawn_true(benchmark::State &state)
{
    ballast_hold(static_cast<size_t>(state.range(0)));
    while (state.KeepRunning()) {
        pid_t pid;
        int status = -1;
        if (posix_spawn(&pid, true_path, nullptr, nullptr, true_argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !exited_ok(status)) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
    }
}

void fork_exec_true(benchmark::State &state)
{
    ballast_hold(static_cast<size_t>(state.range(0)));
    while (state.KeepRunning()) {
        pid_t pid = fork();
        if (pid == 0) {
            execv(true_path, true_argv);
            _exit(127);
        }
        int status = -1;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !exited_ok(status)) {
            state.SkipWithError("fork failed");
            break;
        }
    }
}

} // namespace

// Small parent first, then the 2 GiB one, so the ballast is made once.
BENCHMARK(pex_run_once_true<PEX_FINAL_STAGE>)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(pex_run_once_true<PEX_FINAL_STAGE | PEX_END_WITH_PARENT>)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(posix_spawn_true)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fork_exec_true)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(pex_run_once_true<PEX_FINAL_STAGE>)
    ->Arg(2048)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(pex_run_once_true<PEX_FINAL_STAGE | PEX_END_WITH_PARENT>)
    ->Arg(2048)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(posix_spawn_true)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(fork_exec_true)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
