# Read by cpack (CPACK_PROJECT_CONFIG_FILE) in a cross build. dpkg-shlibdeps
# finds the target's C library only in the cross toolchain, whose shlibs name
# it with an architecture qualifier (libc6:arm64); the package depends on it by
# its own name (libc6), as a native build of the same architecture does. The
# cross C library has no symbols file, only a shlibs file naming its own
# version (2.36 on Debian 12), so the libc6 version is read off the binary's
# symbol versions instead (its highest GLIBC_ one), as the native libc6's
# symbols file gives it. A binary that needs no shared library gets no
# dependency.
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
  if(depends MATCHES "(^|, )libc6 \\(>= [^)]*\\)")
    execute_process(COMMAND ${CPACK_GAME_CLIENT_READELF} -V --wide ${CPACK_GAME_CLIENT_BINARY}
                    RESULT_VARIABLE result OUTPUT_VARIABLE versions ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "readelf -V failed on ${CPACK_GAME_CLIENT_BINARY}: ${errors}")
    endif()
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${versions}")
    set(glibc "")
    foreach(version IN LISTS versions)
      string(REPLACE "Name: GLIBC_" "" version "${version}")
      if(NOT glibc OR version VERSION_GREATER glibc)
        set(glibc ${version})
      endif()
    endforeach()
    if(NOT glibc)
      message(FATAL_ERROR "${CPACK_GAME_CLIENT_BINARY} needs libc6 but no GLIBC_ symbol version")
    endif()
    string(REGEX REPLACE "(^|, )libc6 \\(>= [^)]*\\)" "\\1libc6 (>= ${glibc})" depends "${depends}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
