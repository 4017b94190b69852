# Installation and Debian packages.
#
# `cmake --install` lays out the Linux desktop application: the program in bin/, its read-only files
# in share/lumora/ (Resources, Views and the renderer's qml, found beside the installed program, see
# Platform/InstallLayout.h), the desktop entry, the hicolor icons and the AppStream metadata; and the
# reference server: bin/lumora-server, share/lumora-server/ (web pages, first catalogue), its systemd
# unit and settings. Two install components, `app` and `server`, become the packages lumora and
# lumora-server (scripts/package.sh runs CPack's DEB generator).

include(GNUInstallDirs)

set(LUMORA_APP_ID com.lumora.Lumora)
set(lumora_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(lumora_packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(LUMORA_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the server's systemd unit goes (relative to the prefix, or absolute)")

# Debian's documentation files: the changelog and the manual pages compressed with gzip -9n.
find_program(LUMORA_GZIP gzip REQUIRED)
function(lumora_gzip_doc source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${LUMORA_GZIP} -9nc ${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()
set(lumora_doc_outputs)
foreach(package lumora lumora-server)
    set(PACKAGE ${package})
    set(VERSION ${PROJECT_VERSION})
    configure_file(${lumora_packaging}/deb/changelog.in ${lumora_packaging_out}/${package}/changelog @ONLY)
    lumora_gzip_doc(${lumora_packaging_out}/${package}/changelog ${lumora_packaging_out}/${package}/changelog.gz)
    lumora_gzip_doc(${lumora_packaging}/man/${package}.1 ${lumora_packaging_out}/${package}/${package}.1.gz)
    list(APPEND lumora_doc_outputs ${lumora_packaging_out}/${package}/changelog.gz
         ${lumora_packaging_out}/${package}/${package}.1.gz)
endforeach()
add_custom_target(lumora_package_docs ALL DEPENDS ${lumora_doc_outputs})

if(LUMORA_BUILD_APP AND TARGET lumora)
    set(data ${CMAKE_INSTALL_DATADIR}/lumora)
    install(TARGETS lumora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/Pictavo/Resources/ DESTINATION ${data}/Resources COMPONENT app
            PATTERN README.md EXCLUDE)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/Pictavo/Views/ DESTINATION ${data}/Views COMPONENT app)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/Pictavo/Components/ DESTINATION ${data}/Components COMPONENT app)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/Platform/qt/qml/ DESTINATION ${data}/qml COMPONENT app
            FILES_MATCHING PATTERN "*.qml")
    install(FILES ${lumora_packaging}/${LUMORA_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
    install(FILES ${lumora_packaging}/${LUMORA_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
    foreach(size 16 24 32 48 64 128 256 512)
        install(FILES ${lumora_packaging}/icons/${size}/${LUMORA_APP_ID}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT app)
    endforeach()
    install(FILES ${lumora_packaging}/icons/${LUMORA_APP_ID}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
    install(FILES ${lumora_packaging_out}/lumora/lumora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT app)
    install(FILES ${lumora_packaging}/deb/copyright ${lumora_packaging_out}/lumora/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora COMPONENT app)
endif()

if(LUMORA_BUILD_SERVER AND TARGET lumora-server)
    install(TARGETS lumora-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/www/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumora-server/www
            COMPONENT server)
    install(FILES ${PROJECT_SOURCE_DIR}/server/data/catalogue.json
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lumora-server COMPONENT server)
    install(FILES ${lumora_packaging}/server/lumora-server.service DESTINATION ${LUMORA_SYSTEMD_UNIT_DIR}
            COMPONENT server)
    # The settings file goes to /etc/default under a prefix ending in /usr (the packages: CPack installs under
    # <staging>/usr), else to <prefix>/etc/default; decided when installing.
    install(CODE "
        if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/?$\")
            get_filename_component(lumora_etc \"\${CMAKE_INSTALL_PREFIX}/../etc\" ABSOLUTE)
        else()
            set(lumora_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
        endif()
        file(INSTALL DESTINATION \"\${lumora_etc}/default\" TYPE FILE RENAME lumora-server
             FILES \"${lumora_packaging}/server/lumora-server.default\")" COMPONENT server)
    install(FILES ${lumora_packaging_out}/lumora-server/lumora-server.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
    install(FILES ${lumora_packaging}/deb/copyright ${lumora_packaging_out}/lumora-server/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora-server COMPONENT server)
endif()

# ---- CPack: the Debian packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "Lumora developers")
set(CPACK_PACKAGE_CONTACT "Lumora developers <dev@lumora.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(LUMORA_BUILD_APP AND TARGET lumora)
    list(APPEND CPACK_COMPONENTS_ALL app)
endif()
if(LUMORA_BUILD_SERVER AND TARGET lumora-server)
    list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumora.com/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link, as dpkg-shlibdeps finds them (with the versions they need).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_APP_PACKAGE_NAME lumora)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_APP_DESCRIPTION "turns your photos into AI pictures
Lumora makes stickers from a selfie, a predicted baby from two parents'
photos, that baby at several ages and a hug picture from two photos, all
from a home catalogue of templates. It follows every creation on its
Board, saves the results to your Pictures folder and works with the
keyboard and screen readers.
.
It talks to the Lumora server named in its configuration, by default the
lumora-server service on this machine.")
# What the programs load at run time besides the libraries they link (dpkg -S of each): the QML
# modules the views import (QtQuick, QtQuick.Window, .Controls, .Dialogs, QtMultimedia, QtWebEngine
# and what they import themselves), the platform plugins for X11, the SVG image plugin (the views'
# icons).
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qtqml-workerscript, qml6-module-qtmultimedia, qml6-module-qtwebengine, qml6-module-qtwebchannel, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS
    "lumora-server, fonts-dejavu-core, fonts-wqy-microhei, gstreamer1.0-plugins-good, qt6-wayland")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME lumora-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference server for the Lumora application
The server answers everything the Lumora application asks: the home
catalogue (in the language the application asks for), photo uploads,
creations and their pictures, the Board, the help center and the legal
pages.
.
It runs as the systemd service lumora-server, as its own user lumora,
with its data in /var/lib/lumora (SQLite there, or a PostgreSQL
database).")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${lumora_packaging}/server/conffiles
    ${lumora_packaging}/server/postinst ${lumora_packaging}/server/prerm ${lumora_packaging}/server/postrm)
include(CPack)
