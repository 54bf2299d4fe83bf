// SPDX-License-Identifier: BSD-2-Clause
// The installation directory relative to the running program.
//
// relocate_prefix(program, bin_prefix, prefix) rewrites `prefix` so that it
// hangs off the directory the program really lives in the same way it hangs
// off `bin_prefix`: the program's directory, one "../" per component of
// `bin_prefix` below what it shares with `prefix`, then the rest of `prefix`.
// A bare program name is looked up first along PATH, read with getenv();
// found nowhere there (or with PATH unset), the name itself is used, which
// is a file in the current directory if anything.
//
// Allocates with malloc directly and never ends the process: every failure,
// allocation included, is a null result, and a null result also means "no
// relocation applies" (the program sits in `bin_prefix`). A non-null result
// is owned by the caller; every other allocation is released before return.
#pragma once

// Resolves symbolic links in the program's path.
char *relocate_prefix(const char *program, const char *bin_prefix, const char *prefix);
// Uses the program's path as found.
char *relocate_prefix_unresolved(const char *program, const char *bin_prefix, const char *prefix);
char *relocate_prefix_common(const char *program, const char *bin_prefix, const char *prefix,
                             bool resolve_links);

// The path relocate_prefix() starts from, as a new string: the program found
// along PATH when bare, links resolved. relocate_prefix_unresolved() on it
// gives what relocate_prefix() gives on `program`, so a caller relocating
// several prefixes looks the program up and resolves it once. Null for a
// null program or a failed allocation. *found_on_path (when not null) is
// set true only when `program` is a bare name, an executable regular file
// of that name was found along PATH, and the result is that file: a caller
// that must not take a bare name from the current directory can tell.
char *relocate_program_path(const char *program, bool *found_on_path);
// relocate_program_path() for a bare name that must not be taken from the
// current directory: the file PATH gives for it, links resolved, or null
// when PATH gives none (or is unset), when `program` is null or holds a
// '/', or when allocation fails. Nothing is looked up but PATH's candidates:
// the current directory only where an empty or relative element names it.
char *relocate_program_on_path(const char *program);
