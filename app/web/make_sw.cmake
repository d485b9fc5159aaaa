# Writes DIST/sw.js from SOURCE: the cache's name is a digest of every file
# the page loads (so each build caches afresh), and the list names them.
# Usage: cmake -DSOURCE=sw.js.in -DDIST=dist -P make_sw.cmake
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(REMOVE_ITEM files sw.js)
list(FILTER files EXCLUDE REGEX "\\.steps$")
list(SORT files)
set(digest "")
set(KH_CACHE_FILES "\"./\"")
foreach(f ${files})
  file(SHA256 "${DIST}/${f}" sum)
  string(APPEND digest "${f} ${sum}\n")
  string(APPEND KH_CACHE_FILES ", \"${f}\"")
endforeach()
string(SHA256 whole "${digest}")
string(SUBSTRING "${whole}" 0 16 KH_CACHE_VERSION)
configure_file("${SOURCE}" "${DIST}/sw.js" @ONLY)
