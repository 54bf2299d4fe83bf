# SPDX-License-Identifier: BSD-2-Clause
# AArch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 multiarch libraries (libgtest-dev:arm64, libgmock-dev:arm64). Built
# programs and tests run under qemu-user: ctest and test discovery go through
# CMAKE_CROSSCOMPILING_EMULATOR, while the children that tests start are run
# by the kernel through the emulator's binfmt_misc entry.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(KESH_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KESH_QEMU_AARCH64}")
