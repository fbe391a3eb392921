# SPDX-License-Identifier: ISC
# Shared by the toolchain files of the targets whose libraries come from
# Debian's multiarch packages (scripts/setup-cross.sh installs them): the
# caller sets vt_triple (the GNU triplet of the cross compiler, also the
# multiarch folder unless vt_multiarch says otherwise) and vt_qemu.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT vt_multiarch)
  set(vt_multiarch ${vt_triple})
endif()
set(CMAKE_C_COMPILER ${vt_triple}-gcc)
set(CMAKE_CXX_COMPILER ${vt_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${vt_multiarch})
# The target's libraries live beside the host's, under /usr/lib/<multiarch>,
# where the cross compiler and qemu's dynamic loader look for them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${vt_qemu})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${vt_multiarch}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
