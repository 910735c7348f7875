# The suites of the Windows build: everything that does not need the window, cross-built
# with MinGW-w64 and run by ctest under Wine (the toolchain's emulator, cmake/wine-run),
# against loopback servers that the tests start themselves. The test support links the
# headless window backend, since the dialog the tests drive shows nothing. What stays out,
# and why, is said at each suite.

add_library(tarvello_test_support STATIC
  support/temp_dir.cpp
  support/gui_test_main.cpp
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
  LABELS unit)

tarvello_test(text_tests
  SOURCES
    platform/text_convert_test.cpp
  LABELS unit)

# The card writer and the committer that puts its files in place. Wine lets a rename
# replace a read-only file, which Windows refuses: there the read-only row passes without
# the writer's own handling of it, which only a run on Windows exercises.
tarvello_test(card_file_tests
  SOURCES
    platform/card_commit_test.cpp
  LABELS threads)
