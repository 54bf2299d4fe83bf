#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian package from a clean copy of the tree (the tracked files,
# with their uncommitted changes), checks it with lintian, installs it, runs
# the installed kesh-ar, kesh-ranlib and kesh-nm on a real archive with the
# sample plug-in where the package's layout expects the toolchain's, and
# removes the package again, whatever happened. Needs root (dpkg -i) and the
# packages of scripts/install-deps.sh --all.
#
# The Debian directory lives in packaging/debian: an upstream tree with a
# debian/ of its own at the top would stand in the way of the distribution's
# packaging. The copy gets it as debian/.
#
# Usage: scripts/package-deb.sh [output directory]   (default: build/deb)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$top/build/deb}
work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-deb.XXXXXX")
package=kesh
plugin_dir=""
made_dirs=""

cleanup() {
    local status=$?
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
        dpkg --purge "$package" >/dev/null || status=1
    fi
    if [ -n "$plugin_dir" ]; then
        rm -f "$plugin_dir/libtarn_plugin.so"
        # Only the directories made here, deepest first.
        for dir in $made_dirs; do rmdir "$dir" 2>/dev/null || true; done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

if [ "$(id -u)" -ne 0 ]; then
    echo "package-deb.sh: installing the package needs root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    echo "package-deb.sh: $package is installed already; remove it first" >&2
    trap - EXIT
    rm -rf "$work"
    exit 1
fi

version=$(dpkg-parsechangelog -l "$top/packaging/debian/changelog" -S Version)
upstream=${version%-*}
project_version=$(sed -n 's/^project(kesh VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt")
if [ "$upstream" != "$project_version" ]; then
    echo "package-deb.sh: packaging/debian/changelog is at $upstream, the project at $project_version" >&2
    exit 1
fi
src="$work/$package-$upstream"
mkdir -p "$src"
# The tracked files as they are now: a commit of the work tree when it has
# changes, HEAD otherwise.
snapshot=$(git -C "$top" stash create)
git -C "$top" archive --format=tar "${snapshot:-HEAD}" | tar -x -C "$src"
cp -r "$src/packaging/debian" "$src/debian"

echo "== dpkg-buildpackage ($package $version)"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc)
changes=$(ls "$work"/"${package}_${version}"_*.changes)
deb=$(ls "$work"/"${package}_${version}"_*.deb)

echo "== lintian"
lintian --fail-on error,warning --display-info "$changes"

echo "== install"
dpkg -i "$deb"

# The toolchain's plug-in place, as the package's build laid it out.
cache="$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/CMakeCache.txt"
[ -f "$cache" ] || cache=$(ls "$src"/obj-*/CMakeCache.txt)
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
triplet=$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
[ "$(setting KESH_TARGET_TRIPLET)" = "$triplet" ] || {
    echo "package-deb.sh: the package was built for $(setting KESH_TARGET_TRIPLET), not $triplet" >&2
    exit 1
}
plugin_dir="/usr/libexec/$(setting KESH_TOOLCHAIN_SUBDIR)/$triplet/$(setting KESH_TOOL_VERSION)"
dir=$plugin_dir
while [ ! -d "$dir" ]; do made_dirs="$made_dirs $dir"; dir=$(dirname "$dir"); done
mkdir -p "$plugin_dir"
install -m 0644 "$(dirname "$cache")/driver/libtarn_plugin.so" "$plugin_dir/"

echo "== the installed programs with the sample plug-in in $plugin_dir"
cd "$work"
printf 'int hello(void) { return 42; }\n' > hello.c
printf 'int counter = 1;\nint bump(void) { return ++counter; }\n' > counter.c
cc -c hello.c counter.c
unset KESH_EXEC_PREFIX KESH_SAMPLE_PLUGIN_ANNOUNCED
# run <name> <command...>: the command with the system's tools only, as a
# user's shell finds them; its output in <name>.out and <name>.err.
run() {
    local name=$1
    shift
    PATH=/usr/bin:/bin "$@" > "$name.out" 2> "$name.err" || {
        echo "package-deb.sh: $* failed:" >&2
        cat "$name.err" >&2
        exit 1
    }
}
run ar /usr/bin/kesh-ar rcs libdemo.a hello.o counter.o
run ranlib /usr/bin/kesh-ranlib libdemo.a
run nm /usr/bin/kesh-nm libdemo.a
run trace env KESH_TRACE=1 /usr/bin/kesh-nm libdemo.a
cat nm.out
for tool in ar ranlib nm; do
    grep -q "sample plug-in libtarn_plugin.so loaded" $tool.err || {
        echo "package-deb.sh: kesh-$tool did not load the plug-in:" >&2
        cat $tool.err >&2
        exit 1
    }
done
for symbol in "T hello" "T bump" "D counter"; do
    grep -q " $symbol\$" nm.out || {
        echo "package-deb.sh: kesh-nm did not list '$symbol'" >&2
        exit 1
    }
done
grep -q "running '/usr/bin/nm' '--plugin' '$plugin_dir/libtarn_plugin.so' 'libdemo.a'" trace.err || {
    echo "package-deb.sh: kesh-nm did not run nm with the plug-in from $plugin_dir:" >&2
    cat trace.err >&2
    exit 1
}

mkdir -p "$out"
cp "$work"/*.deb "$work"/*.buildinfo "$changes" "$out/"
echo "== $package $version built, checked, installed, run and removed; packages in $out"
