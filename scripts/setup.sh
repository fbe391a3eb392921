#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs every Debian package that the build, the tools, the tests and the
# benchmarks need, and only the ones that are missing (lintian and devscripts,
# for hardening-check, are the package test's checkers). Documentation folders
# are never unpacked. Quick when everything is present. sox alone reads and
# writes no CAF, Wave64 or FLAC: libsox-fmt-all holds those formats, which the
# container and input tests have sox write.
set -eu

packages="g++ cmake make pkg-config libogg-dev libvorbis-dev libflac-dev libtag1-dev libgtest-dev
ffmpeg sox libsox-fmt-all valgrind clang libclang-rt-14-dev groff man-db dpkg-dev file lintian
devscripts"

# Once foreign architectures are enabled (make check-cross does), a bare name
# may match several installed instances; ask for the native one, or the
# architecture-independent one.
native=$(dpkg --print-architecture)
installed() {
	for qualified in "$1:$native" "$1:all"; do
		dpkg-query -W -f='${Status}\n' "$qualified" 2>/dev/null |
			grep -q '^install ok installed$' && return 0
	done
	return 1
}

missing=""
for pkg in $packages; do
	installed "$pkg" || missing="$missing $pkg"
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
	as_root=""
elif command -v sudo >/dev/null 2>&1; then
	as_root="sudo"
else
	echo "setup: need root or sudo to install:$missing" >&2
	exit 1
fi

echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq -o DPkg::Lock::Timeout=900
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends \
	-o DPkg::Options::=--path-exclude=/usr/share/doc/* -o DPkg::Lock::Timeout=900 $missing
