# SPDX-License-Identifier: BSD-2-Clause
# cmake -P: every page in PAGES passes `mandoc -T lint -W warning` (MANDOC)
# and formats without a message from groff under man-db's `man --warnings`
# (MAN), each where the machine has it (man_formatters.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/man_formatters.cmake)
if(KESH_MAN_NONE)
    message("${KESH_MAN_NONE}")
    return()
endif()
set(failures "")
foreach(page IN LISTS PAGES)
    if(MANDOC)
        execute_process(COMMAND "${MANDOC}" -T lint -W warning "${page}"
            RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
            string(APPEND failures "\nmandoc: ${out}${err}")
        endif()
    endif()
    if(MAN)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 LC_ALL=C.UTF-8
                "${MAN}" --warnings -E UTF-8 -l "${page}"
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
        if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
            string(APPEND failures "\nman --warnings ${page}: ${err}")
        endif()
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "manual pages:${failures}")
endif()
