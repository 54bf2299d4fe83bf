#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. With --all it adds what CI and scripts/matrix.sh need
# besides: clang and libc++, the fuzzing and benchmarking tools. With --musl
# it adds the musl preset's toolchain, from the npm registry, outside the
# clone (scripts/musl/install-toolchain.sh). CI gives both.
# Safe to run again: it installs nothing that is already there.
set -eu

all=false
musl=false
for option in "$@"; do
    case $option in
    --all) all=true ;;
    --musl) musl=true ;;
    *)
        echo "usage: $0 [--all] [--musl]" >&2
        exit 2
        ;;
    esac
done

packages="cmake ninja-build g++ make libgtest-dev libgmock-dev binutils"
if $all; then
    packages="$packages clang libclang-rt-14-dev libbenchmark-dev valgrind strace"
    # clang with its own C++ library, GoogleTest's sources to build against
    # it, and dpkg-buildflags for the hardening flags of scripts/matrix.sh.
    packages="$packages libc++-14-dev libc++abi-14-dev googletest dpkg-dev"
    # 32-bit x86 (g++ -m32) and AArch64 (cross compiler, run under qemu-user).
    # g++-12-multilib, not g++-multilib: the latter conflicts with every cross
    # compiler. The libraries come from Debian's i386 and arm64 multiarch.
    foreign="i386 arm64"
    packages="$packages g++-12-multilib libc6-dev:i386 libgtest-dev:i386 libgmock-dev:i386"
    packages="$packages g++-aarch64-linux-gnu libc6:arm64 libstdc++6:arm64"
    packages="$packages libgtest-dev:arm64 libgmock-dev:arm64 qemu-user-static binfmt-support"
    # FreeBSD cross builds: clang-19 and lld-19 (FreeBSD 15.0's LLVM), and
    # llvm-19 for llvm-readelf and llvm-nm; libc++ comes from the sysroot.
    packages="$packages clang-19 lld-19 llvm-19"
fi
if $all; then
    # Packaging: the Debian package (scripts/package-deb.sh), the port's
    # staged tree (scripts/check-port-plist.sh) and the manual pages' checks.
    packages="$packages build-essential debhelper dpkg-dev fakeroot lintian git mandoc man-db"
    # The build systems users drive the programs from
    # (scripts/check-build-systems.sh), and LLVM's gold plug-in, which stands
    # in there as the toolchain's plug-in.
    packages="$packages autoconf automake libtool meson llvm-14-linker-tools"
fi
if $musl; then
    # npm to install the toolchain (any that is there already: some
    # nodejs packages bring their own and conflict with Debian's npm);
    # GoogleTest's sources to build against its libc++; clang and LLVM's
    # gold plug-in for the installed programs' check
    # (scripts/musl/check-installed.sh).
    command -v npm >/dev/null || packages="$packages npm"
    packages="$packages googletest clang llvm-14-linker-tools"
fi

install_packages() {
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing:$missing"
    for arch in ${foreign:-}; do
        dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
    done
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    install_packages
fi
if $musl; then
    "$(dirname "$0")/musl/install-toolchain.sh" >/dev/null
fi

