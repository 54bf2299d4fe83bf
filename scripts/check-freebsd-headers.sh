#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Shows that a FreeBSD build read no header of this machine's own system or
# C++ library (/usr/include, Debian's libc++): every header any object of the
# build depends on lies, links followed, under one of the directories given:
# the sources, the build, the sysroot, the compiler's own intrinsics and
# GoogleTest's sources.
#
#   scripts/check-freebsd-headers.sh <build dir> <allowed dir>...
#
# Reads the dependencies the Ninja build recorded (ninja -t deps), so it is
# run after the build. Exits 1 listing each header from elsewhere.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 <build dir> <allowed dir>..." >&2; exit 2; }
build=$(cd "$1" && pwd -P)
shift
[ -f "$build/build.ninja" ] || { echo "$0: $build is not a Ninja build" >&2; exit 2; }

allowed=""
for d in "$@"; do
    allowed="$allowed $(cd "$d" && pwd -P)"
done

headers=$(cd "$build" && ninja -t deps | awk '/^    / { print $1 }' | sort -u)
total=0 foreign=""
for h in $headers; do
    total=$((total + 1))
    case "$h" in /*) ;; *) h=$build/$h ;; esac
    real=$(readlink -f "$h")
    ok=no
    for d in $allowed; do
        case "$real" in "$d"/*) ok=yes; break ;; esac
    done
    [ $ok = yes ] || foreign="$foreign $h"
done
if [ -n "$foreign" ]; then
    echo "FAIL: headers from outside the sources, the sysroot and the compiler:"
    for h in $foreign; do echo "  $h"; done
    exit 1
fi
echo "$total headers, all from:$allowed"
