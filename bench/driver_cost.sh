#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# What kesh-nm costs over the least a careful wrapper must do. Builds
# Release trees (dynamic and KESH_STATIC) in build-bench-*, stages an
# installation in a temporary directory, and compares one run of
# `kesh-nm x.o` with
#   minimal  bench/driver_minimal.c: same vector, the same safety work
#            (signals blocked around vfork, SIGCHLD default, death signal
#            and parent check), execv, wait; compiled and linked with the
#            options kesh-nm's own link uses (-z now and the rest), so that
#            both pay the same binding at start. It passes no signals on;
#   direct   nm --plugin <plug-in> x.o, no wrapper at all;
#   script   a /bin/sh script that execs the same command.
# The goals: wall time (the median of RUNS runs, bench/driver_pairs.c: all
# commands once per round, in shuffled order) at most 1.03 times the minimal
# wrapper's, dynamic and static, printed with the median of the per-round
# difference and its 95% confidence interval, in microseconds; and
# system calls per run (strace -f: the wrapper, and its child up to the
# tool's exec) listed against the minimal wrapper's, name by name, so that
# each extra one can be named with its reason, those of the signal relay
# (driver/signal_relay.h) on a run nobody signals counted apart.
# Instructions of the wrapper process (callgrind, --trace-children=no) are
# printed as information, with the dynamic loader's share of them.
# Last, what immediate binding (-z now, pex/posix/posix.h) costs at start:
# the dynamic kesh-nm against the same link made with -z lazy, in
# instructions (callgrind) and wall time (as above).
# Wall time is only as quiet as the machine: run it on an idle one.
# Usage: bench/driver_cost.sh [RUNS]   (default 1000)
set -euo pipefail

runs=${1:-1000}
case $runs in
'' | *[!0-9]*) echo "driver_cost.sh: RUNS must be a number" >&2; exit 2 ;;
esac
if [ "$runs" -lt 10 ]; then
    echo "driver_cost.sh: RUNS must be at least 10" >&2
    exit 2
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=$(command -v nm)
for need in valgrind strace cc python3 ninja readelf; do
    command -v "$need" >/dev/null || { echo "driver_cost.sh: needs $need" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

build_tree() { # <build dir> <KESH_STATIC>
    cmake -S "$top" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESH_BUILD_TESTS=OFF \
        -DKESH_STATIC="$2" >/dev/null
    cmake --build "$1" --target kesh-nm kesh_sample_plugin -j 2 >/dev/null
}
build_tree "$top/build-bench-dynamic" OFF
build_tree "$top/build-bench-static" ON

# The dynamic kesh-nm linked again, as the build links it but lazily bound:
# the same command with -z lazy for -z now.
link=$(ninja -C "$top/build-bench-dynamic" -t commands driver/kesh-nm | tail -n 1)
static_link=$(ninja -C "$top/build-bench-static" -t commands driver/kesh-nm | tail -n 1)
# The link options of a kesh-nm link command, for the minimal wrapper.
link_options() {
    local word
    for word in $1; do
        case "$word" in -Wl,* | -static | -pie | -no-pie) printf '%s ' "$word" ;; esac
    done
}
dynamic_options=$(link_options "$link")
static_options=$(link_options "$static_link")
case "$link" in
*" -Wl,-z,now "*" -o driver/kesh-nm "*) ;;
*) echo "driver_cost.sh: kesh-nm's link has no -Wl,-z,now before its -o: $link" >&2; exit 1 ;;
esac
link=${link/ -Wl,-z,now / -Wl,-z,lazy }
link=${link/ -o driver\/kesh-nm / -o driver/kesh-nm-lazy }
(cd "$top/build-bench-dynamic" && eval "$link")
bound_at_start() { readelf -d "$1" | grep -qE '\((BIND_NOW|FLAGS\).*BIND_NOW|FLAGS_1\).*NOW)'; }
if ! bound_at_start "$top/build-bench-dynamic/driver/kesh-nm" ||
    bound_at_start "$top/build-bench-dynamic/driver/kesh-nm-lazy"; then
    echo "driver_cost.sh: kesh-nm is not bound at start, or kesh-nm-lazy is" >&2
    exit 1
fi

triplet=$(sed -n 's/^KESH_TARGET_TRIPLET:STRING=//p' "$top/build-bench-dynamic/CMakeCache.txt")
version=$(sed -n 's/^KESH_TOOL_VERSION:STRING=//p' "$top/build-bench-dynamic/CMakeCache.txt")
plugin_name=$(sed -n 's/^KESH_PLUGIN_FILE_NAME:STRING=//p' "$top/build-bench-dynamic/CMakeCache.txt")

# stage <root> <kesh-nm>: an installation whose nm is the system's, on PATH.
stage() {
    mkdir -p "$1/bin" "$1/lib/kesh13/kesh/$triplet/$version" "$1/$triplet/bin" \
        "$1/libexec/kesh13/kesh/$triplet/$version"
    cp "$2" "$1/bin/kesh-nm"
    cp "$top/build-bench-dynamic/driver/$plugin_name" "$1/libexec/kesh13/kesh/$triplet/$version/"
}
stage "$work/dynamic" "$top/build-bench-dynamic/driver/kesh-nm"
stage "$work/static" "$top/build-bench-static/driver/kesh-nm"
stage "$work/lazy" "$top/build-bench-dynamic/driver/kesh-nm-lazy"
plugin="$work/dynamic/libexec/kesh13/kesh/$triplet/$version/$plugin_name"

# As kesh-nm's sources are compiled (cmake/KeshTargets.cmake) and linked.
echo "minimal wrapper linked with: dynamic: $dynamic_options; static: $static_options"
# shellcheck disable=SC2086 # one word per option
cc -O2 -ffunction-sections -fdata-sections $dynamic_options -o "$work/minimal-dynamic" \
    "$top/bench/driver_minimal.c"
# shellcheck disable=SC2086
cc -O2 -ffunction-sections -fdata-sections $static_options -o "$work/minimal-static" \
    "$top/bench/driver_minimal.c"
cc -O2 -o "$work/pairs" "$top/bench/driver_pairs.c" -lm
if ! bound_at_start "$work/minimal-dynamic"; then
    echo "driver_cost.sh: the minimal wrapper is not bound at start as kesh-nm is" >&2
    exit 1
fi
printf '#!/bin/sh\nexec %s --plugin %s "$@"\n' "$tool" "$plugin" > "$work/script"
chmod +x "$work/script"
printf 'int x(void) { return 1; }\n' > "$work/x.c"
cc -c -o "$work/x.o" "$work/x.c"
cd "$work"

# instructions <command...>: instructions executed by that process alone.
instructions() {
    valgrind --tool=callgrind --trace-children=no --callgrind-out-file=/dev/null "$@" \
        2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }

# loader_share <command...>: the share of that process's instructions spent
# in the dynamic loader's object, as callgrind attributes them.
loader_share() {
    valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$work/cg.out" "$@" \
        >/dev/null 2>&1
    callgrind_annotate --inclusive=no --threshold=100 "$work/cg.out" | python3 -c '
import re, sys
total = 0
lines = []
object_of = {}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[(.*)\])?\s*$", line)
    if not m:
        continue
    count, where, obj = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
    if where == "PROGRAM TOTALS":
        total = count
        continue
    function = where.rsplit(":", 1)[-1]
    lines.append((count, function, obj))
    if obj:
        object_of[function] = obj
# Code inlined from a header is listed under the header, without its
# object: it belongs to the object of the function it was inlined into.
loader = sum(count for count, function, obj in lines
             if re.search(r"/ld-[^/]*\.so", obj or object_of.get(function, "")))
print(f"{loader:,} of {total:,} ({100 * loader / total:.1f}%)" if total else "?")
'
}

echo "== instructions of the wrapper process (callgrind, children not traced) =="
for kind in dynamic static; do
    # The installed tree is found through the program's own path.
    kesh=$(PATH=/usr/bin:/bin instructions "$work/$kind/bin/kesh-nm" x.o)
    floor=$(instructions "$work/minimal-$kind" "$tool" "$plugin" x.o)
    printf '%-8s kesh-nm %8s   minimal %8s   ratio %s\n' "$kind" "$kesh" "$floor" "$(ratio "$kesh" "$floor")"
done
printf 'dynamic loader: kesh-nm %s; minimal %s\n' \
    "$(PATH=/usr/bin:/bin loader_share "$work/dynamic/bin/kesh-nm" x.o)" \
    "$(loader_share "$work/minimal-dynamic" "$tool" "$plugin" x.o)"

echo "== system calls per run: the wrapper and its child up to the tool's exec (strace -f) =="
# calls <out> <command...>: strace -f's log of one run, for count_calls.
calls() {
    local out=$1
    shift
    strace -f -qq -o "$out" "$@" >/dev/null 2>&1
}
for kind in dynamic static; do
    PATH=/usr/bin:/bin calls "$work/$kind.kesh.strace" "$work/$kind/bin/kesh-nm" x.o
    calls "$work/$kind.minimal.strace" "$work/minimal-$kind" "$tool" "$plugin" x.o
    python3 - "$kind" "$work/$kind.kesh.strace" "$work/$kind.minimal.strace" <<'PY'
import collections, re, sys

def count(name):
    # Every call of the first process, and of each other process until its
    # first successful execve: from there on it is the tool, not the wrapper.
    started = re.compile(r"^(\d+) +(?:<\.\.\. )?(\w+)(\(| resumed>)")
    counts = collections.Counter()
    first = None
    done = set()
    for line in open(name):
        m = started.match(line)
        if m is None:
            continue
        pid, call, how = m.groups()
        first = first or pid
        if pid in done:
            continue
        if how == "(":
            counts[call] += 1
        if pid != first and call == "execve" and re.search(r"\) += 0$", line.rstrip()):
            done.add(pid)
    return counts

def relay(name):
    # The signal relay's calls in the wrapper process: setting up the four
    # signals it passes on (rt_sigaction, and the mask held meanwhile),
    # SIGCHLD's handler (in place of the plain SIG_DFL a wrapper sets
    # anyway), and the wait after the start (the block, waitid,
    # rt_sigtimedwait).
    passed = r"SIG(TERM|INT|HUP|QUIT)"
    kinds = collections.Counter()
    first = None
    for line in open(name):
        m = re.match(r"^(\d+) +(\w+)\((.*)", line)
        if m is None:
            continue
        pid, call, args = m.groups()
        first = first or pid
        if pid != first:
            continue
        if call == "rt_sigaction" and re.match(passed + r",", args):
            kinds["rt_sigaction (install)"] += 1
        elif call in ("rt_sigprocmask", "waitid", "rt_sigtimedwait"):
            kinds[call] += 1
    # Two of the masks are the backend's, around the vfork.
    kinds["rt_sigprocmask"] -= 2
    return kinds

kesh, minimal = count(sys.argv[2]), count(sys.argv[3])
r = relay(sys.argv[2])
print(f"{sys.argv[1]:8} signal relay, unsignalled run: {sum(r.values())} calls"
      f" ({', '.join(f'{k} {v}' for k, v in sorted(r.items()))})")
print(f"{sys.argv[1]:8} kesh-nm {sum(kesh.values())}, minimal {sum(minimal.values())}")
for call in sorted(set(kesh) | set(minimal), key=lambda c: (minimal[c] - kesh[c], c)):
    if kesh[call] != minimal[call]:
        print(f"{'':8} {call:20} kesh-nm {kesh[call]:3}   minimal {minimal[call]:3}"
              f"   {kesh[call] - minimal[call]:+d}")
PY
done

# wall_times <label> <command...> [-- <command...>]...: the pairs' lines for
# those commands, the first the reference, each with its ratio to it.
wall_times() {
    local label=$1
    shift
    PATH=/usr/bin:/bin "$work/pairs" "$runs" "$@" > "$work/pairs.out"
    python3 - "$label" "$work/pairs.out" <<'PY'
import sys
names = sys.argv[1].split(",")
lines = [line.split() for line in open(sys.argv[2])]
reference = float(lines[0][1])
for name, (index, median, difference, low, high, *command) in zip(names, lines):
    ratio = float(median) / reference
    line = f"{name:10} median {float(median) / 1e3:7.3f} ms   ratio {ratio:.3f}"
    if index != "0":
        line += (f"   difference {float(difference):+7.1f} us"
                 f" (95% CI {float(low):+.1f} .. {float(high):+.1f})")
    if name == "kesh-nm" and names[0] == "minimal":
        line += "   goal met" if ratio <= 1.03 else "   goal NOT MET"
    print(line)
PY
}

echo
echo "== wall time, $runs rounds, each command once a round in shuffled order (bench/driver_pairs.c) =="
for kind in dynamic static; do
    echo "$kind (goal: kesh-nm / minimal at most 1.03)"
    wall_times minimal,kesh-nm,direct,script \
        "$work/minimal-$kind" "$tool" "$plugin" x.o -- \
        "$work/$kind/bin/kesh-nm" x.o -- \
        "$tool" --plugin "$plugin" x.o -- \
        "$work/script" x.o
done

echo
echo "== immediate binding: kesh-nm (dynamic) linked with -z now and with -z lazy =="
now=$(PATH=/usr/bin:/bin instructions "$work/dynamic/bin/kesh-nm" x.o)
lazy=$(PATH=/usr/bin:/bin instructions "$work/lazy/bin/kesh-nm" x.o)
printf 'instructions  -z now %8s   -z lazy %8s   ratio %s\n' "$now" "$lazy" "$(ratio "$now" "$lazy")"
wall_times lazy,now "$work/lazy/bin/kesh-nm" x.o -- "$work/dynamic/bin/kesh-nm" x.o
