// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_basename_dos.h"

#include "relocate/char_class.h"

const char *path_basename_dos(const char *path)
{
    const char *scan = path;
    // path[1] is read only when path[0] is a letter, hence not the terminator.
    if ((char_class_table[static_cast<unsigned char>(path[0])] & (CHAR_UPPER | CHAR_LOWER)) != 0 &&
        path[1] == ':')
        scan += 2;

    const char *base = scan;
    for (; *scan != '\0'; ++scan) {
        if (*scan == '/' || *scan == '\\')
            base = scan + 1;
    }
    return base;
}
