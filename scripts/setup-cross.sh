#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs what the cross-architecture run needs on a Debian 12 x86-64
# machine, and only what is missing: qemu-user, the cross compilers for
# arm64, i386 and s390x, and the target's libogg, libvorbis, libFLAC, TagLib
# and googletest.
# arm64 and i386 take the library packages through multiarch. s390x's
# packages may trail the native C library on the mirror, which multiarch
# would refuse (libc6 must be the same version for every architecture), so
# they are unpacked into a sysroot of their own instead:
# build-cross/sysroot-s390x, where cmake/s390x.cmake looks for it; the
# programs then run on the cross compiler's own C and C++ libraries.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(dpkg --print-architecture)
sysroot=$root/build-cross/sysroot-s390x
libraries="libogg0 libogg-dev libvorbis0a libvorbisenc2 libvorbisfile3 libvorbis-dev libflac12
libflac-dev libtag1v5-vanilla libtag1v5 libtag1-dev zlib1g zlib1g-dev libgtest-dev"

if [ "$(id -u)" -eq 0 ]; then
	as_root=""
elif command -v sudo >/dev/null 2>&1; then
	as_root="sudo"
else
	as_root="need-root"
fi

# Names are qualified: with foreign architectures enabled a bare name may
# match several installed instances.
installed() {
	dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

wanted="qemu-user:$native g++-aarch64-linux-gnu:$native g++-i686-linux-gnu:$native
g++-s390x-linux-gnu:$native"
for arch in arm64 i386; do
	for pkg in $libraries libstdc++6; do
		wanted="$wanted $pkg:$arch"
	done
done

missing=""
for pkg in $wanted; do
	installed "$pkg" || missing="$missing $pkg"
done
enabled=$(dpkg --print-foreign-architectures)
need_archs=""
for arch in arm64 i386 s390x; do
	printf '%s\n' "$enabled" | grep -qx "$arch" || need_archs="$need_archs $arch"
done
# The sysroot's stamp names the packages unpacked into it: a list that has
# grown since unpacks it again.
stamp="$libraries (merged /usr)"
[ "$(cat "$sysroot/.complete" 2>/dev/null)" = "$stamp" ] || need_sysroot=1

if [ -z "$missing" ] && [ -z "$need_archs" ] && [ -z "${need_sysroot:-}" ]; then
	exit 0
fi
if [ "$as_root" = need-root ]; then
	echo "setup-cross: need root or sudo to install:$missing$need_archs" >&2
	exit 1
fi

export DEBIAN_FRONTEND=noninteractive
for arch in $need_archs; do
	$as_root dpkg --add-architecture "$arch"
done
$as_root apt-get update -qq -o DPkg::Lock::Timeout=900
if [ -n "$missing" ]; then
	echo "setup-cross: installing$missing" >&2
	# shellcheck disable=SC2086
	$as_root apt-get install -y -qq --no-install-recommends \
		-o DPkg::Options::=--path-exclude=/usr/share/doc/* \
		-o DPkg::Lock::Timeout=900 $missing
fi

if [ -n "${need_sysroot:-}" ]; then
	echo "setup-cross: unpacking the s390x libraries into $sysroot" >&2
	rm -rf "$sysroot"
	mkdir -p "$sysroot/debs"
	s390x_names=""
	for pkg in $libraries; do
		s390x_names="$s390x_names $pkg:s390x"
	done
	# shellcheck disable=SC2086
	(cd "$sysroot/debs" && apt-get download -qq $s390x_names)
	for deb in "$sysroot"/debs/*.deb; do
		dpkg-deb -x "$deb" "$sysroot"
	done
	# Some libraries (zlib) ship under /lib, their development links point
	# there from /usr/lib by absolute names: merged into /usr/lib, as on a
	# merged-/usr system, and the links made to point inside the sysroot.
	if [ -d "$sysroot/lib" ]; then
		cp -a "$sysroot/lib/." "$sysroot/usr/lib/"
		rm -rf "$sysroot/lib"
	fi
	find "$sysroot/usr" -type l | while read -r link; do
		target=$(readlink "$link")
		case $target in
		/lib/*) ln -sfn "$sysroot/usr$target" "$link" ;;
		/*) ln -sfn "$sysroot$target" "$link" ;;
		esac
	done
	rm -rf "$sysroot/debs" "$sysroot/usr/share/doc"
	printf '%s' "$stamp" > "$sysroot/.complete"
fi
