# game_client_nettle_digest_form(TARGET VAR): sets VAR to 1 when the Nettle
# headers TARGET carries take sha1_digest(ctx, length, digest) (Nettle 3), to 0
# when they take sha1_digest(ctx, digest) (Nettle 4.0 dropped the length from
# every *_digest function), and stops configure when they take neither. The
# headers decide, not a version number: a distribution's patched or
# pre-release Nettle gets the call it declares.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

function(game_client_nettle_digest_form target var)
  cmake_push_check_state(RESET)
  # The target brings the include directories and flags of the Nettle found;
  # compiling is enough, the declaration is what is asked.
  set(CMAKE_REQUIRED_LIBRARIES ${target})
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(head "#include <nettle/sha1.h>\n#include <cstdint>\nvoid digest(sha1_ctx* ctx, std::uint8_t* out) {")
  check_cxx_source_compiles("${head} sha1_digest(ctx, SHA1_DIGEST_SIZE, out); }"
                            GAME_CLIENT_NETTLE_DIGEST_WITH_LENGTH)
  check_cxx_source_compiles("${head} sha1_digest(ctx, out); }" GAME_CLIENT_NETTLE_DIGEST_WITHOUT_LENGTH)
  cmake_pop_check_state()
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT includes)
    set(includes "the compiler's own include path")
  endif()
  if(GAME_CLIENT_NETTLE_DIGEST_WITH_LENGTH AND NOT GAME_CLIENT_NETTLE_DIGEST_WITHOUT_LENGTH)
    set(${var} 1 PARENT_SCOPE)
  elseif(GAME_CLIENT_NETTLE_DIGEST_WITHOUT_LENGTH AND NOT GAME_CLIENT_NETTLE_DIGEST_WITH_LENGTH)
    set(${var} 0 PARENT_SCOPE)
  else()
    # Not kept: once the headers are mended, the next configure checks again.
    unset(GAME_CLIENT_NETTLE_DIGEST_WITH_LENGTH CACHE)
    unset(GAME_CLIENT_NETTLE_DIGEST_WITHOUT_LENGTH CACHE)
    message(FATAL_ERROR "Nettle's <nettle/sha1.h> (from ${includes}) takes neither "
      "sha1_digest(ctx, length, digest) (Nettle 3) nor sha1_digest(ctx, digest) (Nettle 4), or "
      "both: these are not headers of a Nettle the client can use. The compiler's messages are in "
      "${CMAKE_BINARY_DIR}/CMakeFiles (CMakeError.log, or CMakeConfigureLog.yaml from CMake 3.26)")
  endif()
endfunction()
