# 64-bit POWER Linux, little-endian (Debian's ppc64el) with g++-powerpc64le-linux-gnu:
#   cmake -S . -B build-ppc64le -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake
set(GAME_CLIENT_CROSS_TRIPLET powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
