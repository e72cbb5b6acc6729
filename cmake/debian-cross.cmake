# The common part of the toolchain files for Linux targets cross-built with
# Debian's g++-TRIPLET: each sets GAME_CLIENT_CROSS_TRIPLET and includes this;
# the target's row of cmake/cross-targets.txt gives the rest.
#
# The C library is the cross toolchain's (/usr/TRIPLET). Nettle for the target
# is Debian's, unpacked into the build folder (scripts/lib/debian-sysroot) at
# the first configure; nothing is installed on the machine. Test programs run
# under qemu-user with the cross C library alone (scripts/lib/cross-run).
include(${CMAKE_CURRENT_LIST_DIR}/cross-targets.cmake)
game_client_cross_target(${GAME_CLIENT_CROSS_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GAME_CLIENT_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${GAME_CLIENT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GAME_CLIENT_CROSS_TRIPLET}-g++)
# Read by the machine's own build that drives this one's client (GAME_CLIENT_CROSS_BUILDS).
set(GAME_CLIENT_CROSS_TRIPLET ${GAME_CLIENT_CROSS_TRIPLET} CACHE INTERNAL "the cross target's GNU triplet")

# The cross C library: what the client links and runs with under qemu.
set(GAME_CLIENT_CROSS_LIBC /usr/${GAME_CLIENT_CROSS_TRIPLET})
if(NOT GAME_CLIENT_CROSS_SYSROOT)
  set(GAME_CLIENT_CROSS_SYSROOT ${CMAKE_BINARY_DIR}/${GAME_CLIENT_CROSS_DEBIAN}-sysroot CACHE PATH
      "Debian's ${GAME_CLIENT_CROSS_DEBIAN} Nettle, unpacked by scripts/lib/debian-sysroot")
endif()
# try_compile projects read this file again in folders of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GAME_CLIENT_CROSS_SYSROOT)
if(NOT EXISTS ${GAME_CLIENT_CROSS_SYSROOT}/.complete)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/debian-sysroot
                          ${GAME_CLIENT_CROSS_DEBIAN} ${GAME_CLIENT_CROSS_MULTIARCH} ${GAME_CLIENT_CROSS_SYSROOT}
                          ${GAME_CLIENT_CROSS_NETTLE_FROM}
                  RESULT_VARIABLE sysroot_result)
  if(NOT sysroot_result EQUAL 0)
    message(FATAL_ERROR "scripts/lib/debian-sysroot could not unpack ${GAME_CLIENT_CROSS_DEBIAN} "
                        "Nettle into ${GAME_CLIENT_CROSS_SYSROOT}")
  endif()
endif()

# Headers and libraries from the cross C library and the unpacked packages
# only; programs (pkg-config, python) from the machine.
set(CMAKE_FIND_ROOT_PATH ${GAME_CLIENT_CROSS_LIBC} ${GAME_CLIENT_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files alone, copies of them whose paths
# under /usr (prefix=/usr in Nettle's, libdir= and includedir= spelt out in
# GoogleTest's) are the sysroot's: the -I and -L paths PKG_CONFIG_SYSROOT_DIR
# would make, but pkgconf 1.8 garbles a sysroot whose path holds a space (it
# puts the sysroot in twice, once escaped), and in a .pc file a space is
# escaped. They sit in the sysroot, not the build folder: a try_compile reads
# this file in a folder of its own, which is gone once it ends, and its
# environment is the configure's.
set(cross_pkgconfig ${GAME_CLIENT_CROSS_SYSROOT}/pkgconfig)
file(GLOB cross_pc_files ${GAME_CLIENT_CROSS_SYSROOT}/usr/lib/${GAME_CLIENT_CROSS_MULTIARCH}/pkgconfig/*.pc)
string(REPLACE " " "\\ " cross_prefix "${GAME_CLIENT_CROSS_SYSROOT}/usr")
foreach(pc IN LISTS cross_pc_files)
  file(READ ${pc} text)
  set(text "\n${text}")
  # Each variable set to /usr or a path under it; twice, as a match takes the
  # line end that the next line's match would start with.
  foreach(pass 1 2)
    string(REGEX REPLACE "\n([A-Za-z0-9_.]+)=/usr(/|\n)" "\n\\1=@CROSS_USR@\\2" text "${text}")
  endforeach()
  if(NOT text MATCHES "@CROSS_USR@")
    message(FATAL_ERROR "${pc} sets no variable to /usr: its paths cannot be moved to the sysroot")
  endif()
  if(text MATCHES "[ \t](-I|-L)/usr")
    message(FATAL_ERROR "${pc} names a path under /usr outside its variables: it cannot be moved to the sysroot")
  endif()
  string(REPLACE "@CROSS_USR@" "${cross_prefix}" text "${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  get_filename_component(name ${pc} NAME)
  set(copy ${cross_pkgconfig}/${name})
  set(old_text "")
  if(EXISTS ${copy})
    file(READ ${copy} old_text)
  endif()
  if(NOT old_text STREQUAL text)
    file(WRITE ${copy} "${text}")
  endif()
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} ${cross_pkgconfig})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
unset(ENV{PKG_CONFIG_PATH})

# On the row's processor, where it names one: an instruction it lacks fails the test.
set(cross_run_cpu "")
if(GAME_CLIENT_CROSS_CPU)
  set(cross_run_cpu -cpu ${GAME_CLIENT_CROSS_CPU})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/cross-run ${cross_run_cpu}
    ${GAME_CLIENT_CROSS_QEMU} ${GAME_CLIENT_CROSS_TRIPLET})
