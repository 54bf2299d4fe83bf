# SPDX-License-Identifier: BSD-2-Clause
# Process-execution benchmarks: start latency of one child against
# posix_spawn and fork, with a small and a 2 GiB parent, and the throughput
# of a three-stage pipe pipeline against the same pipeline run by /bin/sh.
#   build/release/bench/bench_pex --benchmark_repetitions=5 \
#       --benchmark_report_aggregates_only=true
add_executable(bench_pex
    ${CMAKE_CURRENT_LIST_DIR}/pex_ballast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pex_start_latency.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pex_pipeline_throughput.cpp)
target_compile_options(bench_pex PRIVATE ${KESH_WARNINGS})
target_include_directories(bench_pex PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_pex PRIVATE kesh_pex benchmark::benchmark benchmark::benchmark_main)
