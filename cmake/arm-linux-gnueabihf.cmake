# 32-bit ARM Linux, ARMv7 hard-float (Debian's armhf: Raspberry Pi OS 32-bit)
# with g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armv7 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(GAME_CLIENT_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
