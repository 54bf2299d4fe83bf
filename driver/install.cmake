# SPDX-License-Identifier: BSD-2-Clause
# Installation of the programs and of the toolchain's directories they
# search, below CMAKE_INSTALL_PREFIX as cmake/KeshLayout.cmake lays them out.
# Every destination is relative to the prefix, so a tree installed under
# another prefix or DESTDIR, or moved after installation, finds itself by
# relocation.

install(TARGETS ${KESH_PROGRAMS} RUNTIME DESTINATION "${KESH_LAYOUT_BIN_DESTINATION}")

# The target's bin directory is reached through the versioned library
# directory ("<lib>/<triplet>/<version>/../../../../../<triplet>/bin/"), so
# that directory must exist even though nothing is installed in it. A package
# leaves all three to the toolchain's package, which fills them.
if(KESH_INSTALL_TOOLCHAIN_DIRS)
    install(DIRECTORY DESTINATION "${KESH_LAYOUT_LIB_SUBDIR}")
    install(DIRECTORY DESTINATION "${KESH_LAYOUT_LIBEXEC_SUBDIR}")
    install(DIRECTORY DESTINATION "${KESH_LAYOUT_TARGET_BIN_SUBDIR}")
endif()

install(TARGETS kesh_sample_plugin
    LIBRARY DESTINATION "${KESH_LAYOUT_LIBEXEC_SUBDIR}" COMPONENT sample_plugin EXCLUDE_FROM_ALL)
