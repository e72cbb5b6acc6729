# Read by cpack (CPACK_PROJECT_CONFIG_FILE) in a cross build. dpkg-shlibdeps
# finds the target's C library only in the cross toolchain, whose shlibs name
# it with an architecture qualifier (libc6:arm64); the package depends on it by
# its own name (libc6), as a native build of the same architecture does. A
# binary that needs no shared library gets no dependency.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/debian/control
       "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  execute_process(
    COMMAND dpkg-shlibdeps -O -l${CPACK_GAME_CLIENT_CROSS_LIBDIR} ${CPACK_GAME_CLIENT_BINARY}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${CPACK_GAME_CLIENT_BINARY}: ${errors}")
  endif()
  string(REGEX REPLACE ".*shlibs:Depends=([^\n]*).*" "\\1" depends "${output}")
  if(depends STREQUAL output)
    set(depends "")
  endif()
  string(REGEX REPLACE ":[a-z0-9]+( |,|$)" "\\1" depends "${depends}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
