# 32-bit x86 Linux (Debian's i386, whose multiarch folder is i386-linux-gnu)
# with g++-i686-linux-gnu:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(GAME_CLIENT_CROSS_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
