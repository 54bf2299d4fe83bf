# SPDX-License-Identifier: BSD-2-Clause
# Installation: the programs, their manual pages, and the directories that the
# programs search. The layout under any prefix mirrors the build-time one
# under the parent of INSTALL_BIN_DIR, so a tree installed anywhere, or moved
# after installation, finds itself by relocation.

string(REGEX REPLACE "/+$" "" kesh_bin_dir "${INSTALL_BIN_DIR}")
cmake_path(GET kesh_bin_dir PARENT_PATH kesh_install_root)

# kesh_layout_subdir(<var> <absolute dir>): <dir> relative to the root.
function(kesh_layout_subdir var dir)
    cmake_path(NORMAL_PATH dir)
    file(RELATIVE_PATH rel "${kesh_install_root}" "${dir}")
    string(REGEX REPLACE "/+$" "" rel "${rel}")
    if(rel STREQUAL "" OR rel MATCHES "^\\.\\.(/|$)")
        message(FATAL_ERROR "${dir} is not below ${kesh_install_root}, the parent of INSTALL_BIN_DIR")
    endif()
    set(${var} "${rel}" PARENT_SCOPE)
endfunction()

kesh_layout_subdir(kesh_bin_subdir "${INSTALL_BIN_DIR}")
kesh_layout_subdir(kesh_lib_subdir "${INSTALL_LIB_DIR}${TARGET_TRIPLET}/${TOOL_VERSION}/")
kesh_layout_subdir(kesh_libexec_subdir "${INSTALL_LIBEXEC_DIR}${TARGET_TRIPLET}/${TOOL_VERSION}/")
kesh_layout_subdir(kesh_target_bin_subdir
    "${INSTALL_LIB_DIR}${TARGET_TRIPLET}/${TOOL_VERSION}/${INSTALL_ROOT_CLIMB}${TARGET_TRIPLET}/bin/")

install(TARGETS ${KESH_PROGRAMS} RUNTIME DESTINATION "${kesh_bin_subdir}")
install(FILES
    ${PROJECT_SOURCE_DIR}/man/kesh-ar.1
    ${PROJECT_SOURCE_DIR}/man/kesh-nm.1
    ${PROJECT_SOURCE_DIR}/man/kesh-ranlib.1
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The target's bin directory is reached through the versioned library
# directory ("<lib>/<triplet>/<version>/../../../../../<triplet>/bin/"), so
# that directory must exist even though nothing is installed in it.
install(DIRECTORY DESTINATION "${kesh_lib_subdir}")
install(DIRECTORY DESTINATION "${kesh_libexec_subdir}")
install(DIRECTORY DESTINATION "${kesh_target_bin_subdir}")

install(TARGETS kesh_sample_plugin
    LIBRARY DESTINATION "${kesh_libexec_subdir}" COMPONENT sample_plugin EXCLUDE_FROM_ALL)

# For the tests of the installed layout.
set(KESH_LIBEXEC_SUBDIR "${kesh_libexec_subdir}" CACHE INTERNAL "")
set(KESH_TARGET_BIN_SUBDIR "${kesh_target_bin_subdir}" CACHE INTERNAL "")
set(KESH_LIB_SUBDIR "${kesh_lib_subdir}" CACHE INTERNAL "")
