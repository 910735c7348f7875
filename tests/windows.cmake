# The suites of the Windows build: everything that does not need the window, cross-built
# with MinGW-w64 and run by ctest under Wine (the toolchain's emulator, cmake/wine-run),
# against loopback servers that the tests start themselves. The test support links the
# headless window backend, since the dialog the tests drive shows nothing. What stays out,
# and why, is said at each suite.

add_library(tarvello_test_support STATIC
  support/temp_dir.cpp
  support/gui_test_main.cpp
  support/child_process_win32.cpp
)
target_include_directories(tarvello_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tarvello_test_support PUBLIC tarvello_core tarvello_ui_headless GTest::gtest)

function(tarvello_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  string(REPLACE ";" "-" labels "${ARG_LABELS}")
  target_link_libraries(${name} PRIVATE tarvello_test_support)
  # Discovery runs the binary under Wine too; a new prefix takes a while to start once.
  gtest_discover_tests(${name} PROPERTIES LABELS "windows-${labels}" DISCOVERY_TIMEOUT 120)
endfunction()

tarvello_test(log_tests
  SOURCES
    log/log_format_test.cpp
    log/log_pane_test.cpp
  LABELS "unit;threads")

# The host setting; the window program's own refusal of a bad one is tested with the
# window program, which the Windows build does not make yet.
tarvello_test(update_host_tests
  SOURCES
    app/update_host_test.cpp
  LABELS unit)
target_compile_definitions(update_host_tests PRIVATE TARVELLO_DEFAULT_UPDATE_HOST="${TARVELLO_UPDATE_HOST}")

tarvello_test(download_order_tests
  SOURCES
    download/commit_order_test.cpp
    download/progress_callback_test.cpp
  LABELS threads)

# The headless backend with the application's dialog (its own main, as on Linux).
add_executable(headless_tests platform/headless_backend_test.cpp)
target_include_directories(headless_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(headless_tests PRIVATE tarvello_core tarvello_ui_headless GTest::gtest_main)
gtest_discover_tests(headless_tests PROPERTIES LABELS "windows-threads" DISCOVERY_TIMEOUT 120)

tarvello_test(text_tests
  SOURCES
    platform/text_convert_test.cpp
  LABELS unit)
include(${CMAKE_CURRENT_SOURCE_DIR}/windows_gui.cmake OPTIONAL)
