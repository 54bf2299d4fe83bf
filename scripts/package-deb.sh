#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian source and binary packages from a clean copy of the tree
# (the tracked files, with their uncommitted changes), checks them with
# lintian at every level, and then INSTALLS INTO THE RUNNING SYSTEM: dpkg -i
# of the package, and the sample plug-in placed where the package's layout
# expects the toolchain's (the directory and file name the build gives it:
# below /usr/libexec with the package's settings). It runs the
# installed kesh-ar, kesh-ranlib and kesh-nm on a real archive, then purges
# the package and removes the plug-in and the directories it made, whatever
# happened. It refuses to run over an installed kesh or an existing plug-in,
# and it takes a lock (flock on /run/lock/kesh-package-deb.lock) so that two
# runs cannot interleave. Needs root (dpkg -i) and the packages of
# scripts/install-deps.sh --all. Meant for CI and throwaway machines.
#
# The Debian directory lives in packaging/debian: an upstream tree with a
# debian/ of its own at the top would stand in the way of the distribution's
# packaging. The copy gets it as debian/.
#
# Usage: scripts/package-deb.sh [output directory]   (default: build/deb)
set -euo pipefail

lock=/run/lock/kesh-package-deb.lock
if [ "$(id -u)" -ne 0 ]; then
    echo "package-deb.sh: installing the package into this system needs root" >&2
    exit 1
fi
# The whole run holds the lock: flock(1) keeps it for as long as the script
# runs and, with --close, no command the script starts inherits it, so a
# process left behind cannot keep the next run waiting.
if [ "${KESH_PACKAGE_DEB_LOCKED:-}" != "$lock" ]; then
    mkdir -p "$(dirname "$lock")"
    flock --nonblock "$lock" true || echo "package-deb.sh: waiting for the run that holds $lock" >&2
    KESH_PACKAGE_DEB_LOCKED=$lock exec flock --close "$lock" "$BASH" "${BASH_SOURCE[0]}" "$@"
fi
unset KESH_PACKAGE_DEB_LOCKED
echo "== package-deb.sh: builds kesh, then installs it and a sample plug-in into this system, and removes both at the end"

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$top/build/deb}
package=kesh
# What this run put into the system, for cleanup to take out again.
installed_here=""
plugin_file=""
made_dirs=""

# The package's state in dpkg's database ("not-installed" when unknown).
package_state() {
    dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed
}
if [ "$(package_state)" != not-installed ]; then
    echo "package-deb.sh: $package is in dpkg's database already ($(package_state)); purge it first" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kesh-deb.XXXXXX")
cleanup() {
    local status=$?
    if [ -n "$installed_here" ]; then
        echo "== purging $package from this system"
        dpkg --purge "$package" >/dev/null || status=1
    fi
    if [ -n "$plugin_file" ]; then
        echo "== removing $plugin_file"
        rm -f "$plugin_file"
        # Only the directories made here, deepest first.
        for dir in $made_dirs; do rmdir "$dir" 2>/dev/null || true; done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

version=$(dpkg-parsechangelog -l "$top/packaging/debian/changelog" -S Version)
upstream=${version%-*}
project_version=$(sed -n 's/^project(kesh VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt")
if [ "$upstream" != "$project_version" ]; then
    echo "package-deb.sh: packaging/debian/changelog is at $upstream, the project at $project_version" >&2
    exit 1
fi
src="$work/$package-$upstream"
# The tracked files as they are now: a commit of the work tree when it has
# changes, HEAD otherwise. They are the upstream tarball, and the tree the
# package is built in is that tarball unpacked, with debian/ added.
snapshot=$(git -C "$top" stash create)
git -C "$top" archive --format=tar --prefix="$package-$upstream/" "${snapshot:-HEAD}" |
    xz -9 >"$work/${package}_$upstream.orig.tar.xz"
tar -x -C "$work" -f "$work/${package}_$upstream.orig.tar.xz"
cp -r "$src/packaging/debian" "$src/debian"

echo "== dpkg-buildpackage: source and binary packages ($package $version)"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc)
changes=$(ls "$work"/"${package}_${version}"_*.changes)
deb=$(ls "$work"/"${package}_${version}"_*.deb)

# Every tag at every level, source package included; the tags that cannot
# go yet are listed here, and packaging/debian/README says why each stays.
# Any other tag fails the run, and so does a listed one that went away.
echo "== lintian --pedantic --display-info --display-experimental"
expected_tags="kesh source: debian-watch-file-is-missing
kesh source: no-homepage-field
kesh source: upstream-metadata-file-is-missing
kesh source: very-long-line-length-in-source-file"
lintian --pedantic --display-info --display-experimental --fail-on none "$changes" | tee "$work/lintian.out"
sed -E 's/^[A-Z]: ([^:]+): ([^ ]+).*/\1: \2/' "$work/lintian.out" | LC_ALL=C sort -u >"$work/lintian.tags"
if ! printf '%s\n' "$expected_tags" | LC_ALL=C diff -u --label expected --label lintian - "$work/lintian.tags"; then
    echo "package-deb.sh: lintian's tags differ from the expected ones (lines above): mend the package, or update the list here and packaging/debian/README" >&2
    exit 1
fi

echo "== installing $package into this system (dpkg -i)"
installed_here=yes
dpkg -i "$deb"

# The sample plug-in, put where the build's own layout puts the toolchain's:
# its install component, staged, gives the directory and the file name.
objdir=$(dirname "$(ls "$src"/obj-*/CMakeCache.txt)")
setting() { sed -n "s/^$1:[A-Z]*=//p" "$objdir/CMakeCache.txt"; }
triplet=$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
[ "$(setting KESH_TARGET_TRIPLET)" = "$triplet" ] || {
    echo "package-deb.sh: the package was built for $(setting KESH_TARGET_TRIPLET), not $triplet" >&2
    exit 1
}
DESTDIR="$work/plugin-stage" cmake --install "$objdir" --component sample_plugin >/dev/null
staged=$(cd "$work/plugin-stage" && find . -type f -printf '/%P\n')
plugin_name=$(setting KESH_PLUGIN_FILE_NAME)
plugin_suffix="/$(setting KESH_TOOLCHAIN_SUBDIR)/$triplet/$(setting KESH_TOOL_VERSION)/$plugin_name"
if [[ $staged == *$'\n'* || $staged != /?*"$plugin_suffix" ]]; then
    echo "package-deb.sh: the sample plug-in's install gave '$staged', not one <libexecdir>$plugin_suffix" >&2
    exit 1
fi
plugin_dir=$(dirname "$staged")
if [ -e "$staged" ]; then
    echo "package-deb.sh: $staged exists already (a toolchain's plug-in?); not replacing it" >&2
    exit 1
fi
dir=$plugin_dir
while [ ! -d "$dir" ]; do made_dirs="$made_dirs $dir"; dir=$(dirname "$dir"); done
echo "== placing the sample plug-in in this system: $staged"
plugin_file=$staged
mkdir -p "$plugin_dir"
install -m 0644 "$work/plugin-stage$staged" "$plugin_file"

echo "== the installed programs with the sample plug-in"
mkdir "$work/demo"
cd "$work/demo"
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
    grep -q "sample plug-in $plugin_name loaded" $tool.err || {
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
grep -qF "running /usr/bin/nm --plugin $plugin_file libdemo.a" trace.err || {
    echo "package-deb.sh: kesh-nm did not run nm with the plug-in $plugin_file:" >&2
    cat trace.err >&2
    exit 1
}

mkdir -p "$out"
(cd "$work" && cp ./*.dsc ./*.orig.tar.* ./*.debian.tar.* ./*.deb ./*.buildinfo ./*.changes "$out/")
echo "== $package $version built, checked, installed into this system, run; packages in $out (purged and removed below)"
