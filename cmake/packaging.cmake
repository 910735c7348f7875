# What a user installs, and the packages made from it with CPack (scripts/package):
# on Linux two Debian packages, `tarvello` with both programs (the window with its desktop
# entry, the icon in the hicolor theme and both manual pages) and `tarvello-cli` with the
# runner alone, which needs no Qt, X11 or fonts; on Windows a zip with both programs, a
# read-me and the licence.

if(WIN32)
  # No link time in the programs' headers: the same sources link to the same bytes.
  set_property(TARGET tarvello-cli APPEND PROPERTY LINK_OPTIONS -Wl,--no-insert-timestamp)
  if(TARGET tarvello)
    set_property(TARGET tarvello APPEND PROPERTY LINK_OPTIONS -Wl,--no-insert-timestamp)
  endif()
  install(TARGETS tarvello-cli RUNTIME DESTINATION .)
  if(TARGET tarvello)
    install(TARGETS tarvello RUNTIME DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  set(linux_packaging ${CMAKE_SOURCE_DIR}/packaging/linux)

  # Manual pages and the changelog are installed compressed, as Debian's policy has
  # them (gzip -n: no name or time stamp, so the bytes depend on the text alone).
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(VERSION ${PROJECT_VERSION})
  set(compressed)
  foreach(page tarvello.1 tarvello-cli.1 changelog)
    configure_file(${linux_packaging}/${page} ${CMAKE_BINARY_DIR}/packaging/${page} @ONLY)
    set(out ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_BINARY_DIR}/packaging/${page} > ${out}
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page} VERBATIM)
    list(APPEND compressed ${out})
  endforeach()
  add_custom_target(packaging_pages ALL DEPENDS ${compressed})
  set(man1 ${CMAKE_INSTALL_MANDIR}/man1)

  # The runner's files go into both packages; the window's only into `tarvello`. Each
  # package has its copyright file and changelog in its own documentation folder (a native
  # package, whose version has no Debian revision, names the changelog changelog.gz).
  foreach(component runner pair)
    if(component STREQUAL runner)
      set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvello-cli)
    else()
      set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvello)
    endif()
    install(TARGETS tarvello-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvello-cli.1.gz DESTINATION ${man1} COMPONENT ${component})
    install(FILES ${linux_packaging}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${docdir} COMPONENT ${component})
  endforeach()
  install(TARGETS tarvello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pair)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvello.1.gz DESTINATION ${man1} COMPONENT pair)
  install(FILES ${linux_packaging}/tarvello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pair)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/app/res/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT pair)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL pair runner)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarvello developers <maintainers@tarvello.example>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvello.example/")
  # The libraries' packages, as dpkg-shlibdeps reads them off the programs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_PAIR_PACKAGE_NAME tarvello)
  # Qt finds the display through a platform plugin, which is a package of its own; the
  # window's texts are Traditional Chinese, which needs a font that has them. The pair
  # holds the runner, so it stands in for the runner's own package.
  set(CPACK_DEBIAN_PAIR_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PAIR_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
  set(CPACK_DEBIAN_PAIR_PACKAGE_PROVIDES tarvello-cli)
  set(CPACK_DEBIAN_PAIR_PACKAGE_CONFLICTS tarvello-cli)
  set(CPACK_DEBIAN_PAIR_PACKAGE_REPLACES tarvello-cli)
  string(CONCAT CPACK_DEBIAN_PAIR_DESCRIPTION
      "memory card updater for a road-safety alert device\n"
      "Refreshes the data and firmware files of a road-safety alert device's\n"
      "memory card from an update server: the manifest is fetched, the listed\n"
      "files' folders are made on the card and every file is downloaded into\n"
      "place, replacing the old one only once it is complete. tarvello shows a\n"
      "window with progress and a log (its menu entry asks for the card's\n"
      "folder), tarvello-cli does the same without a display.")

  set(CPACK_DEBIAN_RUNNER_PACKAGE_NAME tarvello-cli)
  set(CPACK_DEBIAN_RUNNER_PACKAGE_CONFLICTS tarvello)
  string(CONCAT CPACK_DEBIAN_RUNNER_DESCRIPTION
      "memory card updater for a road-safety alert device, without a window\n"
      "Refreshes the data and firmware files of a road-safety alert device's\n"
      "memory card from an update server, from a terminal or a script: the\n"
      "manifest is fetched, the listed files' folders are made on the card and\n"
      "every file is downloaded into place, replacing the old one only once it\n"
      "is complete. This package holds tarvello-cli alone, which needs no\n"
      "display, Qt or fonts; the package tarvello holds it with the window.")
endif()

set(CPACK_PACKAGE_NAME tarvello)
set(CPACK_PACKAGE_VENDOR "The Tarvello developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian packages' summaries are the first lines of their descriptions above: CPack
# would put this one before each of them as well.
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory card updater for a road-safety alert device")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# With SOURCE_DATE_EPOCH set (scripts/package sets it from the last commit), every file
# staged for a package carries that time, so that one commit always makes the same bytes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/packaging_times.cmake)
include(CPack)
