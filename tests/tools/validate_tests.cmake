# The validate tool on the fixture library: a manifest it satisfies, one
# naming a label it lacks, and a library that fails to load.
set(KH_VALIDATE_CHECK ${CMAKE_CURRENT_LIST_DIR}/validate_check.cmake)
set(KH_VALIDATE_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)

add_test(NAME validate.complete_manifest
  COMMAND ${CMAKE_COMMAND}
    "-DCOMMAND=$<TARGET_FILE:validate>;${KH_VALIDATE_FIXTURES}/lib;${KH_VALIDATE_FIXTURES}/manifests/complete.manifest"
    -DEXPECT_CODE=0 "-DEXPECT=ok: 4 symbols, 5 requirements" -P ${KH_VALIDATE_CHECK})

add_test(NAME validate.missing_label
  COMMAND ${CMAKE_COMMAND}
    "-DCOMMAND=$<TARGET_FILE:validate>;${KH_VALIDATE_FIXTURES}/lib;${KH_VALIDATE_FIXTURES}/manifests/missing_label.manifest"
    -DEXPECT_CODE=1
    "-DEXPECT=missing label \"opened\" on Room\\.door \\(symbol Door\\), needed by DOOR_HOOK"
    -P ${KH_VALIDATE_CHECK})

add_test(NAME validate.load_error
  COMMAND ${CMAKE_COMMAND}
    "-DCOMMAND=$<TARGET_FILE:validate>;${KH_VALIDATE_FIXTURES}/broken_lib"
    -DEXPECT_CODE=2 "-DEXPECT=broken\\.clips:3: unknown symbol \"Dor\" in place"
    -P ${KH_VALIDATE_CHECK})
