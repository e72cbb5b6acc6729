# Cross-building for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The C library is the cross toolchain's (/usr/aarch64-linux-gnu). Nettle for
# arm64 is Debian's, unpacked into the build folder (scripts/lib/arm64-sysroot)
# at the first configure; nothing is installed on the machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross C library: what the client links, runs with under qemu, and whose
# shlibs give the package its dependency.
set(GAME_CLIENT_CROSS_LIBC /usr/aarch64-linux-gnu)
if(NOT GAME_CLIENT_ARM64_SYSROOT)
  set(GAME_CLIENT_ARM64_SYSROOT ${CMAKE_BINARY_DIR}/arm64-sysroot CACHE PATH
      "Debian's arm64 Nettle, unpacked by scripts/lib/arm64-sysroot")
endif()
# try_compile projects read this file again in folders of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAME_CLIENT_ARM64_SYSROOT)
if(NOT EXISTS ${GAME_CLIENT_ARM64_SYSROOT}/.complete)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/arm64-sysroot
                          ${GAME_CLIENT_ARM64_SYSROOT}
                  RESULT_VARIABLE sysroot_result)
  if(NOT sysroot_result EQUAL 0)
    message(FATAL_ERROR "scripts/lib/arm64-sysroot could not unpack arm64 Nettle into "
                        "${GAME_CLIENT_ARM64_SYSROOT}")
  endif()
endif()

# Headers and libraries from the cross C library and the unpacked packages
# only; programs (pkg-config, python) from the machine.
set(CMAKE_FIND_ROOT_PATH ${GAME_CLIENT_CROSS_LIBC} ${GAME_CLIENT_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the arm64 .pc files alone and prefixes their paths with the sysroot.
set(ENV{PKG_CONFIG_LIBDIR} ${GAME_CLIENT_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${GAME_CLIENT_ARM64_SYSROOT})
unset(ENV{PKG_CONFIG_PATH})

# Test programs run under qemu with the cross C library alone.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/aarch64-run)
