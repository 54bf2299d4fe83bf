# SPDX-License-Identifier: BSD-2-Clause
# cmake -P: installs the build into a fresh prefix, checks the layout, moves
# the whole tree elsewhere and runs the moved programs against the system
# tools with the sample plug-in. Inputs: BUILD_DIR, WORK_DIR, BIN_SUBDIR,
# MAN_SUBDIR, LIB_SUBDIR, LIBEXEC_SUBDIR, TARGET_BIN_SUBDIR, TOOLCHAIN_DIRS
# (whether the toolchain's directories are installed), PLUGIN_FILE_NAME.

# A DESTDIR inherited from a package build would send the installation
# somewhere else than the prefix checked below, and outside the work area.
unset(ENV{DESTDIR})

string(RANDOM LENGTH 8 tag)
set(work "${WORK_DIR}-${tag}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(first "${work}/first")
set(moved "${work}/elsewhere/moved")

# Every failure removes the work directory first.
function(fail text)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "install test: ${text}")
endfunction()

foreach(component IN ITEMS "" sample_plugin)
    set(args --install "${BUILD_DIR}" --prefix "${first}")
    if(component)
        list(APPEND args --component ${component})
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        fail("cmake ${args} failed: ${err}")
    endif()
endforeach()

if(BIN_SUBDIR STREQUAL "")
    set(BIN_SUBDIR .)
endif()
set(expected
    ${BIN_SUBDIR}/kesh-ar ${BIN_SUBDIR}/kesh-nm ${BIN_SUBDIR}/kesh-ranlib
    ${MAN_SUBDIR}/man1/kesh-ar.1 ${MAN_SUBDIR}/man1/kesh-nm.1 ${MAN_SUBDIR}/man1/kesh-ranlib.1
    ${LIBEXEC_SUBDIR}/${PLUGIN_FILE_NAME})
set(toolchain_dirs ${LIB_SUBDIR} ${TARGET_BIN_SUBDIR})
foreach(entry IN LISTS expected)
    if(NOT EXISTS "${first}/${entry}")
        fail("${entry} was not installed")
    endif()
endforeach()
foreach(entry IN LISTS toolchain_dirs)
    if(TOOLCHAIN_DIRS AND NOT IS_DIRECTORY "${first}/${entry}")
        fail("${entry} was not installed")
    elseif(NOT TOOLCHAIN_DIRS AND EXISTS "${first}/${entry}")
        fail("${entry} was installed with KESH_INSTALL_TOOLCHAIN_DIRS off")
    endif()
endforeach()

file(MAKE_DIRECTORY "${work}/elsewhere")
file(RENAME "${first}" "${moved}")

# Each moved program starts the system tool it finds on PATH with the moved
# plug-in, as its trace shows. GNU binutils' tools take --plugin, and their
# version text through the program is then their own; others may refuse the
# option (LLVM's nm, the BSDs' tools), and only the start is checked.
file(REAL_PATH "${moved}/${LIBEXEC_SUBDIR}/${PLUGIN_FILE_NAME}" moved_plugin)
foreach(tool IN ITEMS ar nm ranlib)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env PATH=/usr/bin:/bin LC_ALL=C ${tool} --version
        RESULT_VARIABLE direct_rc OUTPUT_VARIABLE direct_out ERROR_QUIET)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env --unset=KESH_EXEC_PREFIX PATH=/usr/bin:/bin LC_ALL=C
                KESH_TRACE=1 "${moved}/${BIN_SUBDIR}/kesh-${tool}" --version
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # A path that is not a plain word (a space in the build directory) is
    # quoted.
    if(NOT err MATCHES "kesh-${tool}'?: running '?[^'\n]*/${tool}'? --plugin '?([^'\n]*[^'\n ])'? --version\n")
        fail("moved kesh-${tool} --version did not start ${tool} (status ${rc}): ${err}")
    endif()
    file(REAL_PATH "${CMAKE_MATCH_1}" given_plugin)
    if(NOT given_plugin STREQUAL moved_plugin)
        fail("moved kesh-${tool} gave ${tool} the plug-in ${CMAKE_MATCH_1}, not ${moved_plugin}")
    endif()
    if(direct_out MATCHES "^GNU ${tool} ")
        if(NOT rc EQUAL 0 OR NOT out STREQUAL direct_out)
            fail("moved kesh-${tool} --version gave ${rc}: ${out}${err}\n${tool} --version gave ${direct_rc}: ${direct_out}")
        endif()
    else()
        string(REGEX MATCH "^[^\n]*" first_line "${direct_out}")
        message("kesh-${tool}: ${tool} is not GNU binutils' (\"${first_line}\"); its output through the program is not compared")
    endif()
endforeach()

# Without the plug-in the moved programs must say so rather than use another.
file(REMOVE "${moved}/${LIBEXEC_SUBDIR}/${PLUGIN_FILE_NAME}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=KESH_EXEC_PREFIX PATH=/usr/bin:/bin
            "${moved}/${BIN_SUBDIR}/kesh-nm" --version
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "${moved}/${BIN_SUBDIR}/kesh-nm: Cannot find plugin '${PLUGIN_FILE_NAME}'\n")
    fail("moved kesh-nm without a plug-in gave ${rc}: ${err}")
endif()
file(REMOVE_RECURSE "${work}")
