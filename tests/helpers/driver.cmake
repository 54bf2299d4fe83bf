# SPDX-License-Identifier: BSD-2-Clause
# Children of the tests of kesh-ar, kesh-nm and kesh-ranlib. Built without
# sanitizers: the fake tool must hold no descriptor of its own when it lists
# them, and the plug-in is loaded into the system tools.
add_executable(kesh_fake_tool driver_fake_tool.cpp)
set_target_properties(kesh_fake_tool PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
target_compile_options(kesh_fake_tool PRIVATE ${KESH_WARNINGS})

add_library(kesh_test_plugin MODULE driver_test_plugin.cpp)
set_target_properties(kesh_test_plugin PROPERTIES
    COMPILE_OPTIONS "" LINK_OPTIONS "" CXX_VISIBILITY_PRESET hidden)
target_compile_options(kesh_test_plugin PRIVATE ${KESH_WARNINGS})
