# SPDX-License-Identifier: BSD-2-Clause
# Child programs of the process-execution tests.
kesh_helper(pex_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/pex_child.cpp)
