#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the small projects in tests/buildsys/ as their users would, through
# the installed kesh-ar, kesh-nm and kesh-ranlib, with clang -flto: make
# (AR, ARFLAGS, RANLIB), GNU autotools with libtool (AR, RANLIB, NM), Meson
# with b_lto (a thin archive, its members passed in a response file) and
# CMake with interprocedural optimisation (CMAKE_C_COMPILER_AR and
# CMAKE_C_COMPILER_RANLIB, which it uses then instead of CMAKE_AR).
#
# LLVM's gold plug-in, the one clang itself hands the linker, stands in as
# the toolchain's plug-in where the installed layout expects it. The
# system's own plug-in directories, from which binutils would load it
# unasked, are hidden under empty file systems in a mount namespace of this
# script's own, so only the --plugin the programs pass can read the
# intermediate code. For each project the archive's index must list the
# library's symbols, the build must have run our programs with our plug-in
# (their KESH_TRACE lines) and no other archiver, ld.bfd must link the
# program, and the program must print its line.
#
# A project whose build system is not installed is skipped with the reason;
# so is the whole check where clang, LLVM's gold plug-in or a way to hide
# the plug-in directories is missing.
#
# Usage: scripts/check-build-systems.sh [build directory [project...]]
#   build directory: where kesh is built (default: build/buildsys)
#   project: make, autotools, meson or cmake (default: all four)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$top/scripts/check-build-systems.sh"

# The directories binutils loads plug-ins from by itself: <bindir>/../lib and
# <libdir> (Debian's multiarch directory), each with bfd-plugins/.
plugin_dirs() {
    local dir
    for dir in /usr/lib/bfd-plugins /usr/lib/*/bfd-plugins /usr/local/lib/bfd-plugins; do
        [ -d "$dir" ] && echo "$dir"
    done
    return 0
}
has_entries() {
    local dir
    for dir in $(plugin_dirs); do
        [ -n "$(ls -A "$dir")" ] && return 0
    done
    return 1
}

if [ "${1:-}" = "--in-namespace" ]; then
    shift
    # Never over the system's own directories: only in a namespace other
    # than the caller's (unreadable from a user namespace, so unequal).
    if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink "/proc/$PPID/ns/mnt" 2>/dev/null)" ]; then
        echo "check-build-systems.sh: --in-namespace is for the script's own use" >&2
        exit 1
    fi
    # The mounts vanish with the namespace, that is with this process.
    for dir in $(plugin_dirs); do
        mount -t tmpfs -o mode=0755,size=64k kesh-hidden "$dir"
    done
elif has_entries; then
    # unshare(1) makes the new namespace's mounts private, so nothing mounted
    # here reaches the system. Without root, a user namespace gives the
    # right to mount.
    if unshare --mount true 2>/dev/null; then
        exec unshare --mount "$self" --in-namespace "$@"
    elif unshare --map-root-user --mount true 2>/dev/null; then
        exec unshare --map-root-user --mount "$self" --in-namespace "$@"
    fi
    echo "skipped: $(plugin_dirs | tr '\n' ' ')hold plug-ins and no mount namespace can be made to hide them (unshare --mount)"
    exit 0
fi

build=${1:-$top/build/buildsys}
[ $# -gt 0 ] && shift
projects=${*:-make autotools meson cmake}
fixtures="$top/tests/buildsys"
work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-buildsys.XXXXXX")
trap 'rm -rf "$work"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }
fail() {
    echo "check-build-systems.sh: $*" >&2
    exit 1
}
for project in $projects; do
    case $project in
    make | autotools | meson | cmake) ;;
    *) fail "no project '$project': make, autotools, meson or cmake" ;;
    esac
done

have clang || {
    echo "skipped: no clang (package clang)"
    exit 0
}
gold_plugin=$(cd "$(clang -print-resource-dir)/../.." && pwd)/LLVMgold.so
[ -r "$gold_plugin" ] || {
    echo "skipped: clang's LLVMgold.so is not installed ($gold_plugin; package llvm-14-linker-tools)"
    exit 0
}
if has_entries; then
    fail "$(plugin_dirs | tr '\n' ' ')still hold plug-ins"
fi

jobs=2
echo "== kesh, installed into a temporary prefix"
# The triplet a package on this machine would give, and the versioned
# directories the toolchain's package would own.
triplet=$(dpkg-architecture -qDEB_HOST_GNU_TYPE 2>/dev/null || cc -dumpmachine)
cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DKESH_TARGET_TRIPLET="$triplet" >/dev/null
cmake --build "$build" --parallel "$jobs" --target kesh-ar kesh-nm kesh-ranlib >/dev/null
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
versioned="$(setting CMAKE_INSTALL_LIBEXECDIR)/$(setting KESH_TOOLCHAIN_SUBDIR)/$triplet/$(setting KESH_TOOL_VERSION)"
plugin_name=$(setting KESH_PLUGIN_FILE_NAME)
case $versioned in
/*) fail "CMAKE_INSTALL_LIBEXECDIR is absolute in $build; give a relative one" ;;
esac
[ -d "$prefix/$versioned" ] || fail "the installation has no $versioned"
ln -s "$gold_plugin" "$prefix/$versioned/$plugin_name"
bin="$prefix/bin"
echo "$plugin_name -> $gold_plugin in $prefix/$versioned"

# The check means something only if the system's ar cannot index
# intermediate code by itself: with a plug-in still in reach it would.
mkdir "$work/control"
(
    cd "$work/control"
    echo 'int kesh_control(void) { return 1; }' >control.c
    clang -flto -c control.c
    ar rc control.a control.o 2>/dev/null || true
    if nm --print-armap control.a 2>/dev/null | grep -q '^kesh_control in '; then
        fail "the system's ar indexes intermediate code without --plugin: a plug-in directory is still in reach"
    fi
)

expected="hello from the archive: 42 (2 calls)"

# check <project> <archive> <program> <log>: the archive's index lists the
# library's symbols, the build ran our programs with our plug-in and no
# other archiver, and the program prints its line.
check() {
    local project=$1 archive=$2 program=$3 log=$4 symbol tool
    local index
    index=$("$bin/kesh-nm" -s "$archive" 2>&1) || fail "$project: kesh-nm -s $archive failed: $index"
    for symbol in kdemo_greeting kdemo_answer kdemo_calls; do
        grep -q "^$symbol in " <<<"$index" || fail "$project: the index of $archive does not list $symbol:
$index"
    done
    for tool in ${5:-ar ranlib}; do
        # A path that is a plain word stands bare in the trace, any other quoted.
        grep -Eq "kesh-$tool'?: running ('[^']*|[^' ]*)/$tool'? --plugin ('[^']*|[^' ]*)/$triplet/[^/' ]*/$plugin_name" "$log" || {
            tail -n 40 "$log" >&2
            fail "$project: the build never ran kesh-$tool with the plug-in (the end of its log above)"
        }
    done
    if grep -E -n '(llvm|gcc)-(ar|ranlib|nm)' "$log"; then
        fail "$project: the build ran another archiver"
    fi
    local output
    output=$("$program") || fail "$project: $program failed"
    [ "$output" = "$expected" ] || fail "$project: $program printed '$output', not '$expected'"
    echo "$project: $archive indexed, $program printed '$output'"
}

# run_logged <log> <command...>: the command's output in <log>, shown on failure.
run_logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        cat "$log" >&2
        fail "failed: $*"
    }
}

# copy <project>: the project's build files and the library's sources in a
# directory of their own.
copy() {
    mkdir -p "$work/$1"
    cp -R "$fixtures/$1/." "$fixtures/common/." "$work/$1/"
}

project_make() {
    copy make
    cd "$work/make"
    KESH_TRACE=1 run_logged build.log make CC=clang CFLAGS="-O2 -flto" LDFLAGS=-fuse-ld=bfd \
        AR="$bin/kesh-ar" ARFLAGS=rc RANLIB="$bin/kesh-ranlib"
    check make libkdemo.a ./kdemo build.log
}

project_autotools() {
    local tool
    for tool in autoreconf autoconf automake libtoolize make; do
        have $tool || {
            echo "skipped autotools: no $tool (packages autoconf, automake, libtool, make)"
            return 0
        }
    done
    copy autotools
    cd "$work/autotools"
    run_logged autoreconf.log autoreconf --force --install
    run_logged configure.log ./configure --disable-shared CC=clang CFLAGS="-O2 -flto" \
        LDFLAGS=-fuse-ld=bfd AR="$bin/kesh-ar" RANLIB="$bin/kesh-ranlib" NM="$bin/kesh-nm"
    # libtool's own checks ran kesh-nm on an object of intermediate code.
    grep -q "^lt_cv_nm_interface='BSD nm'" config.log ||
        fail "autotools: libtool did not take $bin/kesh-nm as a BSD nm"
    grep -q "^lt_cv_sys_global_symbol_pipe=." config.log ||
        fail "autotools: libtool found no way to read $bin/kesh-nm's output"
    KESH_TRACE=1 run_logged build.log make -j"$jobs" V=1
    check autotools .libs/libkdemo.a ./kdemo build.log
}

project_meson() {
    local tool
    for tool in meson ninja; do
        have $tool || {
            echo "skipped meson: no $tool (packages meson, ninja-build)"
            return 0
        }
    done
    copy meson
    cd "$work/meson"
    printf '%s\n' "[binaries]" "c = 'clang'" "c_ld = 'bfd'" "ar = '$bin/kesh-ar'" >native.ini
    # Every command line is "too long" for Meson, so the members reach
    # kesh-ar in a response file as they do in a large project.
    MESON_RSP_THRESHOLD=0 run_logged setup.log meson setup --native-file native.ini -Db_lto=true build
    local rule
    rule=$(sed -n 's/^build libkdemo\.a: \([^ ]*\) .*/\1/p' build/build.ninja)
    awk -v rule="$rule" '$1 == "rule" { in_rule = $2 == rule } in_rule && $1 == "rspfile" { found = 1 }
        END { exit !found }' build/build.ninja ||
        fail "meson: the archive is not made with a response file (rule '$rule')"
    KESH_TRACE=1 run_logged build.log ninja -C build -v -j "$jobs"
    [ "$(head -c 8 build/libkdemo.a)" = '!<thin>' ] || fail "meson: build/libkdemo.a is not a thin archive"
    check meson build/libkdemo.a build/kdemo build.log ar
}

project_cmake() {
    copy cmake
    cd "$work/cmake"
    local generator=()
    have ninja && generator=(-G Ninja)
    run_logged configure.log cmake -S . -B build "${generator[@]}" -DCMAKE_C_COMPILER=clang \
        -DCMAKE_C_COMPILER_AR="$bin/kesh-ar" -DCMAKE_C_COMPILER_RANLIB="$bin/kesh-ranlib" \
        -DCMAKE_AR="$bin/kesh-ar" -DCMAKE_RANLIB="$bin/kesh-ranlib" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=bfd
    KESH_TRACE=1 run_logged build.log cmake --build build --verbose --parallel "$jobs"
    grep -q -- "-flto" build.log || fail "cmake: interprocedural optimisation compiled without -flto"
    check cmake build/libkdemo.a build/kdemo build.log
}

# The projects build side by side: autotools' configure is one long chain
# of small processes that leaves the other core to the rest. Each one's
# report is shown when it is done, in this order.
pids=()
for project in $projects; do
    (
        start=$SECONDS
        "project_$project"
        echo "$project: $((SECONDS - start)) s"
    ) >"$work/$project.report" 2>&1 &
    pids+=("$!")
done
failed=""
i=0
for project in $projects; do
    wait "${pids[$i]}" || failed="$failed $project"
    i=$((i + 1))
    echo "== $project"
    cat "$work/$project.report"
done
[ -z "$failed" ] || fail "failed:$failed"
echo "== build systems: all passed or skipped"
