#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The musl build's kesh-ar, kesh-nm and kesh-ranlib, installed into a stage
# prefix, run on an object and an archive of LLVM intermediate code that
# only a plug-in can read. LLVM's gold plug-in (Debian's
# llvm-14-linker-tools) stands in for the toolchain's, as the host's GNU
# binutils can load it, where the installed layout expects the plug-in. The
# programs must be static (no dynamic loader named), pass that plug-in to
# the host's tools (their KESH_TRACE command line) and give the tools'
# results: the archive's index and both listings name the symbol.
#
# Usage: scripts/musl/check-installed.sh [build directory] (default: build/musl)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build/musl}" && pwd)
fail() {
    echo "check-installed.sh: $*" >&2
    exit 1
}
gold_plugin=$(cd "$(clang -print-resource-dir)/../.." && pwd)/LLVMgold.so
[ -r "$gold_plugin" ] || fail "clang's LLVMgold.so is not installed ($gold_plugin; package llvm-14-linker-tools)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-musl.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/stage"
cmake --install "$build" --prefix "$prefix" >/dev/null
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
versioned="$(setting CMAKE_INSTALL_LIBEXECDIR)/$(setting KESH_TOOLCHAIN_SUBDIR)/$(setting KESH_TARGET_TRIPLET)/$(setting KESH_TOOL_VERSION)"
[ -d "$prefix/$versioned" ] || fail "the installation has no $versioned"
plugin="$prefix/$versioned/$(setting KESH_PLUGIN_FILE_NAME)"
ln -s "$gold_plugin" "$plugin"

cd "$work"
for tool in ar nm ranlib; do
    program="$prefix/bin/kesh-$tool"
    [ -x "$program" ] || fail "kesh-$tool is not installed in $prefix/bin"
    if readelf --program-headers "$program" | grep -q INTERP; then
        fail "kesh-$tool names a dynamic loader: not a static program"
    fi
done
echo 'int kesh_musl_value(void) { return 26; }' >value.c
clang -flto -c value.c

# run <tool> <arguments...>: one installed program, traced; its standard
# output is left in <tool>.out.
run() {
    local tool=$1
    shift
    KESH_TRACE=1 PATH=/usr/bin:/bin "$prefix/bin/kesh-$tool" "$@" >"$tool.out" 2>"$tool.err" ||
        fail "kesh-$tool $* failed: $(cat "$tool.err")"
    # The trace's command line names the plug-in as the program found it,
    # relative to its own directory; the same file, its links kept. A plain
    # word stands bare there, any other in quotes.
    local passed
    passed=$(sed -En "s/.*: running .* --plugin ('([^']*)'|([^' ]*)).*/\2\3/p" "$tool.err")
    if [ -z "$passed" ] || [ "$(realpath -s "$passed")" != "$(realpath -s "$plugin")" ]; then
        fail "kesh-$tool did not pass the installed plug-in $plugin: $(cat "$tool.err")"
    fi
}
run ar rc libvalue.a value.o
run ranlib libvalue.a
nm --print-armap libvalue.a | grep -q '^kesh_musl_value in value.o' ||
    fail "the archive's index does not list kesh_musl_value"
run nm value.o
grep -q ' T kesh_musl_value$' nm.out || fail "kesh-nm value.o: $(cat nm.out)"
run nm libvalue.a
grep -q ' T kesh_musl_value$' nm.out || fail "kesh-nm libvalue.a: $(cat nm.out)"
echo "kesh-ar, kesh-ranlib and kesh-nm from $build, installed and static, ran the host's tools with $gold_plugin"
