# What `cmake --install` puts in place, and the Debian package made of it
# (`cmake --build build --target package`).
#
# The man page and the Debian changelog are generated with the project's
# version and stored compressed (gzip -n: no name or time inside). The
# release's time, the changelog's date and the package members' time, is
# SOURCE_DATE_EPOCH when set (not empty), else the time of the commit (written
# into packaging/commit-time by `git archive`, or asked of git where the
# source folder is a checkout's top), so two builds of one commit give the
# same package. cpack is given it unless it has a SOURCE_DATE_EPOCH of its own.

set(GAME_CLIENT_MAINTAINER "game-client developers <maintainers@game-client.invalid>")

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(release_time "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT release_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${release_time}', not a time in seconds since 1970")
  endif()
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/commit-time release_time LIMIT_COUNT 1)
  if(NOT release_time MATCHES "^[0-9]+$")
    # A source folder inside another checkout is not that checkout's commit.
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(release_time "")
    if(top)
      file(REAL_PATH ${top} top)
      file(REAL_PATH ${PROJECT_SOURCE_DIR} source_dir)
    endif()
    if(top AND top STREQUAL source_dir)
      execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT release_time MATCHES "^[0-9]+$")
      message(STATUS "No commit time (neither a git checkout nor a filled-in packaging/commit-time): "
                     "the package is dated now")
      string(TIMESTAMP release_time "%s" UTC)
    endif()
  endif()
endif()
set(had_epoch OFF)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(had_epoch ON)
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${release_time}")
string(TIMESTAMP GAME_CLIENT_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# Put back as it was: an empty SOURCE_DATE_EPOCH is not the same as none, and
# clang 19 refuses to compile anything under one (every later check would fail).
if(had_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# The copyright file says what the binary holds of other projects, as its link
# gives it (client/CMakeLists.txt): Nettle and GCC's runtime libraries linked
# statically by default, the C library too with GAME_CLIENT_STATIC; with
# GAME_CLIENT_STATIC_RUNTIME=OFF (and the sanitizers) Nettle and the C library
# are shared ones, and only what GCC links into every program is in it. The
# Windows exe holds GCC's runtime and mingw-w64's, and no Nettle.
set(nettle_holder "\n 2001-2022 Niels Möller, and the Free Software Foundation and others (GNU Nettle)")
set(gcc_holder "\n 1986-2019 Free Software Foundation, Inc. (libstdc++ and libgcc)")
set(gcc_license " and GPL-3+ with GCC-Runtime-Library-3.1 exception")
set(nettle_terms [=[ GNU Nettle is dual licensed, LGPL-3+ or GPL-2+; it is used here
 under the LGPL-3+.]=])
set(gcc_terms [=[ libstdc++ and libgcc are under the GPL-3+ with the GCC
 Runtime Library Exception, version 3.1, which lets the program built with
 them be distributed under its own terms.]=])
set(GAME_CLIENT_COPYRIGHT_BINARY usr/bin/game-client)
set(GAME_CLIENT_COPYRIGHT_HOLDERS "")
set(GAME_CLIENT_COPYRIGHT_LICENSES "")
set(GAME_CLIENT_COPYRIGHT_TERMS "")
set(licence_texts "")
if(WIN32)
  set(GAME_CLIENT_COPYRIGHT_BINARY bin/game-client.exe)
  set(GAME_CLIENT_COPYRIGHT_LINK [=[bin/game-client.exe has GCC's runtime libraries libstdc++ and
 libgcc, the mingw-w64 runtime and winpthreads linked statically into it,
 and loads only the DLLs of Windows itself. It holds no Nettle: it uses
 Windows' own CNG.]=])
  string(APPEND GAME_CLIENT_COPYRIGHT_HOLDERS ${gcc_holder}
         "\n 2009-2016 the mingw-w64 project (the mingw-w64 runtime and winpthreads)")
  string(APPEND GAME_CLIENT_COPYRIGHT_LICENSES ${gcc_license})
  set(GAME_CLIENT_COPYRIGHT_TERMS "\nComment:${gcc_terms} The mingw-w64 runtime (ZPL-2.1) and
 winpthreads (Expat, and BSD-3-clause for parts of pthread.h) are under the
 terms THIRD-PARTY gives in full.")
  list(APPEND licence_texts license-gcc-runtime)
elseif(GAME_CLIENT_STATIC)
  set(GAME_CLIENT_COPYRIGHT_LINK [=[usr/bin/game-client has every library linked statically into it, and
 loads none at run time: the GNU C Library, GNU Nettle (SHA-1 and base64),
 and GCC's runtime libraries libstdc++ and libgcc. Nettle is used under the
 GNU LGPL version 3 or later and the C library under the GNU LGPL version
 2.1 or later; the source archive above, with its build instructions, lets
 anyone relink the client with a modified Nettle or C library.]=])
  string(APPEND GAME_CLIENT_COPYRIGHT_HOLDERS ${nettle_holder} ${gcc_holder}
         "\n 1991-2015 Free Software Foundation, Inc., and others (the GNU C Library)")
  string(APPEND GAME_CLIENT_COPYRIGHT_LICENSES " and LGPL-3+" ${gcc_license} " and LGPL-2.1+")
  set(GAME_CLIENT_COPYRIGHT_TERMS "\nComment:${nettle_terms}${gcc_terms} The GNU C Library is under the LGPL-2.1+.")
  list(APPEND licence_texts license-lgpl-3 license-gcc-runtime license-lgpl-2.1)
elseif(GAME_CLIENT_STATIC_RUNTIME)
  set(GAME_CLIENT_COPYRIGHT_LINK [=[usr/bin/game-client has the C library linked dynamically and the
 libraries below linked statically into it: GNU Nettle (SHA-1 and base64),
 and GCC's runtime libraries libstdc++ and libgcc. Nettle is used under the
 GNU LGPL version 3 or later; the source archive above, with its build
 instructions, lets anyone relink the client with a modified Nettle.]=])
  string(APPEND GAME_CLIENT_COPYRIGHT_HOLDERS ${nettle_holder} ${gcc_holder})
  string(APPEND GAME_CLIENT_COPYRIGHT_LICENSES " and LGPL-3+" ${gcc_license})
  set(GAME_CLIENT_COPYRIGHT_TERMS "\nComment:${nettle_terms}${gcc_terms}")
  list(APPEND licence_texts license-lgpl-3 license-gcc-runtime)
else()
  set(GAME_CLIENT_COPYRIGHT_LINK [=[usr/bin/game-client loads the C library and GNU Nettle at run time,
 as the system's shared libraries, each under the terms of its own package.
 Of other projects' code it holds only what GCC links into every program it
 builds (of libgcc, and of libstdc++ where the program uses it).]=])
  string(APPEND GAME_CLIENT_COPYRIGHT_HOLDERS ${gcc_holder})
  string(APPEND GAME_CLIENT_COPYRIGHT_LICENSES ${gcc_license})
  set(GAME_CLIENT_COPYRIGHT_TERMS "\nComment:${gcc_terms}")
  list(APPEND licence_texts license-gcc-runtime)
endif()
set(GAME_CLIENT_COPYRIGHT_TEXTS "")
foreach(name IN LISTS licence_texts)
  file(READ packaging/${name} text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(APPEND GAME_CLIENT_COPYRIGHT_TEXTS "\n\n${text}")
endforeach()

find_program(GZIP_PROGRAM gzip REQUIRED)
set(generated ${PROJECT_BINARY_DIR}/generated)
configure_file(man/game-client.1.in ${generated}/game-client.1 @ONLY)
configure_file(packaging/changelog.in ${generated}/changelog @ONLY)
configure_file(packaging/copyright.in ${generated}/copyright @ONLY)
foreach(name game-client.1 changelog)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${generated}/${name} > ${generated}/${name}.gz
    DEPENDS ${generated}/${name} VERBATIM)
  list(APPEND compressed ${generated}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/game-client)
install(TARGETS game-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${generated}/game-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${doc_dir})

# A native Debian package under Debian's own file name, its dependencies read
# off the binary by dpkg-shlibdeps. The client is a network tool, not a game,
# so it goes in net and /usr/bin.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME game-client)
set(CPACK_PACKAGE_CONTACT "${GAME_CLIENT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console client that logs in to the local game server over WebSocket")
set(CPACK_PACKAGE_DESCRIPTION [=[
game-client connects to the game server on this machine at
ws://localhost:40000/ws, completes the WebSocket opening handshake (RFC 6455),
checks the server's answer and sends one login message. It prints
nothing on success; any failure is one timestamped line on standard error and
exit status 1. The whole run is bounded at 30 seconds.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Labelled with Debian's name of the architecture the binary is built for. A
# cross build's is its row's of cmake/cross-targets.txt. A native build's is
# the compiler's target's (cmake/target.cmake) by dpkg's own table, never the
# kernel's: the package holds what the compiler made, and under a 64-bit
# kernel a 32-bit system's uname names the other architecture. Where they
# differ (a 64-bit compiler on a 32-bit system, or -m32), the compiler's is
# the truth: a package labelled with the system's would install there and
# hold a binary its libraries cannot run. Else it is this system's dpkg's.
set(GAME_CLIENT_DEB_ARCHITECTURE "")
if(GAME_CLIENT_CROSS_DEBIAN)
  set(GAME_CLIENT_DEB_ARCHITECTURE ${GAME_CLIENT_CROSS_DEBIAN})
elseif(GAME_CLIENT_TARGET_TRIPLET)
  find_program(DPKG_ARCHITECTURE_PROGRAM dpkg-architecture)
  if(DPKG_ARCHITECTURE_PROGRAM)
    # -f: DEB_HOST_* in the environment do not override the answer.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${DPKG_ARCHITECTURE_PROGRAM} -f
                            -t${GAME_CLIENT_TARGET_TRIPLET} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE GAME_CLIENT_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT GAME_CLIENT_DEB_ARCHITECTURE MATCHES "^[a-z0-9-]+$")
      set(GAME_CLIENT_DEB_ARCHITECTURE "")
    endif()
  endif()
endif()
# Without dpkg-dev (another distribution's machine), Debian's names of the
# target's processor where one name fits.
if(NOT GAME_CLIENT_DEB_ARCHITECTURE)
  string(TOLOWER "${GAME_CLIENT_TARGET_CPU}" processor)
  set(deb_architectures x86_64=amd64 amd64=amd64 aarch64=arm64 arm64=arm64 i386=i386 i486=i386
      i586=i386 i686=i386 armv7l=armhf riscv64=riscv64 powerpc64le=ppc64el ppc64le=ppc64el s390x=s390x)
  foreach(pair IN LISTS deb_architectures)
    if(pair MATCHES "^${processor}=(.*)$")
      set(GAME_CLIENT_DEB_ARCHITECTURE ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg --print-architecture
                  OUTPUT_VARIABLE system_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT GAME_CLIENT_DEB_ARCHITECTURE)
    set(GAME_CLIENT_DEB_ARCHITECTURE "${system_architecture}")
  elseif(system_architecture AND NOT system_architecture STREQUAL GAME_CLIENT_DEB_ARCHITECTURE)
    message(STATUS "The package is for ${GAME_CLIENT_DEB_ARCHITECTURE}, the compiler's target; "
                   "this system's dpkg is ${system_architecture}")
  endif()
endif()
if(GAME_CLIENT_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GAME_CLIENT_DEB_ARCHITECTURE})
elseif(NOT WIN32)
  message(WARNING "no Debian architecture known for ${GAME_CLIENT_TARGET_TRIPLET}: "
                  "the package takes the machine's")
endif()
set(CPACK_STRIP_FILES ON)
set(cross_deb_depends "")
if(GAME_CLIENT_CROSS_LIBC)
  set(CPACK_GAME_CLIENT_BINARY ${CMAKE_BINARY_DIR}/client/game-client)
  set(CPACK_GAME_CLIENT_CROSS_LIBDIR ${GAME_CLIENT_CROSS_LIBC}/lib)
  # Any readelf reads any architecture's ELF; CMake finds the cross toolchain's.
  set(CPACK_GAME_CLIENT_READELF readelf)
  if(CMAKE_READELF)
    set(CPACK_GAME_CLIENT_READELF ${CMAKE_READELF})
  endif()
  set(cross_deb_depends "include(\"${PROJECT_SOURCE_DIR}/cmake/cross-deb-depends.cmake\")")
endif()
# Read by cpack: the members' times are the release's when cpack is run
# without a SOURCE_DATE_EPOCH (`--target package`), as the changelog's date is.
set(CPACK_GAME_CLIENT_RELEASE_TIME ${release_time})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake CONTENT [=[
# Written by cmake/package.cmake, read by cpack.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_GAME_CLIENT_RELEASE_TIME}")
endif()
@cross_deb_depends@
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
