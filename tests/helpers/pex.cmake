# Child programs of the process-execution tests.
kesh_helper(pex_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/pex_child.cpp)
target_include_directories(pex_child PRIVATE ${PROJECT_SOURCE_DIR}/tests)
