# SPDX-License-Identifier: BSD-2-Clause
# kesh_man_pages(<output dir> <list var>): the three manual pages, filled in
# with the directories, triplet and plug-in name of the layout in scope
# (cmake/KeshLayout.cmake's KESH_LAYOUT_*) and PROJECT_VERSION, written to
# <output dir>; their paths go to <list var>. Works in a project and under
# `cmake -P` (the manual pages' tests).
#
# A directory may hold spaces: the pages give every substituted path as one
# quoted roff argument. '"' and '\', which a quoted argument cannot hold as
# they stand, never reach here (the layout refuses them).

set(kesh_man_source_dir "${CMAKE_CURRENT_LIST_DIR}")

# The date of the pages' last change, in the form mandoc and man-db read.
set(KESH_MAN_DATE "2026-12-15")

# kesh_man_breakable(<var> <path>): the path with a break point after every
# '/', for paths too long for a line.
function(kesh_man_breakable var path)
    string(REPLACE "/" "/\\:" path "${path}")
    set(${var} "${path}" PARENT_SCOPE)
endfunction()

# kesh_man_literal(<var> <text>): the text with its hyphens written as the
# minus signs they are, for the example trace, which is typed back as it
# stands.
function(kesh_man_literal var text)
    string(REPLACE "-" "\\-" text "${text}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

# kesh_man_word(<var> <text>): the text as the trace shows a word where its
# line has it bare: as it is when it is a plain word of ASCII, in single
# quotes otherwise (the layout refuses every byte that would need more);
# then with its hyphens as minus signs.
function(kesh_man_word var text)
    if(NOT text MATCHES "^[A-Za-z0-9@%+=:,./_-]+$")
        set(text "'${text}'")
    endif()
    kesh_man_literal(text "${text}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(kesh_man_pages output_dir list_var)
    set(kesh_versions "${KESH_TARGET_TRIPLET}/${KESH_TOOL_VERSION}/")

    # The programs' directory without its '/', and below the prefix.
    string(REGEX REPLACE "(.)/$" "\\1" KESH_MAN_BIN_DIR "${KESH_LAYOUT_BIN_DIR}")
    set(KESH_MAN_BIN_SUBDIR "${KESH_LAYOUT_BIN_SUBDIR}")
    # The target's bin directory, plainly and as the programs reach it.
    set(KESH_MAN_TARGET_BIN "${KESH_LAYOUT_PREFIX_DIR}${KESH_LAYOUT_TARGET_BIN_SUBDIR}/")
    kesh_man_breakable(KESH_MAN_TARGET_BIN_REACHED
        "${KESH_LAYOUT_LIB_DIR}${kesh_versions}${KESH_LAYOUT_ROOT_CLIMB}${KESH_TARGET_TRIPLET}/bin/")
    kesh_man_breakable(KESH_MAN_VERSIONED_LIBEXEC "${KESH_LAYOUT_LIBEXEC_DIR}${kesh_versions}")

    # The example trace: the programs installed under /opt/tc.
    if(KESH_LAYOUT_BIN_SUBDIR STREQUAL "")
        set(kesh_example_bin "/opt/tc")
    else()
        set(kesh_example_bin "/opt/tc/${KESH_LAYOUT_BIN_SUBDIR}")
    endif()
    set(kesh_example_lib "${kesh_example_bin}/${KESH_LAYOUT_BIN_TO_LIB}")
    set(kesh_example_libexec "${kesh_example_bin}/${KESH_LAYOUT_BIN_TO_LIBEXEC}")
    kesh_man_literal(KESH_MAN_EX_BIN "${kesh_example_bin}")
    kesh_man_literal(KESH_MAN_EX_LIB "${kesh_example_lib}")
    kesh_man_literal(KESH_MAN_EX_LIBEXEC "${kesh_example_libexec}")
    kesh_man_literal(KESH_MAN_EX_TARGET_BIN
        "${kesh_example_lib}${kesh_versions}${KESH_LAYOUT_ROOT_CLIMB}${KESH_TARGET_TRIPLET}/bin")
    kesh_man_literal(KESH_MAN_EX_VERSIONED_LIBEXEC "${kesh_example_libexec}${kesh_versions}")
    # The same where the trace has them bare, each a word of its own.
    kesh_man_word(KESH_MAN_EX_LIB_WORD "${kesh_example_lib}")
    kesh_man_word(KESH_MAN_EX_LIBEXEC_WORD "${kesh_example_libexec}")
    kesh_man_word(KESH_MAN_EX_TARGET_BIN_PREFIX
        "${kesh_example_lib}${kesh_versions}${KESH_LAYOUT_ROOT_CLIMB}${KESH_TARGET_TRIPLET}/bin/")
    kesh_man_word(KESH_MAN_EX_VERSIONED_LIBEXEC_PREFIX "${kesh_example_libexec}${kesh_versions}")
    kesh_man_word(KESH_MAN_EX_PLUGIN_PATH
        "${kesh_example_libexec}${kesh_versions}${KESH_PLUGIN_FILE_NAME}")

    set(pages "")
    foreach(tool ar nm ranlib)
        kesh_man_word(KESH_MAN_EX_PROGRAM "${kesh_example_bin}/kesh-${tool}")
        configure_file("${kesh_man_source_dir}/kesh-${tool}.1.in" "${output_dir}/kesh-${tool}.1" @ONLY)
        list(APPEND pages "${output_dir}/kesh-${tool}.1")
    endforeach()
    set(${list_var} "${pages}" PARENT_SCOPE)
endfunction()
