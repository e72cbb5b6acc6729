# Hardening and reproducibility flags for every target of this project.
#
# POSIX builds get the compiler and linker defences Debian's hardening=+all asks
# for: fortified libc calls, libstdc++ bounds checks, stack protector and stack
# clash probes, control-flow landing pads (IBT on x86-64, BTI/PAC on aarch64),
# full RELRO with immediate binding, a non-executable stack and PIE; the fully
# static link becomes static-pie. Each flag is tried first, so a compiler or
# linker without it still configures.
#
# Every build maps its source and build folders out of the binaries, so two
# builds of one commit in two places give the same bytes; the Windows linker
# leaves the link time out of the PE header.
#
# Sets GAME_CLIENT_STATIC_LINK_OPTIONS: the link options of the fully static
# binary, whose target is marked with the property GAME_CLIENT_FULLY_STATIC.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The compile-time defences are left out of test code (tests/CMakeLists.txt:
# the targets marked GAME_CLIENT_TEST_CODE), which no test examines for them.
set(not_test_code "$<NOT:$<BOOL:$<TARGET_PROPERTY:GAME_CLIENT_TEST_CODE>>>")
function(game_client_add_hardening_flag_if_supported flag)
  string(MAKE_C_IDENTIFIER "GAME_CLIENT_HAS${flag}" var)
  check_cxx_compiler_flag("${flag}" ${var})
  if(${var})
    add_compile_options("$<${not_test_code}:${flag}>")
  endif()
endfunction()

function(game_client_add_link_flag_if_supported flag)
  string(MAKE_C_IDENTIFIER "GAME_CLIENT_LINKS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    add_link_options("${flag}")
  endif()
endfunction()

# No build path in any binary (file names reach the code through __FILE__ and
# debug information). The flag is tried in a form without the path: the check
# splits what it is given at spaces, and a folder's name may hold one; each
# option added keeps its path whole.
check_cxx_compiler_flag(-ffile-prefix-map=/=. GAME_CLIENT_HAS_FILE_PREFIX_MAP)
if(GAME_CLIENT_HAS_FILE_PREFIX_MAP)
  # The build folder itself, the compiler's working folder that debug
  # information records, is mapped to "." as well: the maps of what lies
  # inside the two folders miss it when it is outside the source folder.
  add_compile_options("-fdebug-prefix-map=${PROJECT_BINARY_DIR}=." "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()

if(WIN32)
  game_client_add_link_flag_if_supported("LINKER:--no-insert-timestamp")
endif()

option(GAME_CLIENT_HARDENING "Compiler and linker hardening (POSIX builds)" ON)
set(GAME_CLIENT_STATIC_LINK_OPTIONS -static)
if(WIN32 OR NOT GAME_CLIENT_HARDENING)
  return()
endif()

# Position independent code everywhere; the executables link as PIE here, and
# the fully static ones (marked GAME_CLIENT_FULLY_STATIC) as static-pie
# instead, without -pie beside it, which clang reports as unused.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_linker_flag(CXX -pie GAME_CLIENT_LINKS_pie)
if(GAME_CLIENT_LINKS_pie)
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:GAME_CLIENT_FULLY_STATIC>>>:-pie>")
endif()

# Fortification needs the optimizer (glibc warns without it), and it hides
# faults from AddressSanitizer's own checks of the same calls.
if(NOT GAME_CLIENT_SANITIZE)
  check_cxx_compiler_flag("-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3" GAME_CLIENT_HAS_FORTIFY)
  if(GAME_CLIENT_HAS_FORTIFY)
    # -U first: some toolchains define a lower level already.
    add_compile_options("$<$<AND:$<NOT:$<CONFIG:Debug>>,${not_test_code}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  endif()
endif()
add_compile_definitions(_GLIBCXX_ASSERTIONS)
game_client_add_hardening_flag_if_supported(-fstack-protector-strong)
game_client_add_hardening_flag_if_supported(-fstack-clash-protection)
# By the compiler's target (cmake/target.cmake), not the kernel's: an x86-64
# kernel under setarch i686 still runs a compiler that makes x86-64 code.
if(GAME_CLIENT_TARGET_CPU MATCHES "^(x86_64|AMD64|amd64)$")
  game_client_add_hardening_flag_if_supported(-fcf-protection=full)
elseif(GAME_CLIENT_TARGET_CPU MATCHES "^(aarch64|arm64|ARM64)$")
  game_client_add_hardening_flag_if_supported(-mbranch-protection=standard)
endif()

game_client_add_link_flag_if_supported("LINKER:-z,relro")
game_client_add_link_flag_if_supported("LINKER:-z,now")
game_client_add_link_flag_if_supported("LINKER:-z,noexecstack")

check_linker_flag(CXX -static-pie GAME_CLIENT_LINKS_STATIC_PIE)
if(GAME_CLIENT_LINKS_STATIC_PIE)
  set(GAME_CLIENT_STATIC_LINK_OPTIONS -static-pie)
endif()
