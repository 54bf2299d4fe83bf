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
# Every other byte, a space included, is carried as it is, except what
# kesh_layout_shown() refuses.
string(ASCII 1 kesh_layout_c1)
string(ASCII 31 kesh_layout_c31)
string(ASCII 127 kesh_layout_c127)
set(kesh_layout_bad_chars "[\"\\\\:;#$${kesh_layout_c1}-${kesh_layout_c31}${kesh_layout_c127}]")

function(kesh_layout_fail variable text)
    message(FATAL_ERROR "${variable}: ${text}")
endfunction()

# kesh_layout_carried(<variable> <value>): stops on the first byte of the
# value that cannot be carried, naming it, or on the first character that
# kesh_layout_shown() refuses.
function(kesh_layout_carried variable value)
    string(REGEX MATCH "${kesh_layout_bad_chars}" bad "${value}")
    if(bad STREQUAL "")
        kesh_layout_shown(${variable} "${value}")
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

# Bytes from 0x80 up must be UTF-8 that a manual page can show as text:
# bytes that are not UTF-8 show as whatever the reader's terminal makes of
# them, a C1 control (U+0080 to U+009F, e.g. 0xc2 0x9b, CSI) is one to a
# terminal, and a format character, line or paragraph separator (a
# right-to-left override, a zero-width space) reorders or hides the path
# shown. Those last are the characters the programs' messages escape; their
# table is read from the one the programs are built with.
string(ASCII 128 kesh_layout_x80)
string(ASCII 255 kesh_layout_xff)
set(kesh_layout_high_byte "[${kesh_layout_x80}-${kesh_layout_xff}]")
file(READ "${CMAKE_CURRENT_LIST_DIR}/../support/format_chars.h" kesh_layout_table)
string(REGEX MATCH "format_chars\\[\\] = {[^;]*}" kesh_layout_table "${kesh_layout_table}")
string(REGEX MATCHALL "0x[0-9A-F]+, 0x[0-9A-F]+" kesh_layout_format_chars "${kesh_layout_table}")
if(kesh_layout_format_chars STREQUAL "")
    message(FATAL_ERROR "support/format_chars.h holds no format_chars table")
endif()

# kesh_layout_shown(<variable> <value>): stops on the first character from
# 0x80 up that a manual page cannot show as text, naming where it is. The
# value itself is not echoed: a terminal would act on it.
function(kesh_layout_shown variable value)
    if(NOT value MATCHES "${kesh_layout_high_byte}")
        return()
    endif()
    string(HEX "${value}" hex)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    set(rule "a directory must be UTF-8 text with no C1 control, format character, line or paragraph separator (the reasons are in cmake/KeshLayout.cmake)")
    set(at 0)
    while(at LESS size)
        math(EXPR offset "${at} * 2")
        string(SUBSTRING "${hex}" ${offset} 2 byte)
        math(EXPR lead "0x${byte}")
        # The sequence's length, the lead's bits of the character and the
        # smallest character that needs this many bytes.
        if(lead LESS 128)
            math(EXPR at "${at} + 1")
            continue()
        elseif(lead GREATER_EQUAL 194 AND lead LESS 224)
            set(length 2)
            math(EXPR code "${lead} & 31")
        elseif(lead GREATER_EQUAL 224 AND lead LESS 240)
            set(length 3)
            math(EXPR code "${lead} & 15")
        elseif(lead GREATER_EQUAL 240 AND lead LESS 245)
            set(length 4)
            math(EXPR code "${lead} & 7")
        else()
            math(EXPR position "${at} + 1")
            kesh_layout_fail(${variable} "0x${byte} at byte ${position} is not UTF-8; ${rule}")
        endif()
        math(EXPR end "${at} + ${length}")
        if(end GREATER size)
            math(EXPR position "${at} + 1")
            kesh_layout_fail(${variable} "0x${byte} at byte ${position} starts a UTF-8 sequence the value cuts short; ${rule}")
        endif()
        math(EXPR next "${at} + 1")
        while(next LESS end)
            math(EXPR offset "${next} * 2")
            string(SUBSTRING "${hex}" ${offset} 2 byte)
            math(EXPR continuation "0x${byte}")
            if(continuation LESS 128 OR continuation GREATER_EQUAL 192)
                math(EXPR position "${next} + 1")
                kesh_layout_fail(${variable} "0x${byte} at byte ${position} is not UTF-8; ${rule}")
            endif()
            math(EXPR code "(${code} << 6) | (${continuation} & 63)")
            math(EXPR next "${next} + 1")
        endwhile()
        # "0xc2 0x9b at byte 7 (U+009B)": the sequence, where it starts
        # counting from 1, and the character.
        math(EXPR offset "${at} * 2")
        math(EXPR digits "${length} * 2")
        string(SUBSTRING "${hex}" ${offset} ${digits} sequence)
        string(REGEX REPLACE "(..)" " 0x\\1" sequence "${sequence}")
        string(STRIP "${sequence}" sequence)
        math(EXPR position "${at} + 1")
        math(EXPR shown_code "${code}" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${shown_code}" 2 -1 shown_code)
        string(TOUPPER "${shown_code}" shown_code)
        string(LENGTH "${shown_code}" code_digits)
        while(code_digits LESS 4)
            string(PREPEND shown_code "0")
            math(EXPR code_digits "${code_digits} + 1")
        endwhile()
        set(where "${sequence} at byte ${position}")
        if((length EQUAL 3 AND code LESS 2048) OR (length EQUAL 4 AND code LESS 65536)
           OR code GREATER 1114111 OR (code GREATER_EQUAL 55296 AND code LESS 57344))
            kesh_layout_fail(${variable} "${where} is not UTF-8 (an overlong form, a surrogate or past U+10FFFF); ${rule}")
        endif()
        if(code LESS 160)
            kesh_layout_fail(${variable} "${where} is U+${shown_code}, a C1 control; ${rule}")
        endif()
        foreach(range IN LISTS kesh_layout_format_chars)
            string(REGEX MATCH "^(0x[0-9A-F]+), (0x[0-9A-F]+)$" _ "${range}")
            math(EXPR first "${CMAKE_MATCH_1}")
            math(EXPR last "${CMAKE_MATCH_2}")
            if(code GREATER_EQUAL first AND code LESS_EQUAL last)
                kesh_layout_fail(${variable} "${where} is U+${shown_code}, a format character, line or paragraph separator; ${rule}")
            endif()
        endforeach()
        set(at ${end})
    endwhile()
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
