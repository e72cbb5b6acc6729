# The machine the compiler builds for, asked of the compiler itself.
#
# CMAKE_SYSTEM_PROCESSOR is `uname -m` in a native build: the kernel's, which
# need not be the system's. A 32-bit system on a 64-bit kernel (32-bit
# Raspberry Pi OS on a Pi 3 or later, `setarch i686` on x86-64) says aarch64
# or i686 there while its compiler makes armhf or x86-64 code; a compiler given
# -m32 makes i386 code on x86-64. What the binary is for, and so which flags
# fit it and which package holds it, is the compiler's target.
#
# Sets GAME_CLIENT_TARGET_TRIPLET, the compiler's multiarch tuple
# (-print-multiarch, which follows -m32 and -mx32) or, where it prints none,
# its GNU triplet (-dumpmachine), and GAME_CLIENT_TARGET_CPU, the triplet's
# first field. Both fall back to CMAKE_SYSTEM_PROCESSOR for a compiler that
# answers neither.

# The compiler as the build runs it: its first argument, the target CMake
# gives it and the flags, each of which may change the target (clang's -m32).
set(target_command ${CMAKE_CXX_COMPILER})
if(CMAKE_CXX_COMPILER_ARG1)
  separate_arguments(arg1 UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
  list(APPEND target_command ${arg1})
endif()
if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
  list(APPEND target_command "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
endif()
separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
list(APPEND target_command ${flags})

set(GAME_CLIENT_TARGET_TRIPLET "")
foreach(question -print-multiarch -dumpmachine)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${target_command} ${question}
                  OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND answer MATCHES "^[A-Za-z0-9_]+-[A-Za-z0-9_.-]+$")
    set(GAME_CLIENT_TARGET_TRIPLET ${answer})
    break()
  endif()
endforeach()
if(GAME_CLIENT_TARGET_TRIPLET)
  string(REGEX MATCH "^[^-]+" GAME_CLIENT_TARGET_CPU "${GAME_CLIENT_TARGET_TRIPLET}")
else()
  set(GAME_CLIENT_TARGET_CPU ${CMAKE_SYSTEM_PROCESSOR})
endif()
message(STATUS "The compiler builds for ${GAME_CLIENT_TARGET_TRIPLET} (${GAME_CLIENT_TARGET_CPU})")
