# Runs tools/check_layers.sh on ROOT and checks that it exits with EXPECT_CODE
# and prints exactly the lines of EXPECTED (a file), when given.
# Usage: cmake -DSCRIPT=... -DROOT=... -DEXPECT_CODE=N [-DEXPECTED=file] -P layers_check.cmake
execute_process(COMMAND ${SCRIPT} ${ROOT} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code STREQUAL EXPECT_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECT_CODE}")
endif()
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "the output differs from ${EXPECTED}; expected:\n${want}")
  endif()
endif()
