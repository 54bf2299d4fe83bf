# SPDX-License-Identifier: BSD-2-Clause
# The large-file define in a build directory configured for this machine and
# then configured again, in place, for 32-bit x86 (-m32): the way a builder
# switches targets. A define decided by a cached configure check would be
# left out in the second configuration; the files that stat assert that
# off_t has 64 bits, so compiling one of them for the 32-bit target is the
# test. Only one object is built.
# Run with cmake -P, given SOURCE_DIR, WORK_DIR, GENERATOR, C_COMPILER and
# CXX_COMPILER. Skips (prints "skipped:") where -m32 cannot compile a file
# that includes <sys/stat.h> or the generator cannot build a single object.
cmake_minimum_required(VERSION 3.25)

if(NOT GENERATOR STREQUAL "Ninja")
    message("skipped: building a single object needs the Ninja generator, not ${GENERATOR}")
    return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/probe.cpp" "#include <sys/stat.h>\nint main() { return 0; }\n")
execute_process(COMMAND "${CXX_COMPILER}" -m32 -c -o "${WORK_DIR}/probe.o" "${WORK_DIR}/probe.cpp"
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
if(NOT probe_result EQUAL 0)
    message("skipped: ${CXX_COMPILER} -m32 cannot compile a file that includes <sys/stat.h> here "
        "(32-bit C library headers missing: scripts/install-deps.sh --all)")
    return()
endif()

set(build "${WORK_DIR}/build")
# configure(<flag>...): configures the one build directory again.
function(configure)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
            -DKESH_BUILD_TESTS=OFF ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring ${build} ${ARGN} failed:\n${out}")
    endif()
endfunction()

configure()
configure(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32)

foreach(object IN ITEMS
        search/CMakeFiles/kesh_search.dir/search_list_find.cpp.o
        relocate/CMakeFiles/kesh_relocate.dir/relocate_prefix.cpp.o)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target "${object}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${object}, reconfigured for -m32, does not compile:\n${out}")
    endif()
    # Byte 4 of an ELF file is its class: 1 for 32-bit. Anything else and the
    # second configuration never reached the compiler.
    file(READ "${build}/${object}" class OFFSET 4 LIMIT 1 HEX)
    if(NOT class STREQUAL "01")
        message(FATAL_ERROR "${object} is not a 32-bit object (ELF class ${class})")
    endif()
endforeach()
message("both objects compiled for 32-bit x86 after the reconfiguration")
