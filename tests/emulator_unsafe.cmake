# SPDX-License-Identifier: BSD-2-Clause
# kesh_emulator_unsafe(<Suite.Case> <reason>): labels one test case that
# cannot pass under qemu-user "emulator-unsafe", so that the presets that run
# the suite emulated leave it out (the label is set everywhere; only those
# presets filter on it). Call it after the kesh_test that holds the case,
# with the reason in one line. A case that no longer exists stops ctest with
# "Can not find test", so the list cannot go stale unnoticed.
function(kesh_emulator_unsafe test_case reason)
    if(KESH_TESTS_LINK_ONLY)
        return() # no cases registered
    endif()
    string(MAKE_C_IDENTIFIER "${test_case}" id)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/emulator_unsafe_${id}.cmake")
    file(WRITE "${file}"
        "# ${reason}\nset_tests_properties(\"${test_case}\" PROPERTIES LABELS emulator-unsafe)\n")
    # Read by ctest after the discovered tests of this directory.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
