# SPDX-License-Identifier: ISC
# i386: 32-bit long and pointers, and no SSE2 in Debian's baseline (i686),
# run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(vt_triple i686-linux-gnu)
set(vt_multiarch i386-linux-gnu)
set(vt_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
