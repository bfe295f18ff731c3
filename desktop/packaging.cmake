# make package: the Debian package "vorlap" with the programs and their desktop files, made
# by CPack from the install rules. dpkg-shlibdeps works out the dependencies from the
# libraries the programs load, so the package depends on run-time libraries only.
set(VORLAP_PACKAGE_MAINTAINER "Vorlap developers <vorlap@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlap)
set(CPACK_PACKAGE_VERSION ${VORLAPWIN_VERSION})
# The first packaging of this version, as deb/changelog has it. A revision of 0 and a name
# says that the package was made outside Debian's archive, so that it closes no request for
# packaging there.
set(CPACK_DEBIAN_PACKAGE_RELEASE 0vorlap1)
set(CPACK_PACKAGE_CONTACT "${VORLAP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop input server for hand-held game controllers")
# Control-file lines stay under 80 columns, as dpkg and the package managers show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Client programs on hand-held consoles, phones and other desktops send the"
       "state of their buttons and analog sticks over the local network; Vorlap"
       "turns it into keyboard, mouse and joystick input on the desktop, so that a"
       "hand-held device drives any desktop program or game. Two players are"
       "served at once."
       ""
       "VorlapWin is the full server: keys and mouse or a virtual joystick per"
       "player, turbo, pointer control and configuration files. VorlapDeb types"
       "fixed keys only. vorlap-pad plays a controller from a terminal, to try a"
       "server without a hand-held.")
# The programs are installed stripped; the build tree keeps the debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not games: a game's programs would have to live in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
