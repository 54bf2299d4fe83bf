# SPDX-License-Identifier: BSD-2-Clause
# The floor that kesh-nm is measured against; bench/driver_cost.sh builds
# and runs everything itself, this target only keeps the program compiling.
add_executable(kesh_driver_minimal ${CMAKE_CURRENT_SOURCE_DIR}/driver_minimal.c)
