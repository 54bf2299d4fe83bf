# SPDX-License-Identifier: BSD-2-Clause
# Character tables and the drive-letter aware base name.
kesh_test(relocate_chars_test
    SOURCES char_class_test.cpp path_basename_dos_test.cpp
    LIBS kesh_relocate)
