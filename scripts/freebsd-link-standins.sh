#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Makes, in a build directory, what a link for FreeBSD needs and a sysroot of
# headers and C library lacks: link-only stand-ins. Nothing linked with them
# can run, and nothing is meant to: they let the linker finish, so that a
# program's dynamic section and imported symbols can be read and checked.
#
#   scripts/freebsd-link-standins.sh <clang> <ld.lld> <target> <dir>
#
# Called by cmake/toolchains/freebsd-common.cmake at configure time;
# everything goes into <dir>, and nothing is taken from a sysroot.
#
# Stand-ins (each object carries a local absolute symbol
# kesh_link_standin_<name>, so that scripts/check-freebsd-imports.sh can tell
# from a linked program which of them went into it):
#   Scrt1.o      start file of a position-independent program: _start calls
#                what FreeBSD's crt1.o calls (_init_tls, atexit, exit, main)
#   crtbeginS.o  start of a shared library: __dso_handle, and __cxa_finalize
#                at unload as FreeBSD's does
#   crtendS.o    end of a shared library: nothing
#   libgcc.a, libgcc_eh.a
#                the compiler runtime: empty archives, so a program that
#                needs a helper routine from it fails to link and says which
#   libgcc_s.so  the shared compiler runtime (soname libgcc_s.so.1): empty
#   libc++.so.1, libcxxrt.so.1
#                the C++ runtime libraries under FreeBSD's sonames, empty;
#                libc++.so groups the two, as FreeBSD's own does. A program
#                that uses the C++ runtime fails to link against them unless
#                it is linked to leave such symbols unresolved (the tests are)
set -eu

[ $# -eq 4 ] || { echo "usage: $0 <clang> <ld.lld> <target> <dir>" >&2; exit 2; }
clang=$1 lld=$2 target=$3 dir=$4

rm -rf "$dir"
mkdir -p "$dir/src"

cc() { "$clang" --target="$target" -fPIC -O1 -ffreestanding -nostdinc -w "$@"; }
so() { "$clang" --target="$target" -shared -nostdlib -fuse-ld=lld --ld-path="$lld" "$@"; }

cat >"$dir/src/Scrt1.c" <<'C'
__asm__(".set kesh_link_standin_Scrt1, 0");
extern int main(int, char **, char **);
extern void exit(int) __attribute__((noreturn));
extern int atexit(void (*)(void));
extern void _init_tls(void);
extern void _init(void);
extern void _fini(void);
char **environ;
const char *__progname = "";
void _start(void);
void _start(void)
{
    _init_tls();
    atexit(_fini);
    _init();
    exit(main(0, 0, environ));
}
C
cat >"$dir/src/crtbeginS.c" <<'C'
__asm__(".set kesh_link_standin_crtbeginS, 0");
__attribute__((visibility("hidden"))) void *__dso_handle = &__dso_handle;
extern void __cxa_finalize(void *) __attribute__((weak));
static void finalize(void)
{
    if (__cxa_finalize)
        __cxa_finalize(__dso_handle);
}
__attribute__((section(".fini_array"), used)) static void (*const finalize_entry)(void) = finalize;
C
cat >"$dir/src/crtendS.c" <<'C'
__asm__(".set kesh_link_standin_crtendS, 0");
C
echo 'int kesh_link_standin_library;' >"$dir/src/library.c"

for obj in Scrt1 crtbeginS crtendS; do
    cc -c "$dir/src/$obj.c" -o "$dir/$obj.o"
done
printf '!<arch>\n' >"$dir/libgcc.a"
printf '!<arch>\n' >"$dir/libgcc_eh.a"
cc -c "$dir/src/library.c" -o "$dir/src/library.o"
so -Wl,-soname,libgcc_s.so.1 "$dir/src/library.o" -o "$dir/libgcc_s.so"
so -Wl,-soname,libc++.so.1 "$dir/src/library.o" -o "$dir/libc++.so.1"
so -Wl,-soname,libcxxrt.so.1 "$dir/src/library.o" -o "$dir/libcxxrt.so.1"
echo "GROUP ( $dir/libc++.so.1 $dir/libcxxrt.so.1 )" >"$dir/libc++.so"
: >"$dir/.made"
