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

# Each header as recorded (relative ones are the build's), links followed.
cd "$build"
headers=$(ninja -t deps | awk '/^    / { print $1 }' | sort -u | xargs -r readlink -f | sort -u)
total=$(echo "$headers" | wc -l)
foreign=$(echo "$headers" | awk -v allowed="$allowed" '
    BEGIN { n = split(allowed, dir, " ") }
    { for (i = 1; i <= n; i++) if (index($0, dir[i] "/") == 1) next; print }')
if [ -n "$foreign" ]; then
    echo "FAIL: headers from outside the sources, the sysroot and the compiler:"
    echo "$foreign" | sed 's/^/  /'
    exit 1
fi
echo "$total headers, all from:$allowed"
