# SPDX-License-Identifier: ISC
# arm64 (AArch64), little-endian, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(vt_triple aarch64-linux-gnu)
set(vt_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
