// SPDX-License-Identifier: BSD-2-Clause
// Throughput of head -c 256MiB /dev/zero | cat | cat > /dev/null, started as
// a three-stage pipe pipeline through pex and as the same line run by
// /bin/sh -c. Runs after the latency benchmarks, with whatever ballast they
// left, which costs vfork nothing; the shell forks from its own small image.
#include "bench/pex_ballast.h"
#include "pex/posix/posix.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ; // NOLINT(readability-redundant-declaration): not declared everywhere

namespace {

constexpr long long volume = 256LL * 1024 * 1024;

char head[] = "head";
char dash_c[] = "-c";
char volume_text[] = "268435456";
char zero[] = "/dev/zero";
char cat[] = "cat";
char sh[] = "/bin/sh";
char line[] = "head -c 268435456 /dev/zero | cat | cat > /dev/null";

bool exited_ok(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void pex_three_stages(benchmark::State &state)
{
    ballast_hold(0);
    char *const head_argv[] = {head, dash_c, volume_text, zero, nullptr};
    char *const cat_argv[] = {cat, nullptr};
    while (state.KeepRunning()) {
        pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "bench", nullptr);
        int err = 0;
        const char *msg = pex_run_stage(pex, PEX_USE_PATH, head, head_argv, nullptr, nullptr, &err);
        if (msg == nullptr)
            msg = pex_run_stage(pex, PEX_USE_PATH, cat, cat_argv, nullptr, nullptr, &err);
        if (msg == nullptr)
            msg = pex_run_stage(pex, PEX_USE_PATH | PEX_FINAL_STAGE, cat, cat_argv, "/dev/null",
                                nullptr, &err);
        int statuses[3] = {-1, -1, -1};
        bool ok = msg == nullptr && pex_get_status(pex, 3, statuses) == 1 &&
                  exited_ok(statuses[0]) && exited_ok(statuses[1]) && exited_ok(statuses[2]);
        pex_destroy(pex);
        if (!ok) {
            state.SkipWithError("pipeline failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * volume);
}

void shell_three_stages(benchmark::State &state)
{
    ballast_hold(0);
    char *const sh_argv[] = {sh, dash_c, line, nullptr};
    while (state.KeepRunning()) {
        pid_t pid;
        int status = -1;
        if (posix_spawn(&pid, sh, nullptr, nullptr, sh_argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !exited_ok(status)) {
            state.SkipWithError("shell pipeline failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * volume);
}

} // namespace

BENCHMARK(pex_three_stages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(shell_three_stages)->Unit(benchmark::kMillisecond)->UseRealTime();
