#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Reads programs built for FreeBSD, without running them, and checks that
# each binds every symbol it imports when it starts: its dynamic section
# holds BIND_NOW, the flag DF_BIND_NOW or the flag DF_1_NOW (-z now). The
# vfork child calls the C library, and a lazily bound program would have the
# dynamic linker resolve those calls in it (pex/posix/posix.h, Binding). A
# program without a dynamic section (a static link) binds nothing at run
# time and passes.
#
#   scripts/check-freebsd-binding.sh <file>...
#
# Exits 1 naming each file that fails. Needs llvm-readelf-19 (or LLVM_READELF).
set -eu

readelf=${LLVM_READELF:-llvm-readelf-19}
[ $# -ge 1 ] || { echo "usage: $0 <file>..." >&2; exit 2; }

failed=0
for file in "$@"; do
    name=$(basename "$file")
    dynamic=$("$readelf" -d "$file")
    # One line per entry: "0x... (TAG) value"; none without a dynamic section.
    if ! echo "$dynamic" | grep -q '^ *0x[0-9a-f]* (NULL)'; then
        echo "$name: no dynamic section: nothing is bound at run time"
        continue
    fi
    now=$(echo "$dynamic" | awk '
        $2 == "(BIND_NOW)" { print "BIND_NOW" }
        $2 == "(FLAGS)" { for (i = 3; i <= NF; i++) if ($i == "BIND_NOW") print "FLAGS BIND_NOW" }
        $2 == "(FLAGS_1)" { for (i = 3; i <= NF; i++) if ($i == "NOW") print "FLAGS_1 NOW" }' | tr '\n' ' ')
    if [ -n "$now" ]; then
        echo "$name: binds at start: ${now% }"
    else
        echo "$name: FAIL: bound lazily: no BIND_NOW, FLAGS BIND_NOW or FLAGS_1 NOW"
        failed=1
    fi
done
exit $failed
