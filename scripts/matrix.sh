#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds every target and runs every test in each configuration a packager or
# a developer may choose, with warnings as errors, and prints one line per
# configuration. The exit status is non-zero when any configuration failed.
#
#   scripts/matrix.sh              every configuration
#   scripts/matrix.sh gcc clang-Re only those whose name contains a word given
#   scripts/matrix.sh --list       the names, nothing built
#
# Configurations: g++ and clang, each in Debug, Release, RelWithDebInfo and
# MinSizeRel (with the benchmarks); each compiler with Debian's hardening
# flags from dpkg-buildflags (hardening=+all) in a "None" build, as Debian's
# packaging builds; clang with libc++ (the clang-libcxx preset, GoogleTest
# built alongside). Build trees go to build/matrix/<name>; JOBS (default 2)
# sets the build's and the tests' parallelism. Needs what
# `scripts/install-deps.sh --all` installs.
set -uo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top" || exit 2
jobs=${JOBS:-2}

configs=()
for compiler in gcc clang; do
    for type in Debug Release RelWithDebInfo MinSizeRel; do
        configs+=("$compiler-$type")
    done
    configs+=("$compiler-hardening")
done
configs+=(clang-libcxx)

# The cache settings of one configuration, one argument per line.
settings() {
    local name=$1 compiler=${1%%-*} kind=${1#*-}
    case $compiler in
    gcc) printf '%s\n' -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ ;;
    clang) printf '%s\n' -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ;;
    esac
    case $kind in
    libcxx) printf '%s\n' --preset clang-libcxx ;;
    hardening)
        local cppflags cflags cxxflags ldflags
        cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
        cflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
        cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
        ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
        printf '%s\n' -DCMAKE_BUILD_TYPE=None -DKESH_BUILD_BENCH=ON \
            "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
            "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
            "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
        ;;
    *) printf '%s\n' "-DCMAKE_BUILD_TYPE=$kind" -DKESH_BUILD_BENCH=ON ;;
    esac
}

if [ "${1:-}" = "--list" ]; then
    printf '%s\n' "${configs[@]}"
    exit 0
fi

selected=()
for name in "${configs[@]}"; do
    if [ $# -eq 0 ]; then
        selected+=("$name")
        continue
    fi
    for word in "$@"; do
        if [[ $name == *"$word"* ]]; then
            selected+=("$name")
            break
        fi
    done
done
if [ ${#selected[@]} -eq 0 ]; then
    echo "no configuration matches: $*; see $0 --list" >&2
    exit 2
fi

results=()
status=0
for name in "${selected[@]}"; do
    build=$top/build/matrix/$name
    log=$top/build/matrix/$name.log
    mkdir -p "$build"
    mapfile -t args < <(settings "$name")
    echo "== $name"
    start=$SECONDS
    # The preset's own tree is replaced by this configuration's.
    if cmake -S "$top" -B "$build" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${args[@]}" \
        >"$log" 2>&1 &&
        cmake --build "$build" --parallel "$jobs" >>"$log" 2>&1 &&
        ! grep -q 'warning:' "$log" &&
        ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" >>"$log" 2>&1; then
        result="passed"
    else
        result="FAILED, see $log"
        status=1
    fi
    line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
    results+=("$(printf '%-22s %-4ss %s%s' "$name" $((SECONDS - start)) "$result" "${line:+ ($line)}")")
    echo "${results[-1]}"
done

echo
echo "== summary"
printf '%s\n' "${results[@]}"
exit $status
