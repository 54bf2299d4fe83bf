// SPDX-License-Identifier: BSD-2-Clause
// Temporary directory and temporary files.
//
// The directory is chosen once per process, from TMPDIR, TMP, TEMP, then
// "/tmp/", "/var/tmp", "/tmp", and "." when nothing else is usable; the
// string returned ends in '/', lives until exit and must not be freed.
// temp_file_create() makes a new empty file there, closed on return, whose
// name (owned by the caller) is directory + prefix + six unique characters +
// suffix; where mkstemps replaces every trailing 'X' (BSD libc), a prefix
// ending in 'X' has those letters replaced too. A file that cannot be created
// is reported on stderr and the process aborts: callers never see a failure.
#pragma once

const char *temp_dir_choose(void);
char *temp_file_create(const char *prefix, const char *suffix);
char *temp_file_create_default(const char *suffix);
