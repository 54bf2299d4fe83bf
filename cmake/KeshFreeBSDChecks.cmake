# SPDX-License-Identifier: BSD-2-Clause
# A cross build for FreeBSD (cmake/toolchains/*-freebsd.cmake) runs nothing it
# builds. What it checks, it checks by reading the built files: ctest tests
# labelled freebsd-check, the only ones the freebsd-* test presets run.
#   freebsd_shipped_imports   the programs and the plug-in need libc.so.7 and
#                             import only what it exports, at its public
#                             versions
#   freebsd_bind_now          the programs bind every import when they start
#   freebsd_test_imports      the tests import nothing FreeBSD lacks
#   freebsd_branches          the FreeBSD side of each platform difference
#                             is the one compiled
#   freebsd_headers           no header of this machine's own was read
enable_testing()

set(kesh_scripts ${PROJECT_SOURCE_DIR}/scripts)
set(kesh_shipped kesh-ar kesh-nm kesh-ranlib kesh_sample_plugin)
set(kesh_checks freebsd_shipped_imports freebsd_bind_now freebsd_branches freebsd_headers)

add_test(NAME freebsd_shipped_imports
    COMMAND sh ${kesh_scripts}/check-freebsd-imports.sh shipped ${CMAKE_SYSROOT}
        $<TARGET_FILE:kesh-ar> $<TARGET_FILE:kesh-nm> $<TARGET_FILE:kesh-ranlib>
        $<TARGET_FILE:kesh_sample_plugin>)

# The plug-in is loaded by the tools, which start no vfork child of ours.
add_test(NAME freebsd_bind_now
    COMMAND sh ${kesh_scripts}/check-freebsd-binding.sh
        $<TARGET_FILE:kesh-ar> $<TARGET_FILE:kesh-nm> $<TARGET_FILE:kesh-ranlib>)

# kesh_built_targets(<var> <dir>): the programs and loadable modules defined
# in <dir> and below.
function(kesh_built_targets var dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(found "")
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        kesh_built_targets(below ${sub})
        list(APPEND found ${below})
    endforeach()
    set(${var} ${found} PARENT_SCOPE)
endfunction()

set(kesh_tests "")
if(KESH_BUILD_TESTS)
    kesh_built_targets(kesh_tests ${PROJECT_SOURCE_DIR}/tests)
    list(TRANSFORM kesh_tests REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE kesh_test_files)
    add_test(NAME freebsd_test_imports
        COMMAND sh ${kesh_scripts}/check-freebsd-imports.sh tests ${CMAKE_SYSROOT} ${kesh_test_files})
    list(APPEND kesh_checks freebsd_test_imports)
endif()

# spawn_signals.cpp preprocessed with the flags it is built with: the
# "object" of this target is the preprocessed text.
add_library(kesh_freebsd_preprocessed OBJECT ${PROJECT_SOURCE_DIR}/pex/posix/spawn_signals.cpp)
target_include_directories(kesh_freebsd_preprocessed PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(kesh_freebsd_preprocessed PRIVATE ${KESH_WARNINGS} ${KESH_SHIPPED_FLAGS} -E)
add_test(NAME freebsd_branches
    COMMAND sh ${kesh_scripts}/check-freebsd-branches.sh ${CMAKE_SYSROOT}
        $<TARGET_OBJECTS:kesh_freebsd_preprocessed>
        $<TARGET_FILE:kesh_pex> $<TARGET_FILE:kesh_driver> $<TARGET_FILE:kesh_search>
        $<TARGET_FILE:kesh_relocate> $<TARGET_FILE:kesh_support>
        $<TARGET_FILE:kesh-ar> $<TARGET_FILE:kesh-nm> $<TARGET_FILE:kesh-ranlib>
        ${kesh_test_files})

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
    OUTPUT_VARIABLE kesh_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(kesh_header_dirs ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${KESH_FREEBSD_SYSROOT_DIR} ${kesh_resource_dir}/include)
if(KESH_GTEST_SOURCE_DIR)
    list(APPEND kesh_header_dirs ${KESH_GTEST_SOURCE_DIR})
endif()
add_test(NAME freebsd_headers
    COMMAND sh ${kesh_scripts}/check-freebsd-headers.sh ${PROJECT_BINARY_DIR} ${kesh_header_dirs})

set_tests_properties(${kesh_checks} PROPERTIES LABELS freebsd-check TIMEOUT 120)
