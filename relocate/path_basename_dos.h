// SPDX-License-Identifier: BSD-2-Clause
// Base name of a path that may start with a drive letter ("C:") and may use
// '/' and '\\' as separators, mixed. Returns a pointer into the argument at
// the start of its last component; no allocation, no failure.
#pragma once

const char *path_basename_dos(const char *path);
