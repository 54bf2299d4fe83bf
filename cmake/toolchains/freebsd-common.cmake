# SPDX-License-Identifier: BSD-2-Clause
# The part of the FreeBSD cross toolchains that both architectures share;
# included by aarch64-freebsd.cmake and amd64-freebsd.cmake after they set
# KESH_FREEBSD_ARCH and KESH_FREEBSD_TRIPLE, not a toolchain file itself.
#
# KESH_FREEBSD_SYSROOT names the FreeBSD system to build against: either one
# system's root (its usr/include, lib, usr/lib) or a directory holding one
# per architecture as aarch64/ and amd64/. It is an input, like the compiler:
# read, never written. clang 16 or newer is needed for the libc++ 18 headers
# of FreeBSD 13.4 and later; FreeBSD 15.0's own compiler is LLVM 19.
#
# What the sysroot lacks for a link is made once per build directory by
# scripts/freebsd-link-standins.sh as link-only stand-ins (what each is, is
# written there); nothing built with them can run, nor is meant to.
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_VERSION 13.4)

if(NOT KESH_FREEBSD_TRIPLE)
    message(FATAL_ERROR "freebsd-common.cmake is included by a FreeBSD toolchain file, not used as one")
endif()

set(KESH_FREEBSD_SYSROOT "${KESH_FREEBSD_SYSROOT}" CACHE PATH
    "FreeBSD sysroot: one system's root, or a directory with aarch64/ and amd64/ in it")
if(NOT KESH_FREEBSD_SYSROOT)
    message(FATAL_ERROR "KESH_FREEBSD_SYSROOT is not set: give the FreeBSD sysroot to build against "
        "(-DKESH_FREEBSD_SYSROOT=<dir>, or the environment variable of that name for the presets), "
        "a directory holding usr/include/sys/param.h or ${KESH_FREEBSD_ARCH}/usr/include/sys/param.h")
endif()
get_filename_component(kesh_sysroot "${KESH_FREEBSD_SYSROOT}" ABSOLUTE)
if(NOT EXISTS "${kesh_sysroot}/usr/include/sys/param.h" AND EXISTS "${kesh_sysroot}/${KESH_FREEBSD_ARCH}/usr/include/sys/param.h")
    string(APPEND kesh_sysroot "/${KESH_FREEBSD_ARCH}")
endif()
if(NOT EXISTS "${kesh_sysroot}/usr/include/sys/param.h")
    message(FATAL_ERROR "KESH_FREEBSD_SYSROOT=${KESH_FREEBSD_SYSROOT} is no FreeBSD sysroot for ${KESH_FREEBSD_ARCH}: "
        "it holds neither usr/include/sys/param.h nor ${KESH_FREEBSD_ARCH}/usr/include/sys/param.h")
endif()

find_program(KESH_CLANG NAMES clang-19 REQUIRED)
find_program(KESH_CLANGXX NAMES clang++-19 REQUIRED)
find_program(KESH_LD_LLD NAMES ld.lld-19 REQUIRED)
set(CMAKE_C_COMPILER "${KESH_CLANG}")
set(CMAKE_CXX_COMPILER "${KESH_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET ${KESH_FREEBSD_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${KESH_FREEBSD_TRIPLE})

# FreeBSD's libc++ is the sysroot's usr/include/c++/v1: clang takes it from
# the sysroot for a FreeBSD target and never looks at this machine's.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")

# Made in the build directory at configure time, because the compiler checks
# link too; a try_compile project is handed the directory instead. Each is
# made again when its script or the sysroot changes.
if(NOT KESH_FREEBSD_WORK_DIR)
    set(KESH_FREEBSD_WORK_DIR "${CMAKE_BINARY_DIR}/freebsd")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESH_FREEBSD_SYSROOT KESH_FREEBSD_WORK_DIR)
set(kesh_scripts "${CMAKE_CURRENT_LIST_DIR}/../../scripts")

# kesh_freebsd_make(<stamp> <script> <args...>): runs the script unless the
# stamp holds the same arguments and is newer; OUTPUT its last output line.
function(kesh_freebsd_make stamp script)
    set(made "")
    if(EXISTS "${stamp}" AND NOT "${script}" IS_NEWER_THAN "${stamp}")
        file(STRINGS "${stamp}" made)
    endif()
    list(JOIN ARGN " " args)
    list(APPEND made "" "")
    list(GET made 0 made_args)
    if(made_args STREQUAL args)
        list(GET made 1 output)
        set(OUTPUT "${output}" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND sh "${script}" ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${script} failed (${result})")
    endif()
    string(REGEX REPLACE ".*\n" "" output "${output}")
    file(WRITE "${stamp}" "${args}\n${output}\n")
    set(OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# The sysroot as given (KESH_FREEBSD_SYSROOT_DIR), or a view of it with its flattened links restored
# (scripts/freebsd-sysroot-view.sh says when and how).
kesh_freebsd_make("${KESH_FREEBSD_WORK_DIR}/sysroot.stamp" "${kesh_scripts}/freebsd-sysroot-view.sh"
    "${kesh_sysroot}" "${KESH_FREEBSD_WORK_DIR}/sysroot")
set(KESH_FREEBSD_SYSROOT_DIR "${kesh_sysroot}")
set(CMAKE_SYSROOT "${OUTPUT}")

# What the sysroot lacks for a link (scripts/freebsd-link-standins.sh lists
# them): first on the start-file (-B) and library (-L) paths.
set(KESH_FREEBSD_LINK_STANDINS "${KESH_FREEBSD_WORK_DIR}/link-standins")
kesh_freebsd_make("${KESH_FREEBSD_WORK_DIR}/link-standins.stamp" "${kesh_scripts}/freebsd-link-standins.sh"
    "${KESH_CLANG}" "${KESH_LD_LLD}" ${KESH_FREEBSD_TRIPLE} "${KESH_FREEBSD_LINK_STANDINS}")

# The C++ runtime libraries among them export nothing: a test program leaves
# their symbols unresolved (tests/CMakeLists.txt), and
# scripts/check-freebsd-imports.sh checks that nothing else is left so.
set(KESH_LINK_ONLY_TEST_OPTIONS "LINKER:--unresolved-symbols=ignore-all")

set(kesh_link_flags "-fuse-ld=lld --ld-path=${KESH_LD_LLD} -B${KESH_FREEBSD_LINK_STANDINS} -L${KESH_FREEBSD_LINK_STANDINS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${kesh_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${kesh_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${kesh_link_flags}")

# Headers, libraries and packages from the sysroot only; programs from here.
set(CMAKE_FIND_ROOT_PATH "${CMAKE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
