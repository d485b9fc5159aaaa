# Builds the Debian package with cpack, checks its metadata and contents with
# dpkg-deb, unpacks it into an empty root (dpkg -x: no install needed) and
# plays a script with the unpacked game, which must use its own assets.
# Usage: cmake -DBUILD=builddir -DWORK=dir -DVERSION=x.y.z -DSCRIPT=file.khs -P deb_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_game.cmake)
fresh_work()
get_filename_component(tools "${CMAKE_COMMAND}" DIRECTORY)
execute_process(COMMAND "${tools}/cpack" -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${WORK}/out"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cpack failed (${code}):\n${out}${err}")
endif()
set(deb "${WORK}/out/keyhole_${VERSION}_amd64.deb")
if(NOT EXISTS "${deb}")
  file(GLOB made "${WORK}/out/*.deb")
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

function(field name want)
  execute_process(COMMAND dpkg-deb --field "${deb}" ${name} OUTPUT_VARIABLE got
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT got MATCHES "${want}")
    message(FATAL_ERROR "${name}: \"${got}\" does not match \"${want}\"")
  endif()
endfunction()
field(Package "^keyhole$")
field(Version "^${VERSION}$")
field(Architecture "^amd64$")
field(Section "^games$")
# The libraries found from the executable, and the fonts it opens.
foreach(dep libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libsdl2-mixer-2.0-0
            fonts-dejavu-core fonts-noto-color-emoji)
  field(Depends "(^|, )${dep}( |,|$)")
endforeach()

execute_process(COMMAND dpkg-deb --contents "${deb}" OUTPUT_VARIABLE contents)
foreach(file usr/bin/keyhole usr/share/applications/keyhole.desktop
             usr/share/icons/hicolor/scalable/apps/keyhole.svg usr/share/keyhole/assets/settings.ini
             usr/share/keyhole/assets/shell/root.clips usr/share/keyhole/assets/pages/privacy.html)
  if(NOT contents MATCHES " \\./${file}\n")
    message(FATAL_ERROR "the package lacks /${file}:\n${contents}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -x "${deb}" "${WORK}/root" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${code})")
endif()
play_installed_game("${WORK}/root/usr/bin/keyhole" "root/usr/share/keyhole/assets" packaged)
