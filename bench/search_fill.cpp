// SPDX-License-Identifier: BSD-2-Clause
// Filling a search list from a ':'-separated string and from a variable of
// N directories (1,000 to 131,000), as the programs fill theirs from PATH.
// Each iteration fills a fresh list; the entries are freed outside the
// timed part (the list itself never frees them).
#include "search/search_list.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string directories(int64_t count)
{
    std::string value;
    char dir[40];
    for (int64_t i = 0; i < count; ++i) {
        (void)snprintf(dir, sizeof dir, "%s/opt/tool-%06lld/bin", i == 0 ? "" : ":",
                       static_cast<long long>(i));
        value += dir;
    }
    return value;
}

void release(search_list *list)
{
    search_entry *entry = list->head;
    while (entry != nullptr) {
        search_entry *next = entry->next;
        free(entry); // its prefix shares the block
        entry = next;
    }
    *list = search_list{};
}

void fill_from_string(benchmark::State &state)
{
    const std::string value = directories(state.range(0));
    while (state.KeepRunning()) {
        search_list list{};
        search_list_add_string(value.c_str(), &list);
        benchmark::DoNotOptimize(list.head);
        state.PauseTiming();
        release(&list);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void fill_from_variable(benchmark::State &state)
{
    const std::string value = directories(state.range(0));
    if (setenv("KESH_BENCH_PATH", value.c_str(), 1) != 0) {
        state.SkipWithError("setenv failed");
        return;
    }
    while (state.KeepRunning()) {
        search_list list{};
        search_list_add_env("KESH_BENCH_PATH", &list);
        benchmark::DoNotOptimize(list.head);
        state.PauseTiming();
        release(&list);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(fill_from_string)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(131000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(fill_from_variable)->Arg(131000)->Unit(benchmark::kMillisecond)->UseRealTime();
