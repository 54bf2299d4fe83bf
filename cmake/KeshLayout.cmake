# SPDX-License-Identifier: BSD-2-Clause
# The installation layout: the packager's settings, checked, and what follows
# from them. The programs are installed in CMAKE_INSTALL_BINDIR and their
# manual pages in CMAKE_INSTALL_MANDIR; they search the toolchain's
# directories
#
#   <CMAKE_INSTALL_LIBDIR>/<KESH_TOOLCHAIN_SUBDIR>/<triplet>/<version>/
#   <CMAKE_INSTALL_LIBEXECDIR>/<KESH_TOOLCHAIN_SUBDIR>/<triplet>/<version>/
#   <CMAKE_INSTALL_PREFIX>/<triplet>/bin/
#
# the last reached from the first by climbing to the prefix. The absolute
# directories are compiled into the programs, which relocate from them at
# start, so every directory must lie below the prefix: a tree installed
# elsewhere (cmake --install --prefix, DESTDIR) or moved as a whole then
# finds itself. Any setting this cannot hold stops the configuration with a
# message naming the variable to change.
#
# Works in a project and under `cmake -P` (the layout tests): it reads the
# variables and writes KESH_LAYOUT_* in the including scope.

set(KESH_TARGET_TRIPLET "aarch64-portbld-freebsd15.0" CACHE STRING
    "Target the toolchain builds for; a directory level below the toolchain's directories (a package gives the host's: dpkg-architecture -qDEB_HOST_GNU_TYPE, the port's CONFIGURE_TARGET)")
set(KESH_TOOL_VERSION "13.3.0" CACHE STRING
    "Version of the toolchain that owns the plug-in; a directory level below the triplet")
set(KESH_TOOLCHAIN_SUBDIR "kesh13/kesh" CACHE STRING
    "Toolchain's directory below CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_LIBEXECDIR (relative)")
set(KESH_PLUGIN_FILE_NAME "libtarn_plugin.so" CACHE STRING "File name of the plug-in library")
option(KESH_INSTALL_TOOLCHAIN_DIRS
    "Install the toolchain's directories the programs search, empty (off in a package: the toolchain's own package owns them)" ON)

include(GNUInstallDirs)

# Bytes a directory cannot hold. The directories reach the programs as C
# string literals in compile definitions, the manual pages as quoted roff
# arguments, and the search lists as ':'-separated strings:
#   '"', '\'    end or escape the C string and the roff argument;
#   ':'         splits the directory into two entries of a search list;
#   ';'         splits a CMake list, so the definition becomes two broken ones;
#   '#'         is dropped with the whole definition by CMake's generators,
#               and the programs then lack the directory;
#   '$'         starts a make variable ("$(...)") or a generator expression
#               ("$<...>"), which the build expands or rejects;
#   control bytes (0x01-0x1f, 0x7f): a newline ends the compile command and
#               the roff line, a tab moves roff to a tab stop, and the
#               others are no text to roff (mandoc calls them unsupported).
# Every other byte, a space included, is carried as it is.
string(ASCII 1 kesh_layout_c1)
string(ASCII 31 kesh_layout_c31)
string(ASCII 127 kesh_layout_c127)
set(kesh_layout_bad_chars "[\"\\\\:;#$${kesh_layout_c1}-${kesh_layout_c31}${kesh_layout_c127}]")

function(kesh_layout_fail variable text)
    message(FATAL_ERROR "${variable}: ${text}")
endfunction()

# kesh_layout_carried(<variable> <value>): stops on the first byte of the
# value that cannot be carried, naming it.
function(kesh_layout_carried variable value)
    string(REGEX MATCH "${kesh_layout_bad_chars}" bad "${value}")
    if(bad STREQUAL "")
        return()
    endif()
    if(bad MATCHES "[ -~]")
        set(shown "'${bad}'")
    else()
        string(HEX "${bad}" code)
        set(shown "the control byte 0x${code}")
    endif()
    kesh_layout_fail(${variable} "'${value}' holds ${shown}; a directory cannot hold '\"', '\\', ':', ';', '#', '$' or a control byte (the reasons are in cmake/KeshLayout.cmake)")
endfunction()

# kesh_layout_name(<variable>): one plain path component.
function(kesh_layout_name variable)
    set(value "${${variable}}")
    if(NOT value MATCHES "^[A-Za-z0-9_.+-]+$" OR value STREQUAL "." OR value STREQUAL "..")
        kesh_layout_fail(${variable} "'${value}' must be one directory or file name of letters, digits and '_.+-'")
    endif()
endfunction()

# kesh_layout_below_prefix(<out> <dir variable>): the directory
# CMAKE_INSTALL_FULL_<...> relative to the prefix ("" for the prefix itself).
function(kesh_layout_below_prefix out variable)
    set(full "${CMAKE_INSTALL_FULL_${variable}}")
    cmake_path(NORMAL_PATH full)
    kesh_layout_carried(CMAKE_INSTALL_${variable} "${CMAKE_INSTALL_${variable}}")
    file(RELATIVE_PATH rel "${kesh_layout_prefix}" "${full}")
    if(rel STREQUAL ".." OR rel MATCHES "^\\.\\./")
        kesh_layout_fail(CMAKE_INSTALL_${variable}
            "'${CMAKE_INSTALL_${variable}}' puts the directory at ${full}, outside CMAKE_INSTALL_PREFIX (${kesh_layout_prefix}); the installed tree relocates as a whole, so give a directory below the prefix")
    endif()
    string(REGEX REPLACE "/+$" "" rel "${rel}")
    set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# <dir> with exactly one '/' at its end; "" stays "".
function(kesh_layout_slash out dir)
    if(NOT dir STREQUAL "")
        string(REGEX REPLACE "/+$" "" dir "${dir}")
        string(APPEND dir "/")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

kesh_layout_carried(CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# IS_ABSOLUTE would take "~/tc" too; nothing here expands the '~' (the
# install would fail, and the programs would search "~/tc/..." as it stands).
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/")
    kesh_layout_fail(CMAKE_INSTALL_PREFIX "'${CMAKE_INSTALL_PREFIX}' must be an absolute directory, starting with '/' (a '~' is not expanded)")
endif()
set(kesh_layout_prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH kesh_layout_prefix)
if(NOT kesh_layout_prefix STREQUAL "/")
    string(REGEX REPLACE "/+$" "" kesh_layout_prefix "${kesh_layout_prefix}")
endif()

kesh_layout_name(KESH_TARGET_TRIPLET)
kesh_layout_name(KESH_TOOL_VERSION)
kesh_layout_name(KESH_PLUGIN_FILE_NAME)
set(kesh_layout_subdir "${KESH_TOOLCHAIN_SUBDIR}")
string(REGEX REPLACE "/+$" "" kesh_layout_subdir "${kesh_layout_subdir}")
if(NOT kesh_layout_subdir STREQUAL "")
    string(REPLACE "/" ";" kesh_layout_parts "${kesh_layout_subdir}")
    foreach(part IN LISTS kesh_layout_parts)
        if(NOT part MATCHES "^[A-Za-z0-9_.+-]+$" OR part STREQUAL "." OR part STREQUAL "..")
            kesh_layout_fail(KESH_TOOLCHAIN_SUBDIR
                "'${KESH_TOOLCHAIN_SUBDIR}' must be a relative directory, names of letters, digits and '_.+-' joined by '/'")
        endif()
    endforeach()
endif()

kesh_layout_below_prefix(KESH_LAYOUT_BIN_SUBDIR BINDIR)
kesh_layout_below_prefix(kesh_layout_lib_subdir LIBDIR)
kesh_layout_below_prefix(kesh_layout_libexec_subdir LIBEXECDIR)
kesh_layout_below_prefix(KESH_LAYOUT_MAN_SUBDIR MANDIR)

# Joins relative parts with '/', leaving out empty ones.
function(kesh_layout_join out)
    set(parts ${ARGN})
    list(FILTER parts EXCLUDE REGEX "^$")
    list(JOIN parts "/" joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

set(kesh_layout_versions "${KESH_TARGET_TRIPLET}/${KESH_TOOL_VERSION}")
kesh_layout_join(KESH_LAYOUT_LIB_SUBDIR "${kesh_layout_lib_subdir}" "${kesh_layout_subdir}" "${kesh_layout_versions}")
kesh_layout_join(KESH_LAYOUT_LIBEXEC_SUBDIR "${kesh_layout_libexec_subdir}" "${kesh_layout_subdir}" "${kesh_layout_versions}")
set(KESH_LAYOUT_TARGET_BIN_SUBDIR "${KESH_TARGET_TRIPLET}/bin")
# As install() destinations, where "" must be spelled ".".
kesh_layout_join(KESH_LAYOUT_BIN_DESTINATION "${KESH_LAYOUT_BIN_SUBDIR}")
kesh_layout_join(KESH_LAYOUT_MAN1_DESTINATION "${KESH_LAYOUT_MAN_SUBDIR}" man1)
if(KESH_LAYOUT_BIN_DESTINATION STREQUAL "")
    set(KESH_LAYOUT_BIN_DESTINATION ".")
endif()

# The directories compiled into the programs, each ending in '/'.
kesh_layout_slash(KESH_LAYOUT_PREFIX_DIR "${kesh_layout_prefix}")
kesh_layout_join(kesh_layout_rel "${KESH_LAYOUT_BIN_SUBDIR}")
kesh_layout_slash(KESH_LAYOUT_BIN_DIR "${KESH_LAYOUT_PREFIX_DIR}${kesh_layout_rel}")
kesh_layout_join(kesh_layout_rel "${kesh_layout_lib_subdir}" "${kesh_layout_subdir}")
kesh_layout_slash(KESH_LAYOUT_LIB_DIR "${KESH_LAYOUT_PREFIX_DIR}${kesh_layout_rel}")
kesh_layout_join(kesh_layout_rel "${kesh_layout_libexec_subdir}" "${kesh_layout_subdir}")
kesh_layout_slash(KESH_LAYOUT_LIBEXEC_DIR "${KESH_LAYOUT_PREFIX_DIR}${kesh_layout_rel}")
# From the versioned library directory up to the prefix: "../" per level.
file(RELATIVE_PATH kesh_layout_climb "${KESH_LAYOUT_LIB_DIR}${kesh_layout_versions}" "${kesh_layout_prefix}")
kesh_layout_slash(KESH_LAYOUT_ROOT_CLIMB "${kesh_layout_climb}")
# What relocation makes of the library and libexec directories for a program
# in <dir>: "<dir>/" followed by these (the tests and the manual pages).
file(RELATIVE_PATH kesh_layout_rel "${KESH_LAYOUT_BIN_DIR}" "${KESH_LAYOUT_LIB_DIR}")
kesh_layout_slash(KESH_LAYOUT_BIN_TO_LIB "${kesh_layout_rel}")
file(RELATIVE_PATH kesh_layout_rel "${KESH_LAYOUT_BIN_DIR}" "${KESH_LAYOUT_LIBEXEC_DIR}")
kesh_layout_slash(KESH_LAYOUT_BIN_TO_LIBEXEC "${kesh_layout_rel}")
