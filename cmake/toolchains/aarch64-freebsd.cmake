# SPDX-License-Identifier: BSD-2-Clause
# FreeBSD/arm64 with Debian's clang-19 and lld-19 against a FreeBSD sysroot
# given in KESH_FREEBSD_SYSROOT (see freebsd-common.cmake). Nothing built here
# runs on this machine.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KESH_FREEBSD_ARCH aarch64)
set(KESH_FREEBSD_TRIPLE aarch64-unknown-freebsd13.4)
include(${CMAKE_CURRENT_LIST_DIR}/freebsd-common.cmake)
