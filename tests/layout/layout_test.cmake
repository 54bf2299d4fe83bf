# SPDX-License-Identifier: BSD-2-Clause
# cmake -P: the installation layout from packagers' settings. Each setting
# either gives a layout whose parts fit together (the climb from the
# versioned library directory lands on the prefix, the relocated spellings
# lead from the bin directory to the library and libexec directories) or
# stops with a message naming the variable to change. Input: PROBE.

set(failures "")

# probe(<text var> <status var> <settings>...)
function(probe text_var status_var)
    set(args "")
    foreach(setting IN LISTS ARGN)
        # CMake's lists cannot pass a ';' from call to call: written
        # "<semicolon>" up to here, it becomes one in this argument only.
        string(REPLACE "<semicolon>" "\\;" setting "${setting}")
        list(APPEND args "-D${setting}")
    endforeach()
    execute_process(COMMAND "${CMAKE_COMMAND}" ${args} -P "${PROBE}"
        RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
    set(${text_var} "${stdout}${stderr}" PARENT_SCOPE)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

# works(<settings> <expected NAME=value lines>): the settings are separated
# by '|' (a ';' in a value written "<semicolon>"), the expected lines by ';'.
function(works settings expected)
    string(REPLACE "|" ";" settings "${settings}")
    probe(out rc ${settings})
    if(NOT rc EQUAL 0)
        set(failures "${failures}\n${settings}: failed: ${out}" PARENT_SCOPE)
        return()
    endif()
    string(REGEX MATCHALL "[A-Z0-9_]+=[^\n]*" lines "${out}")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${line}")
        set(got_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endforeach()
    foreach(line IN LISTS expected)
        string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _ "${line}")
        if(NOT got_${CMAKE_MATCH_1} STREQUAL CMAKE_MATCH_2)
            string(APPEND failures "\n${settings}: ${CMAKE_MATCH_1} is '${got_${CMAKE_MATCH_1}}', not '${CMAKE_MATCH_2}'")
        endif()
    endforeach()
    # The parts fit together, whatever the settings.
    string(REGEX MATCH "[^/]+/[^/]+$" versions "${got_LIB_SUBDIR}")
    set(landing "${got_LIB_DIR}${versions}/${got_ROOT_CLIMB}")
    cmake_path(NORMAL_PATH landing)
    if(NOT landing STREQUAL got_PREFIX_DIR)
        string(APPEND failures "\n${settings}: the climb lands on ${landing}, not the prefix ${got_PREFIX_DIR}")
    endif()
    foreach(kind LIB LIBEXEC)
        set(reached "${got_BIN_DIR}${got_BIN_TO_${kind}}")
        cmake_path(NORMAL_PATH reached)
        if(NOT reached STREQUAL got_${kind}_DIR)
            string(APPEND failures "\n${settings}: BIN_TO_${kind} reaches ${reached}, not ${got_${kind}_DIR}")
        endif()
        if(NOT "${got_PREFIX_DIR}${got_${kind}_SUBDIR}" STREQUAL "${got_${kind}_DIR}${versions}")
            string(APPEND failures "\n${settings}: ${kind}_SUBDIR ${got_${kind}_SUBDIR} is not ${got_${kind}_DIR}${versions} below the prefix")
        endif()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# refused(<settings> <variable>): configuration stops, naming the variable.
function(refused settings variable)
    string(REPLACE "|" ";" settings "${settings}")
    probe(out rc ${settings})
    if(rc EQUAL 0)
        string(APPEND failures "\n${settings}: accepted")
    elseif(NOT out MATCHES "CMake Error[^\n]*\n *${variable}: ")
        string(APPEND failures "\n${settings}: the message does not name ${variable}: ${out}")
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The default: the FreeBSD toolchain's layout, unchanged.
works("CMAKE_INSTALL_PREFIX=/usr/local"
    "BIN_DIR=/usr/local/bin/;LIB_DIR=/usr/local/lib/kesh13/kesh/;LIBEXEC_DIR=/usr/local/libexec/kesh13/kesh/;ROOT_CLIMB=../../../../../;BIN_TO_LIB=../lib/kesh13/kesh/;LIBEXEC_SUBDIR=libexec/kesh13/kesh/aarch64-portbld-freebsd15.0/13.3.0;TARGET_BIN_SUBDIR=aarch64-portbld-freebsd15.0/bin;MAN1_DESTINATION=share/man/man1")
# Debian: multiarch library directory, the host's triplet.
works("CMAKE_INSTALL_PREFIX=/usr|CMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu|KESH_TARGET_TRIPLET=x86_64-linux-gnu"
    "BIN_DIR=/usr/bin/;LIB_DIR=/usr/lib/x86_64-linux-gnu/kesh13/kesh/;ROOT_CLIMB=../../../../../../;LIBEXEC_SUBDIR=libexec/kesh13/kesh/x86_64-linux-gnu/13.3.0;TARGET_BIN_SUBDIR=x86_64-linux-gnu/bin")
# Absolute directories below the prefix, trailing slashes, a deeper bin
# directory and no toolchain subdirectory.
works("CMAKE_INSTALL_PREFIX=/opt/tc/|CMAKE_INSTALL_LIBEXECDIR=/opt/tc/lib/|CMAKE_INSTALL_BINDIR=host/bin/|KESH_TOOLCHAIN_SUBDIR="
    "BIN_DIR=/opt/tc/host/bin/;LIBEXEC_DIR=/opt/tc/lib/;BIN_TO_LIBEXEC=../../lib/;ROOT_CLIMB=../../../;BIN_DESTINATION=host/bin")
# The root as prefix (GNUInstallDirs then puts most directories below usr/),
# and the programs in the prefix itself.
works("CMAKE_INSTALL_PREFIX=/"
    "PREFIX_DIR=/;BIN_DIR=/usr/bin/;ROOT_CLIMB=../../../../../../;BIN_DESTINATION=usr/bin")
works("CMAKE_INSTALL_PREFIX=/opt/tc|CMAKE_INSTALL_BINDIR=."
    "BIN_DIR=/opt/tc/;BIN_TO_LIB=lib/kesh13/kesh/;BIN_DESTINATION=.")
# Spaces and the other printable bytes a shell or roff would take apart are
# carried as they are.
works("CMAKE_INSTALL_PREFIX=/opt/my tc|CMAKE_INSTALL_BINDIR=host bin"
    "PREFIX_DIR=/opt/my tc/;BIN_DIR=/opt/my tc/host bin/;BIN_TO_LIB=../lib/kesh13/kesh/;BIN_DESTINATION=host bin")
works("CMAKE_INSTALL_PREFIX=/opt/it's (x)&[y]`z`!*?~%@,=^{}<>"
    "LIB_DIR=/opt/it's (x)&[y]`z`!*?~%@,=^{}<>/lib/kesh13/kesh/")

# A prefix must start at the root: CMake takes a '~' for an absolute path
# (given with a type, the shell and CMake leave it unexpanded), but no
# install and no program expands it.
refused("CMAKE_INSTALL_PREFIX=opt/tc" CMAKE_INSTALL_PREFIX)
refused("CMAKE_INSTALL_PREFIX=~/tc" CMAKE_INSTALL_PREFIX)
refused("CMAKE_INSTALL_PREFIX=~" CMAKE_INSTALL_PREFIX)
refused("CMAKE_INSTALL_PREFIX=/usr|CMAKE_INSTALL_LIBEXECDIR=/opt/libexec" CMAKE_INSTALL_LIBEXECDIR)
refused("CMAKE_INSTALL_BINDIR=../bin" CMAKE_INSTALL_BINDIR)
refused("CMAKE_INSTALL_LIBDIR=/usr/lib" CMAKE_INSTALL_LIBDIR)
refused("CMAKE_INSTALL_MANDIR=/usr/share/man" CMAKE_INSTALL_MANDIR)
# Bytes no directory can hold (cmake/KeshLayout.cmake says why), in the
# prefix and in each directory below it.
string(ASCII 1 soh)
string(ASCII 9 tab)
string(ASCII 10 newline)
string(ASCII 31 us)
string(ASCII 127 del)
foreach(bad IN ITEMS ":" "<semicolon>" "#" "$" "\"" "\\" "${soh}" "${tab}" "${newline}" "${us}" "${del}")
    refused("CMAKE_INSTALL_PREFIX=/opt/a${bad}b" CMAKE_INSTALL_PREFIX)
endforeach()
refused("CMAKE_INSTALL_BINDIR=b\"in" CMAKE_INSTALL_BINDIR)
refused("CMAKE_INSTALL_LIBDIR=li<semicolon>b" CMAKE_INSTALL_LIBDIR)
refused("CMAKE_INSTALL_LIBEXECDIR=$(LIBEXEC)" CMAKE_INSTALL_LIBEXECDIR)
refused("CMAKE_INSTALL_MANDIR=man#1" CMAKE_INSTALL_MANDIR)
refused("CMAKE_INSTALL_BINDIR=b${newline}in" CMAKE_INSTALL_BINDIR)
# From 0x80 up: UTF-8 text is carried, but not a byte that is not UTF-8,
# a C1 control, or a character that reorders or hides the text around it.
string(ASCII 195 xc3)
string(ASCII 169 xa9)
string(ASCII 194 xc2)
string(ASCII 160 xa0)
string(ASCII 128 x80)
string(ASCII 155 x9b)
string(ASCII 159 x9f)
string(ASCII 226 xe2)
string(ASCII 174 xae)
string(ASCII 139 x8b)
string(ASCII 168 xa8)
string(ASCII 239 xef)
string(ASCII 187 xbb)
string(ASCII 191 xbf)
string(ASCII 243 xf3)
string(ASCII 129 x81)
string(ASCII 224 xe0)
string(ASCII 175 xaf)
string(ASCII 237 xed)
string(ASCII 255 xff)
string(ASCII 131 x83)
string(ASCII 240 xf0)
works("CMAKE_INSTALL_PREFIX=/opt/caf${xc3}${xa9}|CMAKE_INSTALL_BINDIR=b${xc2}${xa0}in"
    "PREFIX_DIR=/opt/caf${xc3}${xa9}/;BIN_DIR=/opt/caf${xc3}${xa9}/b${xc2}${xa0}in/")
foreach(bad IN ITEMS
        "${xc2}${x80}" "${xc2}${x9b}" "${xc2}${x9f}"              # C1: first, CSI, last
        "${xe2}${x80}${xae}" "${xe2}${x80}${x8b}" "${xef}${xbb}${xbf}" # RLO, ZWSP, BOM
        "${xe2}${x80}${xa8}" "${xf3}${xa0}${x81}${x81}"             # LS, tag A
        "${xff}" "${x80}" "${xc3}" "${xc3}x" "${xed}${xa0}${x80}"   # not UTF-8: stray, cut short, surrogate
        "${xe0}${x80}${xaf}" "${xe0}${x83}${xa9}" "${xf0}${x80}${x83}${xa9}") # overlong '/', e acute
    refused("CMAKE_INSTALL_PREFIX=/opt/a${bad}b" CMAKE_INSTALL_PREFIX)
endforeach()
refused("CMAKE_INSTALL_PREFIX=/opt/a${xc3}" CMAKE_INSTALL_PREFIX)
refused("CMAKE_INSTALL_BINDIR=b${xc2}${x9b}in" CMAKE_INSTALL_BINDIR)
refused("CMAKE_INSTALL_LIBDIR=lib${xe2}${x80}${xae}" CMAKE_INSTALL_LIBDIR)
refused("CMAKE_INSTALL_LIBEXECDIR=libexec${xff}" CMAKE_INSTALL_LIBEXECDIR)
refused("CMAKE_INSTALL_MANDIR=man${xef}${xbb}${xbf}" CMAKE_INSTALL_MANDIR)
refused("KESH_TARGET_TRIPLET=x86_64/linux" KESH_TARGET_TRIPLET)
refused("KESH_TOOL_VERSION=.." KESH_TOOL_VERSION)
refused("KESH_TOOLCHAIN_SUBDIR=../kesh" KESH_TOOLCHAIN_SUBDIR)
refused("KESH_PLUGIN_FILE_NAME=" KESH_PLUGIN_FILE_NAME)
refused("KESH_PLUGIN_FILE_NAME=lib tarn.so" KESH_PLUGIN_FILE_NAME)
refused("KESH_PLUGIN_FILE_NAME=lib/tarn.so" KESH_PLUGIN_FILE_NAME)

if(failures)
    message(FATAL_ERROR "layout:${failures}")
endif()
