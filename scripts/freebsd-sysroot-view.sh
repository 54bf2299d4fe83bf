#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Prints the directory a FreeBSD cross build should use as its sysroot: the
# given one where its symbolic links are intact, otherwise a view of it made
# in <dir> with them restored.
#
#   scripts/freebsd-sysroot-view.sh <sysroot> <dir>
#
# A sysroot that went through a copy or an archive that cannot hold links
# keeps each link as a small file holding the target's name: usr/lib holding
# "../lib", usr/include/stdint.h holding "sys/stdint.h", lib/libc.so holding
# "libc.so.7". Neither clang nor lld can use those. The view is made of
# symbolic links only: into the sysroot for every file and directory as it
# is, and the restored links for the flattened ones; only the directories on
# the way to a flattened link are made, the rest is linked whole. The sysroot
# itself is read, never written. Called by cmake/toolchains/freebsd-common.cmake.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 <sysroot> <dir>" >&2; exit 2; }
sysroot=$1 dir=$2

# A flattened link: a small regular file whose whole content is a relative
# path naming something that exists beside it (no header or library is).
flattened() {
    [ -f "$1" ] && [ "$(wc -c <"$1")" -lt 256 ] || return 1
    t=$(cat "$1")
    case "$t" in
    "" | /* | *[!A-Za-z0-9._/+-]*) return 1 ;;
    esac
    [ -e "$(dirname "$1")/$t" ]
}

found=$(find "$sysroot" -type f -size -256c | while read -r f; do
    if flattened "$f"; then echo "${f#"$sysroot"/}"; fi
done)
if [ -z "$found" ]; then
    echo "$sysroot"
    exit 0
fi

# holds <rel>: whether a flattened link lies at or below <rel>.
holds() { echo "$found" | grep -q -e "^$1\$" -e "^$1/"; }

# place <src>: puts <src> into the view: a flattened link restored, a
# directory holding one mirrored, anything else linked as it is.
place() {
    rel=${1#"$sysroot"/}
    if echo "$found" | grep -qx -e "$rel"; then
        ln -s "$(cat "$1")" "$dir/$rel"
    elif [ -d "$1" ] && holds "$rel"; then
        mirror "$rel"
    else
        ln -s "$1" "$dir/$rel"
    fi
}

# mirror <rel>: makes <dir>/<rel> a directory of links to <sysroot>/<rel>.
mirror() {
    mkdir -p "$dir/$1"
    for src in "$sysroot/$1"/* "$sysroot/$1"/.[!.]*; do
        [ -e "$src" ] || continue
        place "$src"
    done
}

rm -rf "$dir"
mkdir -p "$dir"
for src in "$sysroot"/*; do
    place "$src"
done
echo "$dir"
