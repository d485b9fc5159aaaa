# Writes the game's manifest (every clip name and label the code binds or
# moves to) to a file and checks the clip library against it.
# Usage: cmake -DKEYHOLE=... -DVALIDATE=... -DASSETS=dir -DWORK=dir -P manifest_check.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${KEYHOLE}" --print-manifest
  OUTPUT_FILE "${WORK}/code.manifest" RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "keyhole --print-manifest exited with ${code}: ${err}")
endif()
file(STRINGS "${WORK}/code.manifest" needs REGEX "^need ")
list(LENGTH needs count)
if(count EQUAL 0)
  message(FATAL_ERROR "keyhole --print-manifest printed no requirements")
endif()
execute_process(COMMAND "${VALIDATE}" "${ASSETS}" "${WORK}/code.manifest"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "validate exited with ${code}")
endif()
