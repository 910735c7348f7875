# The Windows build's window suites: the dialog on the system's own windows and controls
# (tarvello_ui_win32), driven through the window probe as the Linux window suites drive Qt,
# run under Wine on a private X server. A ctest fixture starts that server and sets up the
# Wine prefix's fonts and virtual desktop (scripts/wine-gui-setup start/stop); each window
# program runs through `scripts/wine-gui-setup run`, which puts it on that server (or on
# one of its own when started outside the fixture, as the tests' discovery is). The
# programs share one desktop, whose active window and focus they each test, so they run
# one at a time.
#
# What stays with Qt, and why: the Qt window's frame flags, the icon painted into the
# minimised window (the system draws a minimised window itself) and the Qt view of the
# edit control (main_dialog_qt_test.cpp, controls_qt_test.cpp); the Windows window's own
# frame, icons and controls are read in the *_win32_test.cpp files instead.

set(TARVELLO_WINE_GUI_STATE ${CMAKE_BINARY_DIR}/wine-gui)
set(TARVELLO_WINE_GUI_SETUP ${CMAKE_SOURCE_DIR}/scripts/wine-gui-setup)

# The window suites' own support, with the loopback servers of the other suites.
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

# Holds the tests' desktop up while the suites run (see the file).
add_executable(wine_desktop_keeper WIN32 support/desktop_keeper_win32.cpp)
target_link_options(wine_desktop_keeper PRIVATE -municode)

add_test(NAME wine_gui_start
  COMMAND ${TARVELLO_WINE_GUI_SETUP} start ${TARVELLO_WINE_GUI_STATE} $<TARGET_FILE:wine_desktop_keeper>)
set_tests_properties(wine_gui_start PROPERTIES FIXTURES_SETUP wine_gui LABELS windows-gui)
add_test(NAME wine_gui_stop COMMAND ${TARVELLO_WINE_GUI_SETUP} stop ${TARVELLO_WINE_GUI_STATE})
set_tests_properties(wine_gui_stop PROPERTIES FIXTURES_CLEANUP wine_gui LABELS windows-gui)

# Each window program carries the window program's manifest, so that it gets the same
# controls and scaling as tarvello.exe.
function(tarvello_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/src/app/res/manifest.rc)
  string(REPLACE ";" "-" labels "gui;${ARG_LABELS}")
  target_link_libraries(${name} PRIVATE tarvello_gui_test_support)
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${TARVELLO_WINE_GUI_SETUP};run;${TARVELLO_WINE_GUI_STATE}")
  # The prefix keeps the names apart from the same suites' on the headless backend.
  gtest_discover_tests(${name} TEST_PREFIX "window."
    PROPERTIES LABELS "windows-${labels}" FIXTURES_REQUIRED wine_gui RESOURCE_LOCK wine_desktop
    DISCOVERY_TIMEOUT 120)
endfunction()

tarvello_gui_test(window_gui_tests
  SOURCES
    platform/cross_thread_test.cpp
    platform/controls_test.cpp
    platform/controls_win32_test.cpp
  LABELS threads)

# The dialog as the user first sees it and keys pressed during runs, and one whole update
# driven from the keyboard; with TARVELLO_SCREENSHOT set, WholeUpdateTest writes the window
# at its end to the PNG it names (docs/window-windows.png).
tarvello_gui_test(app_gui_tests
  SOURCES
    app/main_dialog_test.cpp
    app/main_dialog_run_test.cpp
    app/main_dialog_win32_test.cpp
  LABELS "network;threads")

# Whole update runs in the system's window: its controls, its box, and the window closed
# in the middle of a file.
tarvello_gui_test(update_run_gui_tests
  SOURCES
    commands/update_run_test.cpp
  LABELS "network;threads")

# The resources of the two programs as Explorer reads them: icon, manifest, version, and
# the window program's dialog template, compared with the one it builds in memory.
tarvello_gui_test(program_resources_tests
  SOURCES
    app/main_dialog_template_words.cpp
    app/program_resources_win32_test.cpp
  LABELS unit)
target_compile_definitions(program_resources_tests PRIVATE
  TARVELLO_GUI_PATH="$<TARGET_FILE:tarvello>"
  TARVELLO_CLI_PATH="$<TARGET_FILE:tarvello-cli>"
  TARVELLO_VERSION="${PROJECT_VERSION}")
add_dependencies(program_resources_tests tarvello tarvello-cli)

# The window at 150 % (144 DPI), on an X server and prefix of its own: the window has the
# screen's DPI, its font and so its dialog-unit layout scale with it, and the data group's
# move stays in pixels.
set(TARVELLO_WINE_GUI_SCALED_STATE ${CMAKE_BINARY_DIR}/wine-gui-150)
add_test(NAME wine_gui_scaled_start
  COMMAND ${TARVELLO_WINE_GUI_SETUP} start ${TARVELLO_WINE_GUI_SCALED_STATE} $<TARGET_FILE:wine_desktop_keeper> 144)
set_tests_properties(wine_gui_scaled_start PROPERTIES FIXTURES_SETUP wine_gui_scaled LABELS windows-gui)
add_test(NAME wine_gui_scaled_stop COMMAND ${TARVELLO_WINE_GUI_SETUP} stop ${TARVELLO_WINE_GUI_SCALED_STATE})
set_tests_properties(wine_gui_scaled_stop PROPERTIES FIXTURES_CLEANUP wine_gui_scaled LABELS windows-gui)
add_test(NAME window.MainDialogAt150Percent
  COMMAND ${TARVELLO_WINE_GUI_SETUP} run ${TARVELLO_WINE_GUI_SCALED_STATE} $<TARGET_FILE:app_gui_tests>
          --gtest_filter=MainDialogWin32Test.*:MainDialogTest.OnlyTheDataGroupShowsMovedRightWithChineseLabels)
set_tests_properties(window.MainDialogAt150Percent PROPERTIES
  ENVIRONMENT TARVELLO_SCREEN_DPI=144 FIXTURES_REQUIRED wine_gui_scaled LABELS windows-gui)
