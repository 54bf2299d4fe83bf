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
