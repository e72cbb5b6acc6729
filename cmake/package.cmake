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

find_program(GZIP_PROGRAM gzip REQUIRED)
set(generated ${PROJECT_BINARY_DIR}/generated)
configure_file(man/game-client.1.in ${generated}/game-client.1 @ONLY)
configure_file(packaging/changelog.in ${generated}/changelog @ONLY)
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
install(FILES packaging/copyright ${generated}/changelog.gz DESTINATION ${doc_dir})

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
