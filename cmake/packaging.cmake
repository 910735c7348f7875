# What a user installs, and the packages made from it with CPack (scripts/package):
# on Linux a Debian package with both programs, their manual pages, a desktop entry that a
# file manager offers for a folder, and the icon in the hicolor theme; on Windows a zip
# with both programs and a short read-me.

if(WIN32)
  install(TARGETS tarvello-cli RUNTIME DESTINATION .)
  if(TARGET tarvello)
    install(TARGETS tarvello RUNTIME DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  install(TARGETS tarvello tarvello-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(linux_packaging ${CMAKE_SOURCE_DIR}/packaging/linux)
  install(FILES ${linux_packaging}/tarvello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/app/res/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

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
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvello.1.gz ${CMAKE_BINARY_DIR}/packaging/tarvello-cli.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${linux_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A native package (its version has no Debian revision) names it changelog.gz.
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarvello developers <maintainers@tarvello.example>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvello.example/")
  # The libraries' packages, as dpkg-shlibdeps reads them off the programs; the window's
  # texts are Traditional Chinese, which needs a font that has them.
  # Qt finds the display through a platform plugin, which is a package of its own.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
endif()

set(CPACK_PACKAGE_NAME tarvello)
set(CPACK_PACKAGE_VENDOR "The Tarvello developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory card updater for a road-safety alert device")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Refreshes the data and firmware files of a road-safety alert device's\n"
    "memory card from an update server: the manifest is fetched, the listed\n"
    "files' folders are made on the card and every file is downloaded into\n"
    "place, replacing the old one only once it is complete. tarvello shows a\n"
    "window with progress and a log, tarvello-cli does the same without a\n"
    "display.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
