# SPDX-License-Identifier: BSD-2-Clause
# cmake -D<setting>=<value>... -P: lays out an installation from the settings
# given, as a configuration would, and prints what follows from them, one
# NAME=value line each on standard error.
# Defaults as plain variables: a cache entry of type PATH made here would turn
# a relative -D value into an absolute one, which a project never does.
if(NOT DEFINED CMAKE_INSTALL_PREFIX)
    set(CMAKE_INSTALL_PREFIX "/usr/local")
endif()
# No language is enabled here to tell GNUInstallDirs which to take.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
    set(CMAKE_INSTALL_LIBDIR "lib")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KeshLayout.cmake)
foreach(name PREFIX_DIR BIN_DIR LIB_DIR LIBEXEC_DIR ROOT_CLIMB BIN_TO_LIB BIN_TO_LIBEXEC
             BIN_DESTINATION MAN1_DESTINATION LIB_SUBDIR LIBEXEC_SUBDIR TARGET_BIN_SUBDIR)
    message("${name}=${KESH_LAYOUT_${name}}")
endforeach()
