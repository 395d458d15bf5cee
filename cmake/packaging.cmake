# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a build tree.
# The programs find their text files under the prefix they were configured with, so the package
# keeps that prefix; the "package" preset configures /usr, where udev reads the dongle's rule.
set(CPACK_PACKAGE_NAME vondrel)
set(CPACK_PACKAGE_VENDOR "Vondrel developers")
set(CPACK_PACKAGE_CONTACT "Vondrel developers <vondrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registers and connects an R31 or R37 device and relays its data")
set(CPACK_PACKAGE_DESCRIPTION
    "Vondrel registers one of the maker's Bluetooth Low Energy devices, connects to it through a BLED112 dongle, shows its battery and charging state, and relays every data notification as a 62-byte record to a local socket. The package holds the window program, vondrel-headless, the texts of five languages and the dongle's udev rule.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries as dpkg-shlibdeps finds them; beside them what is loaded at run time: Qt's platform
# plugins and the fonts that draw the five languages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The dongle's rule applies at once, to a dongle already plugged in too.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/packaging/postinst ${CMAKE_CURRENT_LIST_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
