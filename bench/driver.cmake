# SPDX-License-Identifier: BSD-2-Clause
# The floor that kesh-nm is measured against; bench/driver_cost.sh builds
# and runs everything itself, this target only keeps the program compiling.
add_executable(kesh_driver_minimal ${CMAKE_CURRENT_SOURCE_DIR}/driver_minimal.c)
# Compiled and linked as the programs are (driver/CMakeLists.txt,
# pex/CMakeLists.txt, cmake/KeshTargets.cmake): bound at start, unused
# sections dropped, libraries only as needed.
target_compile_options(kesh_driver_minimal PRIVATE -ffunction-sections -fdata-sections)
target_link_options(kesh_driver_minimal PRIVATE
    "LINKER:--as-needed" "LINKER:--gc-sections" "LINKER:-z,now")
if(KESH_STATIC)
    target_link_options(kesh_driver_minimal PRIVATE -static)
endif()

# The timing harness bench/driver_cost.sh compiles for its wall times.
add_executable(kesh_driver_pairs ${CMAKE_CURRENT_SOURCE_DIR}/driver_pairs.c)
# KESH_WARNINGS carries the builder's C++ warning options: not for C.
target_compile_options(kesh_driver_pairs PRIVATE -Wall -Wextra -Wpedantic)
target_link_libraries(kesh_driver_pairs PRIVATE m)
