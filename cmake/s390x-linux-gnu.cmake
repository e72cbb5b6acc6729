# 64-bit IBM Z Linux, big-endian (Debian's s390x) with g++-s390x-linux-gnu:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# Big-endian: a byte-order fault in the client shows here.
set(GAME_CLIENT_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
