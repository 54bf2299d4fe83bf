# SPDX-License-Identifier: BSD-2-Clause
# Included by the manual pages' tests, given MANDOC and MAN (paths found at
# configure, either possibly empty). Keeps MANDOC, and keeps MAN only where
# it is man-db's, the one with --warnings and -E: on the BSDs man(1) is
# mandoc's own front end and takes neither. Sets KESH_MAN_FORMATTERS to the
# names of those kept, and KESH_MAN_NONE to a skip reason when none is.
set(KESH_MAN_FORMATTERS "")
if(MANDOC)
    list(APPEND KESH_MAN_FORMATTERS mandoc)
endif()
if(MAN)
    execute_process(COMMAND "${MAN}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_QUIET)
    if(rc EQUAL 0 AND help MATCHES "--warnings" AND help MATCHES "--encoding")
        list(APPEND KESH_MAN_FORMATTERS man-db)
    else()
        set(MAN "")
    endif()
endif()
set(KESH_MAN_NONE "")
if(KESH_MAN_FORMATTERS STREQUAL "")
    set(KESH_MAN_NONE "skipped: neither mandoc nor man-db's man is installed")
endif()
