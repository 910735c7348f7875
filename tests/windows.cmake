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

# The file calls and the line reader. Not run here, and so listed only in the Linux build:
# the POSIX cases (file_system_posix_test.cpp, stdio_file_posix_test.cpp), which need names
# that are bytes rather than text, a current directory removed from under the process
# (Windows refuses to remove it), symlink(), FIFOs, /dev and /proc. Their Windows
# counterparts are in win32_files_test.cpp. Wine 8 cannot make a junction or a symbolic
# link (FSCTL_SET_REPARSE_POINT is not supported, CreateSymbolicLinkW makes nothing), so
# there JunctionsBelowTheCurrentDirectoryAreNotFollowed is skipped with that reason; it
# runs on Windows, where a junction needs no privilege.
tarvello_test(platform_tests
  SOURCES
    platform/file_system_test.cpp
    platform/stdio_file_test.cpp
    platform/win32_files_test.cpp
    support/junction_win32.cpp
  LABELS unit)

# The manifest parsers and the device identity reader. Not run here: the identity file
# replaced by a FIFO or a link to /dev/zero (device_identity_posix_test.cpp); a device
# name in its place is among the line reader's Windows cases.
tarvello_test(manifest_tests
  SOURCES
    manifest/config_parser_test.cpp
    manifest/device_identity_test.cpp
  LABELS unit)

# The destination folders. Not run here (destination_folders_posix_test.cpp): a current
# directory removed from under the process, which Windows refuses, and a folder whose
# permissions forbid writing, which the read-only attribute of a Windows folder does not.
tarvello_test(destination_folders_tests
  SOURCES
    download/destination_folders_test.cpp
  LABELS unit)

# The card writer and the committer that puts its files in place. Wine lets a rename
# replace a read-only file, which Windows refuses: there the read-only row passes without
# the writer's own handling of it, which only a run on Windows exercises.
tarvello_test(card_file_tests
  SOURCES
    platform/card_commit_test.cpp
  LABELS threads)
