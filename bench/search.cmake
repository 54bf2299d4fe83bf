# SPDX-License-Identifier: BSD-2-Clause
# Search-list benchmarks: filling a list from a string or a variable of up
# to 131,000 directories.
#   build/release/bench/bench_search --benchmark_repetitions=5 \
#       --benchmark_report_aggregates_only=true
add_executable(bench_search ${CMAKE_CURRENT_LIST_DIR}/search_fill.cpp)
target_compile_options(bench_search PRIVATE ${KESH_WARNINGS})
target_include_directories(bench_search PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_search PRIVATE kesh_search benchmark::benchmark benchmark::benchmark_main)
