# Runs COMMAND (a ;-separated list) and checks its exit code against
# EXPECT_CODE and its output against the regular expression EXPECT.
# Usage: cmake -DCOMMAND=... -DEXPECT_CODE=N -DEXPECT=REGEX -P validate_check.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(NOT code STREQUAL EXPECT_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECT_CODE}")
endif()
if(NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match: ${EXPECT}")
endif()
