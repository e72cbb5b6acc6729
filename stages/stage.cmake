# The stage machinery, included by stages/CMakeLists.txt (and by the made-up
# stage projects of tests/scripts/stages_test.sh): stage(), the skips, and
# what each stage needs. src is the checkout (the folder above stages/).
#
# GAME_CLIENT_SKIPPED: the deps.sh groups this machine has no packages for
# (deps_skipped, "GROUP: WHY" each). A stage that needs one is not registered,
# nor is one that requires a fixture only a stage not registered makes; each
# is written with its reason to skipped.txt. needs.txt has a line
# "STAGE: GROUP..." for each stage registered: the deps.sh groups it NEEDS and
# USES, which scripts/test NAME checks for the stages picked and the ones
# CTest brings with them.
get_filename_component(src ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(run ${CMAKE_CURRENT_LIST_DIR}/run)
set(skipped_file ${CMAKE_BINARY_DIR}/skipped.txt)
set(needs_file ${CMAKE_BINARY_DIR}/needs.txt)
file(WRITE ${skipped_file} "")
file(WRITE ${needs_file} "")

set(GAME_CLIENT_SKIPPED "" CACHE STRING "deps.sh groups skipped, GROUP: WHY each")
foreach(line IN LISTS GAME_CLIENT_SKIPPED)
  string(REGEX MATCH "^([^:]+): (.*)$" _ "${line}")
  set(why_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# stage(NAME LOG FILE COMMAND ARG... [THEN ARG...] [NEEDS GROUP...] [REQUIRES FIXTURE...]
#       [MAKES FIXTURE] [PROCESSORS N] [TIMEOUT SECONDS] [COST C] [LOCKS RESOURCE...]
#       [ENVIRONMENT VAR=VALUE...] [USES GROUP...])
# The stage NAME, labelled with NAME and with its group (the part before the
# first dot: armv7 for armv7.build), unless a deps.sh group it NEEDS is
# skipped here or a fixture it REQUIRES is made by no stage registered; THEN
# is a second command, run once the first has passed. A group it USES it
# takes where this machine has it and goes without where it is skipped: no
# reason to skip the stage, but checked with it. COST puts a stage that is
# ready ahead of others until CTest has timed it (its
# Testing/Temporary/CTestCostData.txt): the long builds that others wait for.
function(stage name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LOG;MAKES;PROCESSORS;TIMEOUT;COST"
    "COMMAND;THEN;NEEDS;REQUIRES;LOCKS;ENVIRONMENT;USES")
  set(why "")
  foreach(group IN LISTS arg_NEEDS)
    if(DEFINED why_${group})
      set(why "${why_${group}} (${group})")
      break()
    endif()
  endforeach()
  foreach(fixture IN LISTS arg_REQUIRES)
    get_property(maker GLOBAL PROPERTY unmade_${fixture})
    if(maker AND NOT why)
      set(why "${maker} is skipped")
    endif()
  endforeach()
  if(why)
    if(arg_MAKES)
      set_property(GLOBAL PROPERTY unmade_${arg_MAKES} ${name})
    endif()
    file(APPEND ${skipped_file} "${name}: ${why}\n")
    return()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 3600)
  endif()
  if(NOT arg_PROCESSORS)
    set(arg_PROCESSORS 1)
  endif()
  string(REGEX REPLACE "\\..*" "" group ${name})
  if(arg_THEN)
    list(PREPEND arg_THEN --then)
  endif()
  string(JOIN " " groups ${arg_NEEDS} ${arg_USES})
  file(APPEND ${needs_file} "${name}: ${groups}\n")
  add_test(NAME ${name} COMMAND ${run} ${arg_LOG} ${arg_COMMAND} ${arg_THEN}
    WORKING_DIRECTORY ${src})
  set_tests_properties(${name} PROPERTIES LABELS "${group};${name}" TIMEOUT ${arg_TIMEOUT}
    PROCESSORS ${arg_PROCESSORS})
  if(arg_COST)
    set_tests_properties(${name} PROPERTIES COST ${arg_COST})
  endif()
  if(arg_MAKES)
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${arg_MAKES})
  endif()
  if(arg_REQUIRES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_REQUIRES}")
  endif()
  if(arg_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${arg_LOCKS}")
  endif()
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()

