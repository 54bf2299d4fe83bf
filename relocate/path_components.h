// SPDX-License-Identifier: BSD-2-Clause
// Cutting a path into components.
//
// Each component runs up to and including the run of '/' that ends it; the
// text after the last run, when non-empty, is the last component. The
// components concatenate back to the path byte for byte. The array is
// null-terminated, its count comes back through `count`, and the caller owns
// the array and every component (path_components_free releases both). An
// empty path, or memory exhaustion, yields null with `count` untouched.
#pragma once

char **split_path_components(const char *path, int *count);
void path_components_free(char **components);
