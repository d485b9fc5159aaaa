# Installs the build into a fresh prefix, checks the installed layout and
# plays a script with the installed game, which must find its own assets.
# Usage: cmake -DBUILD=builddir -DWORK=dir -DSCRIPT=file.khs -P install_check.cmake
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/data" "${WORK}/elsewhere")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "install failed (${code}):\n${out}${err}")
endif()
foreach(file bin/keyhole share/keyhole/assets/settings.ini share/keyhole/assets/shell/root.clips
             share/applications/keyhole.desktop share/icons/hicolor/scalable/apps/keyhole.svg)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
execute_process(
  COMMAND "${prefix}/bin/keyhole" --headless --script "${SCRIPT}" --data-dir "${WORK}/data"
  WORKING_DIRECTORY "${WORK}/elsewhere"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the installed keyhole exited with ${code}")
endif()
# The privacy page the script opened lies in the installed assets.
if(NOT out MATCHES "url = file://[^\n]*/prefix/share/keyhole/assets/pages/privacy.html")
  message(FATAL_ERROR "the installed game did not use its installed assets")
endif()
