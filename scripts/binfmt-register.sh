#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Lets this machine start programs built for another processor, so that the
# tests can start their child programs under qemu-user as if they were native.
#
#   scripts/binfmt-register.sh aarch64   enables Debian's qemu-aarch64 entry
#   scripts/binfmt-register.sh i386      registers qemu-i386 only where the
#                                        kernel cannot run 32-bit x86 itself
#
# Prints "native" or "qemu": how programs of that processor run from now on.
# Needs root (or sudo), binfmt_misc in the kernel, qemu-user-static and
# binfmt-support (scripts/install-deps.sh --all).
set -eu

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
misc=/proc/sys/fs/binfmt_misc

# A container or a fresh virtual machine may not have it mounted yet.
if [ ! -e "$misc/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$misc"
fi

case "${1:-}" in
aarch64)
    [ -e "$misc/qemu-aarch64" ] || $sudo update-binfmts --import qemu-aarch64
    $sudo update-binfmts --enable qemu-aarch64 2>/dev/null || true
    grep -qx enabled "$misc/qemu-aarch64"
    echo qemu
    ;;
i386)
    # Registered by an earlier run, because the kernel could not do it.
    if [ -e "$misc/kesh-qemu-i386" ]; then
        echo qemu
        exit 0
    fi
    # Some hypervisors give their guests no 32-bit user mode although the
    # kernel has it built in: try a static 32-bit program first.
    probe=$(mktemp -d)
    trap 'rm -rf "$probe"' EXIT
    printf 'int main(void) { return 0; }\n' > "$probe/probe.c"
    gcc -m32 -static -o "$probe/probe" "$probe/probe.c"
    if "$probe/probe" 2>/dev/null; then
        echo native
        exit 0
    fi
    # P keeps argv[0] as the caller gave it; F opens the emulator now, so
    # it is found from any mount namespace.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf ':kesh-qemu-i386:M::%s:%s:/usr/bin/qemu-i386-static:PF' "$magic" "$mask" |
        $sudo tee "$misc/register" > /dev/null
    "$probe/probe"
    echo qemu
    ;;
*)
    echo "usage: $0 aarch64|i386" >&2
    exit 2
    ;;
esac
