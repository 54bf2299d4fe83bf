#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Reads programs built for FreeBSD, without running them, and checks what
# they need from the system: the libraries in their dynamic section, and each
# imported symbol with its version against what the sysroot's libraries
# export. Prints every import as symbol@version.
#
#   scripts/check-freebsd-imports.sh shipped <sysroot> <file>...
#       The programs and the plug-in: they need libc.so.7 and nothing else,
#       and every symbol they import is one libc.so.7 exports at that
#       version, a public one (FBSD_1.x). Weak references that stay
#       unresolved (the start files' _Jv_RegisterClasses) are listed and
#       allowed. Says which link-only
#       stand-ins (scripts/freebsd-link-standins.sh) went into each: start
#       files and the compiler runtime may; nothing else can.
#   scripts/check-freebsd-imports.sh tests <sysroot> <file>...
#       The test programs: every import is exported at a public version by
#       one of the sysroot's libraries, or, without a version, is a name of
#       the C++ runtime (std::, the C++ ABI, the unwinder, operator new and
#       delete), which their stand-ins leave unresolved.
#
# A private version (FBSDprivate_*) fails in both modes, exported or not:
# FreeBSD's libraries use those among themselves, any release may change
# them, and the dynamic linker then refuses to start the program.
#
# Exits 1 naming each file and symbol that fails. Needs llvm-readelf-19 and
# llvm-nm-19 (or LLVM_READELF and LLVM_NM).
set -eu

readelf=${LLVM_READELF:-llvm-readelf-19}
nm=${LLVM_NM:-llvm-nm-19}

[ $# -ge 3 ] || { echo "usage: $0 shipped|tests <sysroot> <file>..." >&2; exit 2; }
mode=$1 sysroot=$2
shift 2
case "$mode" in shipped | tests) ;; *) echo "$0: unknown mode $mode" >&2; exit 2 ;; esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# What the system exports, as name@version, one a line: libc.so.7 alone for
# the shipped files, every shared library of the sysroot for the tests.
libc=""
for d in "$sysroot/lib" "$sysroot/usr/lib"; do
    [ -e "$d/libc.so.7" ] && { libc="$d/libc.so.7"; break; }
done
[ -n "$libc" ] || { echo "$0: no libc.so.7 in $sysroot/lib or $sysroot/usr/lib" >&2; exit 2; }
if [ "$mode" = shipped ]; then
    libs=$libc
else
    libs=$(for f in "$sysroot"/lib/*.so* "$sysroot"/usr/lib/*.so*; do
        [ -e "$f" ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && readlink -f "$f"
    done | sort -u)
fi
for lib in $libs; do
    "$nm" -D --defined-only "$lib" | awk '{ sub(/@@/, "@", $3); print $3 }'
done | sort -u >"$tmp/exports"
libnames=$(for lib in $libs; do basename "$lib"; done | tr '\n' ' ')

# A C++ runtime name, by its mangling (Itanium C++ ABI) or C name.
cxx_runtime='^(_ZN?K?St|_ZT[VTIS]N?St|_ZT[VTIS]N10__cxxabiv1|_ZT[IS]P?K?[a-z]$|_Zn[wa]|_Zd[la]|__cxa_|__gxx_personality_v0$|_Unwind_|__dynamic_cast$)'

failed=0
for file in "$@"; do
    name=$(basename "$file")
    needed=$("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    needed=${needed% }
    echo "$name: needs ${needed:-nothing}"
    if [ "$mode" = shipped ] && [ "$needed" != libc.so.7 ]; then
        echo "$name: FAIL: needs more than libc.so.7"
        failed=1
    fi

    # One line per import: the symbol and how it is satisfied, or FAIL.
    "$nm" -D --undefined-only "$file" | awk -v mode="$mode" -v name="$name" \
        -v libs="${libnames% }" -v cxx="$cxx_runtime" -v exports="$tmp/exports" '
        BEGIN { while ((getline line < exports) > 0) exported[line] = 1 }
        {
            kind = $1; symbol = $2
            if (symbol ~ /@FBSDprivate_/) {
                print name ": FAIL: " symbol ": a private version, the C library'"'"'s own business with its libraries"
            } else if (symbol ~ /@/) {
                if (symbol in exported) print "  " symbol
                else print name ": FAIL: " symbol ": exported by none of " libs
            } else if (kind == "w") {
                print "  " symbol " (weak, unresolved)"
            } else if (mode == "tests" && symbol ~ cxx) {
                print "  " symbol " (C++ runtime)"
            } else {
                print name ": FAIL: " symbol " is imported from no library of the sysroot"
            }
        }' >"$tmp/imports"
    cat "$tmp/imports"
    ! grep -q ": FAIL: " "$tmp/imports" || failed=1

    standins=$("$nm" "$file" | sed -n 's/.* kesh_link_standin_\([A-Za-z0-9]*\)$/\1/p' | tr '\n' ' ')
    standins=${standins% }
    echo "$name: link-only stand-ins in it: ${standins:-none}"
    if [ "$mode" = shipped ]; then
        for s in $standins; do
            case "$s" in
            Scrt1 | crtbeginS | crtendS) ;;
            *) echo "$name: FAIL: links the stand-in $s, not a start file"; failed=1 ;;
            esac
        done
    fi
done
exit $failed
