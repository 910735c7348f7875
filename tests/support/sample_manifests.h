// Manifests that several suites use, with what parsing them logs.
#pragma once

#include <string>

// A data manifest of three files, one of them two folders deep.
inline constexpr const char* kWorkedExampleManifest =
    "any header text\n"
    "<TW>\n"
    "<Total>3</Total>\n"
    "<File>readme.txt</File>\n"
    "<File>data:speed.dat</File>\n"
    "<File>data:maps:north.dat</File>\n"
    "</TW>\n";

// What the data parser logs for it.
inline constexpr const char* kWorkedExampleParseLog =
    ">>ConfigFileParse total: 3\r\n"
    "<fileCount>: 3!\r\n"
    ">>ConfigFileParse file folder: 0, name: readme.txt\r\n"
    ">>ConfigFileParse file folder: data\r\n"
    ">>ConfigFileParse file folder: speed.dat\r\n"
    ">>ConfigFileParse file folder: 1, name: speed.dat\r\n"
    ">>ConfigFileParse file folder: data\r\n"
    ">>ConfigFileParse file folder: maps\r\n"
    ">>ConfigFileParse file folder: north.dat\r\n"
    ">>ConfigFileParse file folder: 2, name: north.dat\r\n"
    ">>ConfigFileParse success!\r\n";

// The first line of every run's log.
inline constexpr const char* kConnectingLine = "Connecting to server, please waiting...\r\n";

// The whole log of a successful data update of the worked example.
inline const std::string kWorkedExampleRunLog =
    std::string(kConnectingLine) + kWorkedExampleParseLog +
    "MainDlg->fileCount 3\r\n"
    ">>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n"
    ">>Download finished!\r\nPlease plug out the USB cable!\r\n";
