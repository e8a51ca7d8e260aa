# Installation and the Debian package "tembrix". scripts/build-package builds
# it with the prefix /usr, Debian's build flags and the manual page on.

include(GNUInstallDirs)

option(TEMBRIX_MAN_PAGE "Make the manual page from the program's --help (needs help2man)" OFF)

set(PACKAGING_DIR "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(PACKAGING_OUT "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/tembrix")
file(MAKE_DIRECTORY "${PACKAGING_OUT}")

install(TARGETS tembrix-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compilers' notes, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tembrix-desktop\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES "${PACKAGING_DIR}/com.tembrix.desktop.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PACKAGING_DIR}/com.tembrix.desktop.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Started at login by every XDG session (without a window, in the tray). Under
# /etc, so the package marks it a configuration file the administrator may edit.
set(AUTOSTART_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart")
install(FILES "${PACKAGING_DIR}/com.tembrix.desktop-autostart.desktop" DESTINATION "${AUTOSTART_DIR}"
        RENAME com.tembrix.desktop.desktop)
file(WRITE "${PACKAGING_OUT}/conffiles" "${AUTOSTART_DIR}/com.tembrix.desktop.desktop\n")

foreach(size 16 24 32 48 64 128 256 512)
  set(file "${size}x${size}.png")
  if(size EQUAL 256)
    set(file "128x128@2x.png")
  endif()
  install(FILES icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.tembrix.desktop.png)
endforeach()
install(FILES icons/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.tembrix.desktop.svg)

# Debian wants its documentation files compressed, without name or time stamp.
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${PACKAGING_OUT}/changelog.gz"
  COMMAND ${CMAKE_COMMAND} -E copy "${PACKAGING_DIR}/changelog" "${PACKAGING_OUT}/changelog"
  COMMAND ${GZIP} -9nf "${PACKAGING_OUT}/changelog"
  DEPENDS "${PACKAGING_DIR}/changelog"
  COMMENT "Compressing the changelog")
set(PACKAGE_DOCS "${PACKAGING_OUT}/changelog.gz")

if(TEMBRIX_MAN_PAGE)
  find_program(HELP2MAN help2man REQUIRED)
  # Without a display, so a program that ignored --help could not open a window.
  # help2man hands the program's path to a shell unquoted: named from its own
  # folder, a build folder with a space in its path still works.
  add_custom_command(
    OUTPUT "${PACKAGING_OUT}/tembrix-desktop.1.gz"
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${HELP2MAN} --no-info "--name=desktop companion of the Tembrix agent daemon"
            --include=${PACKAGING_DIR}/tembrix-desktop.h2m
            --output=${PACKAGING_OUT}/tembrix-desktop.1 ./$<TARGET_FILE_NAME:tembrix-desktop>
    COMMAND ${GZIP} -9nf "${PACKAGING_OUT}/tembrix-desktop.1"
    WORKING_DIRECTORY $<TARGET_FILE_DIR:tembrix-desktop>
    DEPENDS tembrix-desktop "${PACKAGING_DIR}/tembrix-desktop.h2m"
    COMMENT "Making the manual page from --help")
  list(APPEND PACKAGE_DOCS "${PACKAGING_OUT}/tembrix-desktop.1.gz")
  install(FILES "${PACKAGING_OUT}/tembrix-desktop.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(package_docs ALL DEPENDS ${PACKAGE_DOCS})

install(FILES "${PACKAGING_DIR}/copyright" "${PACKAGING_OUT}/changelog.gz" DESTINATION "${DOC_DIR}")
install(FILES "${PACKAGING_DIR}/tembrix.lintian-overrides" DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tembrix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tembrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tembrix <${TEMBRIX_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tembrix Desktop — firewall between your agents and your identity")
set(CPACK_PACKAGE_DESCRIPTION
"Tembrix Desktop gives the Tembrix agent daemon a window and a tray icon. The
window shows the agent's web dashboard; on a computer without the daemon it
offers to install one for the chosen AI provider, without a terminal.
.
The tray icon tells whether the daemon runs and starts at login. When the
daemon stops, a background watcher starts it again and the window waits until
the agent is reachable.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tembrix.com")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Loaded at run time or started as programs, so shlibdeps cannot see them.
# bash is essential: every Debian system has it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libayatana-appindicator3-1 | libappindicator3-1, libcurl4 (>= 7.85), procps, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-terminal | konsole | xfce4-terminal | xterm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PACKAGING_OUT}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
