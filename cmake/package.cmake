# What `cmake --install` puts in place, and the Debian package made of it
# (`cmake --build build --target package`).
#
# The man page and the Debian changelog are generated with the project's
# version and stored compressed (gzip -n: no name or time inside). The
# changelog's date is the release's: SOURCE_DATE_EPOCH when set, else the time
# of the commit (written into packaging/commit-time by `git archive`, or asked
# of git), so two builds of one commit give the same package.

set(GAME_CLIENT_MAINTAINER "game-client developers <maintainers@game-client.invalid>")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(release_time "$ENV{SOURCE_DATE_EPOCH}")
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/commit-time release_time LIMIT_COUNT 1)
  if(NOT release_time MATCHES "^[0-9]+$")
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE git_failed)
    if(git_failed OR NOT release_time MATCHES "^[0-9]+$")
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
# Labelled with Debian's name of the architecture the binary is built for,
# which a cross build does not share with the machine building it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
set(deb_architectures x86_64=amd64 amd64=amd64 aarch64=arm64 arm64=arm64 i686=i386 i386=i386
    armv7l=armhf riscv64=riscv64 ppc64le=ppc64el s390x=s390x)
set(GAME_CLIENT_DEB_ARCHITECTURE "")
foreach(pair IN LISTS deb_architectures)
  if(pair MATCHES "^${processor}=(.*)$")
    set(GAME_CLIENT_DEB_ARCHITECTURE ${CMAKE_MATCH_1})
  endif()
endforeach()
if(GAME_CLIENT_CROSS_DEBIAN)
  set(GAME_CLIENT_DEB_ARCHITECTURE ${GAME_CLIENT_CROSS_DEBIAN})
endif()
if(NOT GAME_CLIENT_DEB_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE GAME_CLIENT_DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(GAME_CLIENT_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GAME_CLIENT_DEB_ARCHITECTURE})
else()
  message(WARNING "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}: "
                  "the package takes the machine's")
endif()
set(CPACK_STRIP_FILES ON)
if(GAME_CLIENT_CROSS_LIBC)
  set(CPACK_GAME_CLIENT_BINARY ${CMAKE_BINARY_DIR}/client/game-client)
  set(CPACK_GAME_CLIENT_CROSS_LIBDIR ${GAME_CLIENT_CROSS_LIBC}/lib)
  # Any readelf reads any architecture's ELF; CMake finds the cross toolchain's.
  set(CPACK_GAME_CLIENT_READELF readelf)
  if(CMAKE_READELF)
    set(CPACK_GAME_CLIENT_READELF ${CMAKE_READELF})
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cross-deb-depends.cmake)
endif()
include(CPack)
