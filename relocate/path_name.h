// SPDX-License-Identifier: BSD-2-Clause
// POSIX path-name routines.
//
// path_basename() points into its argument just past the last '/' (the whole
// string when there is none) and allocates nothing. path_canonical() returns a
// new malloc'd string owned by the caller: the realpath() of its argument, or
// a plain copy when that cannot be resolved; null only when the copy itself
// cannot be allocated.
#pragma once

const char *path_basename(const char *path);
char *path_canonical(const char *path);
