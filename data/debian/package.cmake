# SPDX-License-Identifier: Apache-2.0
# The Debian package, made by cpack from a built tree (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ONDRA_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure network print servers")
# The long description as it reads in the package, lines kept under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Ondra configures network print servers: the small boxes that take print jobs"
    "from the network and pass them to printers on their USB ports. It finds them by"
    "their UDP announcements, talks to them over TCP, a USB cable or an MQTT broker,"
    "shows their state and changes their settings: name, wired and Wi-Fi networks,"
    "USB ports, print mode, remote printing, firmware updates and reboots."
    ""
    "This package holds the window (ondra), the same commands for the shell and for"
    "scripts (ondractl), a browser gateway run as a system service (ondra-web), and"
    "a simulated print server for trying them without a device (ondra-sim). The"
    "window and the gateway speak English and Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ONDRA_HOMEPAGE})
# Depends from the libraries the programs link (dpkg-shlibdeps), and what Qt loads at run
# time: the SVG plugins that draw the window's icon, Qt's own texts in Chinese, and
# libmosquitto, which the programs load when they first speak MQTT.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-translations-l10n, libmosquitto1")
# Programs ship without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# ondra-web's system user at install; its settings kept across upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/postrm ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
