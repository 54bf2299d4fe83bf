#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds kesh, installs it into ./stage with the sample plug-in, and runs
# kesh-ar, kesh-ranlib and kesh-nm on two small C files, showing each command
# and what it prints. Run from anywhere: ./scripts/demo.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stage="$top/stage"
work="$top/stage/demo"
build="$top/build/default"

heading() { printf '\n\033[1m== %s ==\033[0m\n' "$1"; }
# Shows a command the way a user would type it, then runs it.
show() {
    printf '\033[36m$ %s\033[0m\n' "$*"
    "$@"
}

cd "$top"
heading "Build (cmake --preset default)"
cmake --preset default >/dev/null
cmake --build --preset default --parallel 2 --target kesh-ar kesh-nm kesh-ranlib kesh_sample_plugin >/dev/null
echo "built: $build/driver/kesh-ar, kesh-nm, kesh-ranlib"

heading "Install into ./stage, with the sample plug-in"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
cmake --install "$build" --prefix "$stage" --component sample_plugin >/dev/null
(cd "$stage" && find . -type f -o -type d -empty | grep -v '^\.$' | sort | sed 's|^\./|  stage/|')

heading "Two small C files"
mkdir -p "$work"
cd "$work"
printf 'int hello(void) { return 42; }\n' > hello.c
printf 'int counter = 1;\nint bump(void) { return ++counter; }\n' > counter.c
show cc -c hello.c counter.c

# The programs find their plug-in relative to where they are installed.
export PATH="$stage/bin:$PATH"
unset KESH_EXEC_PREFIX

heading "Archive them: kesh-ar runs ar --plugin <plug-in> -rcs ..."
show kesh-ar rcs libdemo.a hello.o counter.o
show kesh-ar t libdemo.a

heading "Index the archive"
show kesh-ranlib libdemo.a

heading "List its symbols"
show kesh-nm libdemo.a

heading "What went wrong looks like this"
show kesh-nm -B || echo "(exit status $?)"

heading "Done"
echo "Installed tree: $stage   (man pages: man -l $stage/share/man/man1/kesh-ar.1)"
