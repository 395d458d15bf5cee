# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a build tree.
# The programs find their text files under the prefix they were configured with, so the package
# keeps that prefix; the "package" preset configures /usr, where udev reads the dongle's rule, and
# builds with the hardening flags and stripped programs that Debian expects.
set(VONDREL_MAINTAINER "Vondrel developers <maintainers@vondrel.org>"
    CACHE STRING "Name and address of the package's maintainer (control file, changelog, copyright)")
set(VONDREL_COPYRIGHT "2024 The Vondrel developers")
set(VONDREL_DEBIAN_RELEASE 1)

# Debian's copyright file (machine-readable, MIT) and changelog, in the package's documentation
# folder; the changelog compressed as the man pages are.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vondrel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog.Debian > ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${doc_dir})
# The package is not uploaded to Debian's archive, so its first changelog entry closes no bug there.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vondrel)

set(CPACK_PACKAGE_NAME vondrel)
set(CPACK_PACKAGE_VENDOR "Vondrel developers")
set(CPACK_PACKAGE_CONTACT "${VONDREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VONDREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "registers an R31 or R37 device, shows its battery, relays its data")
# The extended description in lines of at most 80 columns, as the control file wants them.
# The summary above is its first line.
set(CPACK_PACKAGE_DESCRIPTION
    "Vondrel registers one of Morvaset's Bluetooth Low Energy devices (R31, R37),
connects to it, shows its battery and charging state, and relays every data
notification unchanged, as a 62-byte record, to a local Unix socket.
.
It reaches the device by either of two roads: a BLED112 USB dongle spoken to in
BGAPI over its serial port, or the computer's own Bluetooth adapter through
BlueZ.
.
The package holds the window program vondrel, vondrel-headless for use without
a window or as a user service, the texts of five languages, the dongle's udev
rule, and two simulators (vondrel-bled112-sim, vondrel-bluez-sim) with which
the programs can be tried without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VONDREL_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Libraries as dpkg-shlibdeps finds them; beside them what is loaded at run time: Qt's platform
# plugins and the fonts that draw the five languages. xdg-utils only opens the download page.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
# The dongle's rule applies at once, to a dongle already plugged in too.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/packaging/postinst ${CMAKE_CURRENT_LIST_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
