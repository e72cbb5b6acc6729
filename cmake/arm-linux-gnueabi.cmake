# 32-bit ARM Linux, ARMv5TE soft-float (Debian's armel) with g++-arm-linux-gnueabi:
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
# ARMv5TE code runs on the ARMv6 ARM1176 of the Raspberry Pi Zero and Pi 1,
# which cannot run the armhf (ARMv7) build; its tests run on that processor.
set(GAME_CLIENT_CROSS_TRIPLET arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
