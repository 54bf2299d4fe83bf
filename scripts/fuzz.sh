#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Runs every libFuzzer target for longer than the test suite does.
#
#   scripts/fuzz.sh [seconds per target, default 300] [build directory]
#
# The build directory (default build/fuzz-long) is configured from the
# "fuzz-long" preset when it does not exist yet: the same sanitizers as the
# "fuzz" preset the tests use, optimised, so an hour goes two to seven times
# as far. Each target fuzzes a copy of its seeds under <build>/fuzz/corpus/,
# so the source tree is never written; crashing inputs land beside the
# binaries as <target>-crash-*. The exit status is non-zero when any target
# failed.
set -eu

seconds=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/fuzz-long}
targets="kesh_fuzz_split_path kesh_fuzz_search_add kesh_fuzz_relocate kesh_fuzz_driver_args"

case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [seconds per target] [build directory]" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz-long -S "$root" -B "$build"
fi
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j 2

status=0
for target in $targets; do
    corpus=$build/fuzz/corpus/$target
    mkdir -p "$corpus"
    cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    echo "== $target: $seconds s"
    if ! (cd "$build/fuzz" && "./$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$build/fuzz/$target-" "$corpus" \
        2>"$build/fuzz/$target.log"); then
        echo "$target FAILED, see $build/fuzz/$target.log" >&2
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added|^Done' \
        "$build/fuzz/$target.log" || true
done
exit $status
