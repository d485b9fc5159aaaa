# The browser build's page: keyhole.js + keyhole.wasm + keyhole.data (the
# clip library and settings, packed), beside index.html, the icon and the
# bundled pages, all in the build folder's `dist/`.
set(KH_WEB_DIST ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${KH_WEB_DIST})

add_executable(keyhole_web ${CMAKE_CURRENT_SOURCE_DIR}/web/web_main.cpp)
target_link_libraries(keyhole_web PRIVATE kh_app)
set_target_properties(keyhole_web PROPERTIES OUTPUT_NAME keyhole SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY ${KH_WEB_DIST})

file(GLOB_RECURSE KH_WEB_PACKED CONFIGURE_DEPENDS ${KH_SOURCE_ASSETS}/shell/*
     ${KH_SOURCE_ASSETS}/levels/*)
list(APPEND KH_WEB_PACKED ${KH_SOURCE_ASSETS}/settings.ini)
set_property(TARGET keyhole_web APPEND PROPERTY LINK_DEPENDS ${KH_WEB_PACKED})

target_link_options(keyhole_web PRIVATE
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free,_kh_web_query,_kh_web_where,_kh_web_stats,_kh_web_page_hidden,_kh_web_turn"
  "-sEXPORTED_RUNTIME_METHODS=ccall"
  "SHELL:--preload-file ${KH_SOURCE_ASSETS}/shell@/assets/shell"
  "SHELL:--preload-file ${KH_SOURCE_ASSETS}/levels@/assets/levels"
  "SHELL:--preload-file ${KH_SOURCE_ASSETS}/settings.ini@/assets/settings.ini")
# The step tables of the walkthrough pages, which the hint reads to open a
# page at the player's step (the pages themselves are served beside the game).
file(GLOB KH_WEB_STEP_TABLES CONFIGURE_DEPENDS ${KH_SOURCE_ASSETS}/pages/*.steps)
foreach(table ${KH_WEB_STEP_TABLES})
  get_filename_component(name ${table} NAME)
  target_link_options(keyhole_web PRIVATE
    "SHELL:--preload-file ${table}@/assets/pages/${name}")
  set_property(TARGET keyhole_web APPEND PROPERTY LINK_DEPENDS ${table})
endforeach()

# The page, its icon and the pages the game opens in a new tab, then the
# service worker that names and lists them all: on every build, since the
# worker's digest follows every file (copying unchanged files is a no-op).
add_custom_target(keyhole_web_files ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html
          ${KH_WEB_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/data/keyhole.svg
          ${KH_WEB_DIST}/icon.svg
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${KH_SOURCE_ASSETS}/pages ${KH_WEB_DIST}/pages
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/web/manifest.webmanifest
          ${KH_WEB_DIST}/manifest.webmanifest
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/web/icon-192.png
          ${KH_WEB_DIST}/icon-192.png
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/web/icon-512.png
          ${KH_WEB_DIST}/icon-512.png
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/web/sw.js.in -DDIST=${KH_WEB_DIST}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/make_sw.cmake
  VERBATIM)
add_dependencies(keyhole_web_files keyhole_web)
