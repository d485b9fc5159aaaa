# The app shell's checks outside the test binary: the code's manifest
# against the game's clip library, and an installed game playing a script.
add_test(NAME validate.code_manifest
  COMMAND ${CMAKE_COMMAND} -DKEYHOLE=$<TARGET_FILE:keyhole> -DVALIDATE=$<TARGET_FILE:validate>
          -DASSETS=${KH_SOURCE_ASSETS} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/manifest-work
          -P ${CMAKE_CURRENT_LIST_DIR}/manifest_check.cmake)

add_test(NAME install.headless_script
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/install-work
          -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/install/smoke.khs
          -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
set_tests_properties(install.headless_script PROPERTIES
  ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")

# The contact-sheet tool on the fixture library: layers drawn over each
# other, and a frame the symbol lacks named with its file and line.
add_test(NAME contact_sheet.layers
  COMMAND ${CMAKE_COMMAND}
    "-DCOMMAND=$<TARGET_FILE:contact_sheet>;--library;${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lib;--columns;2;--thumb;160;${CMAKE_CURRENT_BINARY_DIR}/contact-sheet-test.png;Room:start;Room:middle+Door:open=door over room"
    -DEXPECT_CODE=0 "-DEXPECT=contact-sheet-test\\.png: 368x158, 2 thumbnails"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/validate_check.cmake)
add_test(NAME contact_sheet.bad_frame
  COMMAND ${CMAKE_COMMAND}
    "-DCOMMAND=$<TARGET_FILE:contact_sheet>;--library;${CMAKE_CURRENT_SOURCE_DIR}/fixtures/lib;${CMAKE_CURRENT_BINARY_DIR}/contact-sheet-bad.png;Room:start;Door:shut"
    -DEXPECT_CODE=2 "-DEXPECT=props/door\\.clips:3: symbol \"Door\" has no frame label \"shut\""
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/validate_check.cmake)

# The Debian package that `cpack -G DEB` makes, unpacked and played.
add_test(NAME package.deb
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/deb-work
          -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/install/smoke.khs
          -P ${CMAKE_CURRENT_LIST_DIR}/deb_check.cmake)
set_tests_properties(package.deb PROPERTIES
  ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
