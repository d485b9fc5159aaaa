# Runs one play script against the game, headless, on a fresh data directory.
# Usage: cmake -DKEYHOLE=path/to/keyhole -DSCRIPT=file.khs -DWORK=dir [-DARGS="..."]
#        -P run_script.cmake
# Fails when keyhole exits non-zero (a failed check or a bad script); the
# script's output is printed either way.
foreach(var KEYHOLE SCRIPT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_script.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/data")
set(args)
if(DEFINED ARGS)
  separate_arguments(args UNIX_COMMAND "${ARGS}")
endif()
# A script may name the options it runs with on its first line, for example
#   # args: --ads simulated --network down
# They go after those given with -DARGS.
file(STRINGS "${SCRIPT}" first_line LIMIT_COUNT 1)
if(first_line MATCHES "^#[ \t]*args:(.*)$")
  separate_arguments(script_args UNIX_COMMAND "${CMAKE_MATCH_1}")
  list(APPEND args ${script_args})
endif()
execute_process(
  COMMAND "${KEYHOLE}" --headless --script "${SCRIPT}" --data-dir "${WORK}/data" ${args}
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${SCRIPT}: keyhole exited with ${code}")
endif()
