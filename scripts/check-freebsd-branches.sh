#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Shows, from what a FreeBSD build compiled, that the FreeBSD side of each
# platform difference is the one built (README, Platforms):
#   - some object calls procctl (the death signal, pex/posix/parent_death.cpp),
#     and no object, library or program names prctl, Linux's call;
#   - spawn_signals.cpp, preprocessed as it was built, bounds its loop by
#     _SIG_MAXSIG: the header's value appears in its own lines, not NSIG's.
#
#   scripts/check-freebsd-branches.sh <sysroot> <spawn_signals preprocessed> <file>...
#
# <file>s are the built archives, programs and tests, read with llvm-nm-19
# (or LLVM_NM). Exits 1 naming what fails.
set -eu

nm=${LLVM_NM:-llvm-nm-19}
[ $# -ge 3 ] || { echo "usage: $0 <sysroot> <spawn_signals preprocessed> <file>..." >&2; exit 2; }
sysroot=$1 preprocessed=$2
shift 2
failed=0

callers=$("$nm" -A -u "$@" 2>/dev/null | awk '$NF == "procctl" { sub(/:$/, "", $1); print $1 }' | sort -u)
if [ -n "$callers" ]; then
    echo "procctl is called by:"
    echo "$callers" | sed 's/^/  /'
else
    echo "FAIL: no object calls procctl: the FreeBSD death signal is not built"
    failed=1
fi

linux=$("$nm" -A "$@" 2>/dev/null | awk '$NF == "prctl" { sub(/:$/, "", $1); print $1 }' | sort -u)
if [ -n "$linux" ]; then
    echo "FAIL: Linux's prctl is named in:"
    echo "$linux" | sed 's/^/  /'
    failed=1
else
    echo "prctl is named nowhere"
fi

# The lines that are spawn_signals.cpp's own, after its headers expanded.
own=$(awk '/^# [0-9]+ "/ { own = ($3 ~ /spawn_signals\.cpp"$/); next } own' "$preprocessed")
maxsig=$(sed -n 's/^#define[[:space:]]*_SIG_MAXSIG[[:space:]]*\([0-9]*\).*/\1/p' "$sysroot/usr/include/sys/_sigset.h")
nsig=$(sed -n 's/^#define[[:space:]]*NSIG[[:space:]]*\([0-9]*\).*/\1/p' "$sysroot/usr/include/sys/signal.h")
if [ -z "$maxsig" ] || [ -z "$nsig" ]; then
    echo "FAIL: no _SIG_MAXSIG or NSIG in $sysroot/usr/include/sys"
    failed=1
elif echo "$own" | grep -qw "$maxsig" && ! echo "$own" | grep -qw "$nsig"; then
    echo "spawn_signals.cpp is bounded by _SIG_MAXSIG ($maxsig), not NSIG ($nsig):"
    echo "$own" | grep -w "$maxsig" | sed 's/^[[:space:]]*/  /'
else
    echo "FAIL: spawn_signals.cpp as built does not use _SIG_MAXSIG ($maxsig) alone"
    failed=1
fi
exit $failed
