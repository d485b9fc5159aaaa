# The Debian package: `cpack -G DEB` in a build folder packs what the install
# target puts under /usr into keyhole_<version>_amd64.deb. The libraries it
# links are found by dpkg-shlibdeps; the fonts it opens at run time are
# declared here, and the opener of the pages it shows is recommended.
set(CPACK_PACKAGE_NAME keyhole)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "point-and-click room-escape game")
set(CPACK_PACKAGE_DESCRIPTION
    "Three locked rooms, each a line of walls: open close-ups, pick items up into the\n"
    "inventory, drag them to where they belong and solve the locks to find the way out.\n"
    "Plays with a mouse, a touch screen, the keyboard or a game controller.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Keyhole developers <keyhole@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
