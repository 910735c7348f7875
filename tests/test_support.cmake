# What every test suite is built with, on each system: the support libraries of the window
# backends the suites run on, the Windows window suites' private X server, and
# tarvello_test(), which the list of suites in CMakeLists.txt calls.
#
# A suite runs on one or more of these backends:
#   plain     the system's test backend. Linux: Qt on its offscreen platform. Windows: the
#             headless window backend, since the dialog the tests drive there shows nothing
#             and so needs no display.
#   window    the system's own windows. Linux: Qt on its offscreen platform, as above.
#             Windows: the system's windows and controls (tarvello_ui_win32), under Wine on
#             a private X server.
#   headless  the headless window backend alone, on both.
# A suite's binary is named for the suite on the first backend it lists; each further
# backend it runs on here (on Linux plain and window are one) adds a binary named for the
# suite and that backend, such as update_run_tests_win32. The tests of a binary on a
# backend other than the system's plain one carry a prefix in their names ("window." on
# Windows, "headless." on Linux), since the same cases run on the plain one too.

if(WIN32)
  # The Windows build's suites are cross-built with MinGW-w64 and run by ctest under Wine
  # (the toolchain's emulator, cmake/wine-run), against loopback servers that the tests
  # start themselves.
  add_library(tarvello_test_support STATIC
    support/temp_dir.cpp
    support/gui_test_main.cpp
    support/child_process_win32.cpp
    # The loopback servers, on Winsock: the in-process test server is our own here
    # (test_server_sockets.cpp), since Debian's HTTP server library is built for Linux only.
    support/raw_http_server.cpp
    support/socket.cpp
    support/socket_win32.cpp
    support/test_server_common.cpp
    support/test_server_sockets.cpp
  )
  target_include_directories(tarvello_test_support PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarvello_test_support PUBLIC tarvello_core tarvello_ui_headless GTest::gtest)
  target_link_libraries(tarvello_test_support PRIVATE ws2_32)

  # The window suites' own support, with the loopback servers of the other suites, and the
  # window probe that drives the system's windows as the Linux window suites drive Qt.
  add_library(tarvello_gui_test_support STATIC
    support/gui_test_main.cpp
    support/png_writer.cpp
    support/raw_http_server.cpp
    support/socket.cpp
    support/socket_win32.cpp
    support/temp_dir.cpp
    support/test_server_common.cpp
    support/test_server_sockets.cpp
    support/window_probe_win32.cpp
    support/win32_probe_native.cpp
  )
  target_include_directories(tarvello_gui_test_support PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarvello_gui_test_support PUBLIC tarvello_core tarvello_ui_win32 GTest::gtest gdi32 user32 version)
  target_link_libraries(tarvello_gui_test_support PRIVATE ws2_32)

  # The window suites run under Wine on a private X server. A ctest fixture starts that
  # server and sets up the Wine prefix's fonts and virtual desktop (scripts/wine-gui-setup
  # start/stop); each window program runs through `scripts/wine-gui-setup run`, which puts
  # it on that server (or on one of its own when started outside the fixture, as the tests'
  # discovery is). The programs share one desktop, whose active window and focus they each
  # test, so they run one at a time.
  set(TARVELLO_WINE_GUI_STATE ${CMAKE_BINARY_DIR}/wine-gui)
  set(TARVELLO_WINE_GUI_SETUP ${CMAKE_SOURCE_DIR}/scripts/wine-gui-setup)

  # Holds the tests' desktop up while the suites run (see the file).
  add_executable(wine_desktop_keeper WIN32 support/desktop_keeper_win32.cpp)
  target_link_options(wine_desktop_keeper PRIVATE -municode)

  add_test(NAME wine_gui_start
    COMMAND ${TARVELLO_WINE_GUI_SETUP} start ${TARVELLO_WINE_GUI_STATE} $<TARGET_FILE:wine_desktop_keeper>)
  set_tests_properties(wine_gui_start PROPERTIES FIXTURES_SETUP wine_gui LABELS windows-gui)
  add_test(NAME wine_gui_stop COMMAND ${TARVELLO_WINE_GUI_SETUP} stop ${TARVELLO_WINE_GUI_STATE})
  set_tests_properties(wine_gui_stop PROPERTIES FIXTURES_CLEANUP wine_gui LABELS windows-gui)
else()
  # Temporary folders, the main() that brings up the windowing system on the offscreen
  # platform, the loopback servers and the window probe of Qt's windows.
  add_library(tarvello_test_support STATIC
    support/temp_dir.cpp
    support/gui_test_main.cpp
    support/test_server.cpp
    support/test_server_common.cpp
    support/raw_http_server.cpp
    support/socket.cpp
    support/socket_posix.cpp
    support/child_process_posix.cpp
    support/window_probe_qt.cpp
  )
  target_include_directories(tarvello_test_support PUBLIC ${CMAKE_SOURCE_DIR})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  target_link_libraries(tarvello_test_support PUBLIC tarvello_core tarvello_ui_qt GTest::gtest Qt6::Widgets Qt6::Test)
  # The in-process HTTP server of the download tests (Debian's libcpp-httplib-dev).
  target_link_libraries(tarvello_test_support PRIVATE cpp-httplib)
endif()

# Builds one binary of a suite on one backend (qt, win32, headless, or headless_plain: the
# Windows plain backend, with its loopback servers).
function(tarvello_test_binary binary backend sources labels)
  if(backend STREQUAL "win32")
    # Each window program carries the window program's manifest, so that it gets the same
    # controls and scaling as tarvello.exe.
    add_executable(${binary} ${sources} ${CMAKE_SOURCE_DIR}/src/app/res/manifest.rc)
    target_link_libraries(${binary} PRIVATE tarvello_gui_test_support)
    list(PREPEND labels gui)
  elseif(backend STREQUAL "headless")
    # The headless window backend on its own: it links that backend instead of the
    # system's (and so none of the support above, which brings Qt on Linux), with the
    # main() that brings the backend up.
    add_executable(${binary} ${sources} support/gui_test_main.cpp)
    target_include_directories(${binary} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${binary} PRIVATE tarvello_core tarvello_ui_headless GTest::gtest)
  else()
    add_executable(${binary} ${sources})
    target_link_libraries(${binary} PRIVATE tarvello_test_support)
  endif()
  # Test discovery cannot carry a list of labels, so they travel joined as one label
  # ("gui-threads"); `ctest -L threads` matches it.
  string(REPLACE ";" "-" labels "${labels}")
  if(WIN32)
    # Discovery runs the binary under Wine too; a new prefix takes a while to start once.
    if(backend STREQUAL "win32")
      set_target_properties(${binary} PROPERTIES
        CROSSCOMPILING_EMULATOR "${TARVELLO_WINE_GUI_SETUP};run;${TARVELLO_WINE_GUI_STATE}")
      # The prefix keeps the names apart from the same suites' on the headless backend.
      gtest_discover_tests(${binary} TEST_PREFIX "window."
        PROPERTIES LABELS "windows-${labels}" FIXTURES_REQUIRED wine_gui RESOURCE_LOCK wine_desktop
        DISCOVERY_TIMEOUT 120)
    else()
      gtest_discover_tests(${binary} PROPERTIES LABELS "windows-${labels}" DISCOVERY_TIMEOUT 120)
    endif()
  elseif(backend STREQUAL "qt")
    gtest_discover_tests(${binary}
      PROPERTIES LABELS "${labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  else()
    # The prefix keeps the names apart from the same suites' on Qt.
    gtest_discover_tests(${binary} TEST_PREFIX "headless."
      PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarvello_test(name
#   SOURCES files built on both systems      POSIX / WIN32  files built on that system only
#   LABELS  labels on both systems           POSIX_LABELS / WIN32_LABELS  instead, on that one
#   BACKENDS plain (the default), window, headless)
# A suite with no sources on a system is not built there. Binaries whose tests start threads
# carry the label "threads", which the ThreadSanitizer build runs; the window programs of
# the Windows build carry "gui" as well. Settings that follow the call (definitions,
# dependencies) go on the binary named for the suite; for a suite built on one system only
# they sit inside if(TARGET ...).
function(tarvello_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;POSIX;WIN32;LABELS;POSIX_LABELS;WIN32_LABELS;BACKENDS" ${ARGN})
  if(WIN32)
    set(sources ${ARG_SOURCES} ${ARG_WIN32})
    set(labels ${ARG_LABELS})
    if(DEFINED ARG_WIN32_LABELS)
      set(labels ${ARG_WIN32_LABELS})
    endif()
  else()
    set(sources ${ARG_SOURCES} ${ARG_POSIX})
    set(labels ${ARG_LABELS})
    if(DEFINED ARG_POSIX_LABELS)
      set(labels ${ARG_POSIX_LABELS})
    endif()
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_BACKENDS)
    set(ARG_BACKENDS plain)
  endif()
  set(built "")
  foreach(role IN LISTS ARG_BACKENDS)
    if(role STREQUAL "headless")
      set(backend headless)
    elseif(NOT WIN32)
      set(backend qt)
    elseif(role STREQUAL "window")
      set(backend win32)
    elseif(role STREQUAL "plain")
      set(backend headless_plain)
    else()
      message(FATAL_ERROR "tarvello_test(${name}): no backend ${role}")
    endif()
    if(backend IN_LIST built)
      continue()
    endif()
    if(built)
      string(REGEX REPLACE "_plain$" "" suffix "${backend}")
      tarvello_test_binary(${name}_${suffix} ${backend} "${sources}" "${labels}")
    else()
      tarvello_test_binary(${name} ${backend} "${sources}" "${labels}")
    endif()
    list(APPEND built ${backend})
  endforeach()
endfunction()
