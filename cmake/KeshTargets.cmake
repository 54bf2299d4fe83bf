# SPDX-License-Identifier: BSD-2-Clause
# Compile settings shared by every target, and the helpers that add the
# project's libraries, tests and test child programs.

# Warnings for every target; whether they stop the build is the builder's
# choice (CMAKE_COMPILE_WARNING_AS_ERROR: on in the presets, off in a plain
# build, overridden by --compile-no-warning-as-error). Shipped code: no
# exceptions, no RTTI.
set(KESH_WARNINGS
    -Wall -Wextra -Wpedantic
    -Wshadow -Wformat=2 -Wmissing-declarations -Wimplicit-fallthrough
    -Wcast-align -Wundef -Wvla)
# CMake places target options after CMAKE_CXX_FLAGS: repeat the builder's own
# warning options last, so that a -Wno-... given there wins over ours.
separate_arguments(kesh_user_warnings NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
list(FILTER kesh_user_warnings INCLUDE REGEX "^-W|^-w$")
list(FILTER kesh_user_warnings EXCLUDE REGEX "^-W[alp],") # assembler, linker, preprocessor
list(APPEND KESH_WARNINGS ${kesh_user_warnings})
set(KESH_SHIPPED_FLAGS -fno-exceptions -fno-rtti)
# Each function and object in its own section, so that the programs' link
# can drop what they never reach (driver/CMakeLists.txt).
list(APPEND KESH_SHIPPED_FLAGS -ffunction-sections -fdata-sections)

if(KESH_SANITIZE)
    add_compile_options(-fsanitize=${KESH_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KESH_SANITIZE})
endif()

# kesh_library(<name> SOURCES ... [DEPENDS ...])
function(kesh_library name)
    cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${KESH_WARNINGS} ${KESH_SHIPPED_FLAGS})
    target_link_libraries(${name} PUBLIC ${L_DEPENDS})
endfunction()

# kesh_helper(<name> SOURCES ...): a small program that tests start as a child.
function(kesh_helper name)
    cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${H_SOURCES})
    target_compile_options(${name} PRIVATE ${KESH_WARNINGS})
    target_link_libraries(${name} PRIVATE ${H_LIBS})
endfunction()

# kesh_test(<name> SOURCES ... [LIBS ...] [HELPERS ...] [WRAP symbol ...]
#           [TIMEOUT seconds])
# Each helper's path reaches the test as KESH_HELPER_<NAME>; WRAP symbols are
# routed through __wrap_<symbol> at link time, in this test binary only;
# where the linker cannot wrap (KESH_LINKER_WRAPS off: Zig's musl toolchain
# refuses --wrap) such a test is left out of the build and registers no case.
# TIMEOUT bounds each test case (300 s if not given): a test that waits for a
# child gives a short one, so that a child that never ends fails the case
# fast instead of holding the run.
function(kesh_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;HELPERS;WRAP" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(left_out OFF)
    if(T_WRAP AND NOT KESH_LINKER_WRAPS)
        set(left_out ON)
        message(STATUS "${name} left out: the linker cannot wrap ${T_WRAP}")
    endif()
    # Still defined when left out, so that its directory's settings for it
    # need no condition; it is only never built or run.
    if(left_out)
        add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    else()
        add_executable(${name} ${T_SOURCES})
    endif()
    target_compile_options(${name} PRIVATE ${KESH_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    foreach(helper IN LISTS T_HELPERS)
        string(TOUPPER "${helper}" upper)
        string(MAKE_C_IDENTIFIER "${upper}" upper)
        add_dependencies(${name} ${helper})
        target_compile_definitions(${name} PRIVATE "KESH_HELPER_${upper}=\"$<TARGET_FILE:${helper}>\"")
    endforeach()
    foreach(sym IN LISTS T_WRAP)
        target_link_options(${name} PRIVATE "LINKER:--wrap=${sym}")
    endforeach()
    if(NOT KESH_TESTS_LINK_ONLY AND NOT left_out)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
endfunction()
