# SPDX-License-Identifier: ISC
# s390x: 64-bit and big-endian, run under qemu-s390x. Its library packages
# are unpacked into a sysroot of their own (scripts/setup-cross.sh); the
# programs run on the cross compiler's C and C++ libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

get_filename_component(vt_sysroot ${CMAKE_CURRENT_LIST_DIR}/../build-cross/sysroot-s390x ABSOLUTE)
set(vt_libdir ${vt_sysroot}/usr/lib/s390x-linux-gnu)
if(NOT EXISTS ${vt_libdir})
  message(FATAL_ERROR "no s390x libraries in ${vt_sysroot}: run scripts/setup-cross.sh")
endif()

set(CMAKE_FIND_ROOT_PATH ${vt_sysroot} /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${vt_libdir}/pkgconfig:${vt_sysroot}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${vt_sysroot})
# libvorbis names libogg as a dependency; the linker finds it only when told
# where.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${vt_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${vt_libdir}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu -E LD_LIBRARY_PATH=${vt_libdir})
