# What the install and package checks share. Both take -DWORK=dir and
# -DSCRIPT=file.khs.

# Empties WORK and makes its data folder and the folder the game runs from.
function(fresh_work)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/data" "${WORK}/elsewhere")
endfunction()

# Plays SCRIPT headless with the game at `game`, run from a folder of its own
# on a fresh data folder, and checks that the privacy page the script opens
# lies in `assets` (a path pattern): the game found its own assets. `kind`
# ("installed", "packaged") names the game in the messages.
function(play_installed_game game assets kind)
  execute_process(
    COMMAND "${game}" --headless --script "${SCRIPT}" --data-dir "${WORK}/data"
    WORKING_DIRECTORY "${WORK}/elsewhere"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the ${kind} keyhole exited with ${code}")
  endif()
  if(NOT out MATCHES "url = file://[^\n]*/${assets}/pages/privacy.html")
    message(FATAL_ERROR "the ${kind} game did not use its ${kind} assets")
  endif()
endfunction()
