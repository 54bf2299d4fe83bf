# SPDX-License-Identifier: BSD-2-Clause
# Path relocation: component cutting, base name, canonical copy, the prefix
# computation over real trees and PATH.
kesh_test(kesh_relocate_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/path_components_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/path_name_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/relocate_prefix_test.cpp
    LIBS kesh_relocate)

# Allocation failures, injected by wrapping the C library's allocators in this
# binary only.
kesh_test(kesh_relocate_faults_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/relocate_faults_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/alloc_faults.cpp
        ${CMAKE_CURRENT_LIST_DIR}/realpath_wrap.cpp
    LIBS kesh_relocate
    WRAP malloc strdup realpath)
