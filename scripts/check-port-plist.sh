#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks the FreeBSD port's pkg-plist against what the port installs, without
# a FreeBSD machine: configures the tree with the settings of
# packaging/freebsd/Makefile as the ports framework gives them (PREFIX
# /usr/local, CONFIGURE_TARGET as on FreeBSD 15.0/aarch64, the Makefile's
# CMAKE_ARGS, CMAKE_ON and CMAKE_OFF), builds the programs, stages the
# install under DESTDIR, compresses the manual pages as the framework does,
# and compares the staged files (and empty directories, as @dir lines) with
# pkg-plist line for line, its %%KEY%% substitutions from PLIST_SUB expanded.
# First it checks the Makefile for what a ports reviewer looks at before
# anything else: no licence header, COMMENT in the Porter's Handbook's form,
# WWW, and the binutils port as RUN_DEPENDS.
#
# Usage: scripts/check-port-plist.sh [build directory]   (default: build/port)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port="$top/packaging/freebsd"
build=${1:-$top/build/port}
prefix=/usr/local
configure_target=aarch64-portbld-freebsd15.0
stage="$build/stage"

# The value of a make variable of the port's Makefile, continuation lines
# joined, with the framework's variables this check knows expanded.
make_var() {
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$port/Makefile" |
        sed -n "s/^$1[?+]*=[[:space:]]*//p" |
        sed -e "s|\${CONFIGURE_TARGET}|$configure_target|g" -e "s|\${PREFIX}|$prefix|g" \
            -e 's/[[:space:]]*#.*//' -e 's/[[:space:]]\+/ /g'
}

# port_fault <text>: one way the Makefile departs from the ports' rules.
makefile_faults=0
port_fault() {
    echo "check-port-plist.sh: packaging/freebsd/Makefile: $1" >&2
    makefile_faults=$((makefile_faults + 1))
}
# Port Makefiles carry no licence or copyright header (LICENSE says it).
if [[ $(head -n 1 "$port/Makefile") != PORTNAME=* ]]; then
    port_fault "the first line must be PORTNAME, with no header above it"
fi
if grep -qiE 'SPDX-License-Identifier|copyright' "$port/Makefile"; then
    port_fault "a licence or copyright line; ports carry none"
fi
# COMMENT: under 70 characters, a capital first, no article in front, no
# period at the end, not the port's own name.
comment=$(make_var COMMENT)
if [ -z "$comment" ] || [ ${#comment} -gt 70 ] || [[ $comment != [A-Z]* ]] ||
    [[ $comment =~ ^(A|An|The)\  ]] || [[ $comment == *. ]] || [[ ${comment,,} == *"$(make_var PORTNAME)"* ]]; then
    port_fault "COMMENT '$comment' is not in the Handbook's form"
fi
grep -q '^WWW=' "$port/Makefile" || port_fault "no WWW line"
# The system's ar, nm and ranlib on FreeBSD do not take --plugin as the
# programs need; the binutils port's do.
if ! [[ " $(make_var RUN_DEPENDS) " =~ \ \$\{LOCALBASE\}/bin/(ar|nm|ranlib):devel/binutils\  ]]; then
    port_fault "RUN_DEPENDS must name \${LOCALBASE}/bin/ar (or nm, ranlib) from devel/binutils"
fi
if [ "$makefile_faults" -ne 0 ]; then
    exit 1
fi

version=$(make_var DISTVERSION)
project_version=$(sed -n 's/^project(kesh VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt")
if [ "$version" != "$project_version" ]; then
    echo "check-port-plist.sh: the port is at $version, the project at $project_version" >&2
    exit 1
fi

args=(-DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release)
read -r -a port_args <<<"$(make_var CMAKE_ARGS)"
args+=("${port_args[@]}")
for name in $(make_var CMAKE_ON); do args+=("-D$name:BOOL=ON"); done
for name in $(make_var CMAKE_OFF); do args+=("-D$name:BOOL=OFF"); done
if ! printf '%s\n' "${args[@]}" | grep -q "^-DKESH_TARGET_TRIPLET[:=].*$configure_target\$"; then
    echo "check-port-plist.sh: the Makefile does not set KESH_TARGET_TRIPLET from CONFIGURE_TARGET" >&2
    exit 1
fi

echo "== configure: ${args[*]}"
rm -rf "$build"
cmake -S "$top" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" --target kesh-ar kesh-nm kesh-ranlib >/dev/null
DESTDIR="$stage" cmake --install "$build" >/dev/null

# The framework compresses the manual pages of the staged tree.
find "$stage$prefix" -type f -path '*/man/man*/*' ! -name '*.gz' -exec gzip -9n {} +

staged="$build/staged.txt"
(
    cd "$stage$prefix"
    find . \( -type f -o -type l \) -printf '%P\n'
    find . -mindepth 1 -type d -empty -printf '@dir %P\n'
) | LC_ALL=C sort >"$staged"

# pkg-plist with PLIST_SUB's %%KEY%% replaced; @comment lines are not entries.
expected="$build/pkg-plist.expanded"
cp "$port/pkg-plist" "$expected"
for pair in PORTVERSION="$version" DISTVERSION="$version" $(make_var PLIST_SUB); do
    key=${pair%%=*}
    value=${pair#*=}
    value=${value#\"}
    value=${value%\"}
    sed -i "s|%%$key%%|$value|g" "$expected"
done
sed -i '/^@comment /d' "$expected"
if grep -n '%%' "$expected" >&2; then
    echo "check-port-plist.sh: pkg-plist has substitutions PLIST_SUB does not give" >&2
    exit 1
fi

if ! diff -u --label pkg-plist --label staged "$expected" "$staged"; then
    echo "check-port-plist.sh: pkg-plist and the staged tree differ (lines above)" >&2
    exit 1
fi
echo "== pkg-plist matches the staged tree ($(wc -l <"$staged") entries)"
