# SPDX-License-Identifier: BSD-2-Clause
# GoogleTest for the test suite: the installed package, or, when
# KESH_GTEST_SOURCE_DIR names a GoogleTest source tree (Debian's googletest
# package puts one in /usr/src/googletest), built here with the same compiler
# and standard library as the code under test. The latter is needed wherever
# the installed libraries were built against another C++ library (libc++).

set(KESH_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest source tree to build with the tests (empty: use the installed GoogleTest)")

if(KESH_GTEST_SOURCE_DIR)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${KESH_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # Not our code: its warnings are not ours to stop the build on.
    set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
else()
    find_package(GTest REQUIRED)
endif()
