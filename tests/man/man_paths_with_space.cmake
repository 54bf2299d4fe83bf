# SPDX-License-Identifier: BSD-2-Clause
# cmake -P: the manual pages of an installation whose prefix and bin
# directory hold a space, rendered by each formatter the machine has
# (man_formatters.cmake), show every path whole. A path given to a roff
# macro unquoted is taken as several words: .IR then sets them in turn in
# two fonts with nothing between, and "/opt/my tc" reads "/opt/mytc".
# Inputs: MANDOC, MAN, WORK_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/man_formatters.cmake)
if(KESH_MAN_NONE)
    message("${KESH_MAN_NONE}")
    return()
endif()

set(CMAKE_INSTALL_PREFIX "/opt/my tc")
set(CMAKE_INSTALL_BINDIR "host bin")
set(CMAKE_INSTALL_LIBDIR "lib")
set(PROJECT_VERSION "0")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KeshLayout.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../man/KeshManPages.cmake)
file(REMOVE_RECURSE "${WORK_DIR}")
kesh_man_pages("${WORK_DIR}" pages)

set(versioned "${KESH_TARGET_TRIPLET}/${KESH_TOOL_VERSION}/")
# Whole paths that must be read in every page, and what the words of the
# two names run together would read.
set(whole
    "/opt/my tc/host bin uses"
    "dir/host bin uses"
    "/opt/my tc/${KESH_TARGET_TRIPLET}/bin/, the target's bin directory"
    "reached as /opt/my tc/lib/kesh13/kesh/${versioned}"
    "/opt/my tc/libexec/kesh13/kesh/${versioned},"
    "/opt/my tc/libexec/kesh13/kesh/${versioned}${KESH_PLUGIN_FILE_NAME}"
    "/opt/tc/host bin/kesh-")
set(run_together "mytc" "hostbin")

string(ASCII 8 backspace)
set(failures "")
foreach(page IN LISTS pages)
    foreach(formatter IN LISTS KESH_MAN_FORMATTERS)
        # Lines long enough that no path is broken at one of its '/'.
        if(formatter STREQUAL "mandoc")
            execute_process(COMMAND "${MANDOC}" -T ascii -O width=1000 "${page}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
        else()
            execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=1000 LC_ALL=C
                    "${MAN}" -E ascii -l "${page}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
        endif()
        if(NOT rc EQUAL 0)
            string(APPEND failures "\n${formatter} ${page} failed: ${err}")
            continue()
        endif()
        # Bold and italic as overstrikes, and a line broken at a space, do
        # not count.
        string(REGEX REPLACE ".${backspace}" "" text "${text}")
        string(REGEX REPLACE "[ \n]+" " " text "${text}")
        foreach(expected IN LISTS whole)
            string(FIND "${text}" "${expected}" at)
            if(at EQUAL -1)
                string(APPEND failures "\n${formatter} ${page}: '${expected}' is not shown whole")
            endif()
        endforeach()
        foreach(wrong IN LISTS run_together)
            string(FIND "${text}" "${wrong}" at)
            if(NOT at EQUAL -1)
                string(SUBSTRING "${text}" ${at} 60 context)
                string(APPEND failures "\n${formatter} ${page}: words run together: '${context}'")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "manual pages configured with spaces:${failures}")
endif()
