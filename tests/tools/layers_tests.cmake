# The include check: the tree keeps to its layers, and a fixture tree with a
# crossing of every kind (and the includes each rule allows) is refused
# with each crossing named by file, line and rule.
set(KH_LAYERS_SCRIPT ${CMAKE_SOURCE_DIR}/tools/check_layers.sh)
add_test(NAME layers.tree
  COMMAND ${CMAKE_COMMAND} -DSCRIPT=${KH_LAYERS_SCRIPT} -DROOT=${CMAKE_SOURCE_DIR} -DEXPECT_CODE=0
          -P ${CMAKE_CURRENT_LIST_DIR}/layers_check.cmake)
add_test(NAME layers.fixture_crossings
  COMMAND ${CMAKE_COMMAND} -DSCRIPT=${KH_LAYERS_SCRIPT}
          -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/layers -DEXPECT_CODE=1
          -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/layers.expected
          -P ${CMAKE_CURRENT_LIST_DIR}/layers_check.cmake)
