# Installs the build into a fresh prefix, checks the installed layout and
# plays a script with the installed game, which must find its own assets.
# Usage: cmake -DBUILD=builddir -DWORK=dir -DSCRIPT=file.khs -P install_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_game.cmake)
set(prefix "${WORK}/prefix")
fresh_work()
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
play_installed_game("${prefix}/bin/keyhole" "prefix/share/keyhole/assets" installed)
