# 64-bit RISC-V Linux (Debian's riscv64) with g++-riscv64-linux-gnu:
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake
# Debian 12 has no riscv64 packages: Nettle comes from Debian 13 there.
set(GAME_CLIENT_CROSS_TRIPLET riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
