#!/bin/sh
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. With --all it adds what CI and scripts/matrix.sh need
# besides: clang and libc++, the fuzzing and benchmarking tools.
# Safe to run again: it installs nothing that is already there.
set -eu

packages="cmake ninja-build g++ make libgtest-dev libgmock-dev binutils"
if [ "${1:-}" = "--all" ]; then
    packages="$packages clang libclang-rt-14-dev libbenchmark-dev valgrind hyperfine"
    # clang with its own C++ library, GoogleTest's sources to build against
    # it, and dpkg-buildflags for the hardening flags of scripts/matrix.sh.
    packages="$packages libc++-14-dev libc++abi-14-dev googletest dpkg-dev"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
