# The suites of the Windows build: everything that does not need the window, cross-built
# with MinGW-w64 and run by ctest under Wine (the toolchain's emulator, cmake/wine-run),
# against loopback servers that the tests start themselves. The test support links the
# headless window backend, since the dialog the tests drive shows nothing. What stays out,
# and why, is said at each suite.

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

# The conversions and the log pane once more under the ANSI code pages of a Western (1252)
# and a Traditional Chinese (950, double-byte) system, whatever the machine's own: Wine
# gives a program the code page of its locale.
foreach(page_and_locale "1252;en_US.UTF-8" "950;zh_TW.UTF-8")
  list(GET page_and_locale 0 page)
  list(GET page_and_locale 1 locale)
  add_test(NAME text_tests.code_page_${page} COMMAND text_tests)
  add_test(NAME log_tests.code_page_${page} COMMAND log_tests --gtest_filter=LogPaneTest.*:FormatLogLineTest.*)
  set_tests_properties(text_tests.code_page_${page} log_tests.code_page_${page} PROPERTIES
    ENVIRONMENT "LC_ALL=${locale};TARVELLO_TEST_ANSI_CODE_PAGE=${page}" LABELS windows-unit)
endforeach()

# The file calls and the line reader. Not run here, and so listed only in the Linux build:
# the POSIX cases (file_system_posix_test.cpp, stdio_file_posix_test.cpp), which need names
# that are bytes rather than text, a current directory removed from under the process
# (Windows refuses to remove it), symlink(), FIFOs, /dev and /proc. Their Windows
# counterparts are in native_file_win32_test.cpp. Wine 8 cannot make a junction or a symbolic
# link (FSCTL_SET_REPARSE_POINT is not supported, CreateSymbolicLinkW makes nothing), so
# there JunctionsBelowTheCurrentDirectoryAreNotFollowed is skipped with that reason; it
# runs on Windows, where a junction needs no privilege.
tarvello_test(platform_tests
  SOURCES
    platform/file_system_test.cpp
    platform/stdio_file_test.cpp
    platform/native_file_win32_test.cpp
    support/junction_win32.cpp
  LABELS unit)

# The manifest parsers and the device identity reader. Not run here: the identity file
# replaced by a FIFO or a link to /dev/zero (device_identity_posix_test.cpp); a device
# name in its place is among the line reader's Windows cases.
tarvello_test(manifest_tests
  SOURCES
    manifest/card_name_test.cpp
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

# The download service on WinHTTP, against the loopback servers. Not run here, and why:
# - url_download_posix_test.cpp: the mode a new file gets under the umask (Windows files
#   have none), and a full card played by a file size limit (setrlimit).
# - url_download_chunks_test.cpp: a chunked body that ends with the connection before its
#   last chunk, at a chunk's end or inside one. WinHTTP decodes the chunks itself and, as
#   Wine implements it, reports such a body as a normal end of data, just as it reports a
#   whole one; the raw head is the same for both. So under Wine a chunked body cut short
#   is taken as the file (those cases fail there). Should Windows' own WinHTTP report the
#   cut as an error, it ends as INET_E_DOWNLOAD_FAILURE; only a run on Windows can show
#   it. A body shorter than its Content-Length is refused everywhere (the bytes are
#   counted), and so is every reply of url_download_reply_test.cpp.
# What differs in the cases that do run, said at each: names that Windows cannot give a
# file ("b c?.dat") are asked for but not served, the request target checked all the same;
# a new thread may reuse the connection another thread left idle (WinHTTP pools them per
# session, and Wine for the whole process).
tarvello_test(download_service_tests
  SOURCES
    platform/url_download_test.cpp
    platform/url_download_reply_test.cpp
    platform/url_download_redirect_test.cpp
  LABELS "network;threads")

# Whole runs through the main dialog (on the headless backend) against the loopback server.
# A chunked answer dropped mid-file is a Linux row only, for the reason the download
# service's entry gives; an answer cut short of its Content-Length is a row on both.
tarvello_test(update_run_tests
  SOURCES
    commands/update_run_test.cpp
  LABELS "network;threads")

# Whole runs that go wrong on purpose. Not run here: fault_posix_test.cpp, whose read-only
# folder binds for root only by dropping Linux capabilities and whose full card is played by
# a file size limit (setrlimit); Windows has neither.
tarvello_test(fault_tests
  SOURCES
    faults/fault_test.cpp
  LABELS "network;threads;faults")

# tarvello-cli.exe as a user runs it. Not run here: cli_posix_test.cpp, which stops the
# runner with signals (SIGTERM, SIGINT, SIGHUP; nohup) and gives it a pseudo-terminal;
# Windows has no signals, and the console's control events that stand in for them cannot be
# sent to a program whose output is a pipe. (The Linux suite also has card_run_test.cpp,
# odd folder names, symbolic links and a FAT image mounted with FUSE, and the nginx and soak
# runs, which start Linux programs or use Linux sockets; none of them is listed here.)
tarvello_test(cli_tests
  SOURCES
    cli/cli_folder_win32_test.cpp
    cli/cli_test.cpp
    cli/progress_line_test.cpp
    cli/terminal_text_test.cpp
  LABELS "network;threads")
# The runner's path as the Windows test program sees it: Wine's drive Z: is the root.
target_compile_definitions(cli_tests PRIVATE TARVELLO_CLI_PATH="Z:$<TARGET_FILE:tarvello-cli>"
  TARVELLO_VERSION="${PROJECT_VERSION}")
target_link_libraries(cli_tests PRIVATE tarvello_cli_text)
add_dependencies(cli_tests tarvello-cli)

include(${CMAKE_CURRENT_SOURCE_DIR}/windows_gui.cmake OPTIONAL)
