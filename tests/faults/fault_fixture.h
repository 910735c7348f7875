// Test support for whole update runs that go wrong on purpose, through the main dialog.
// Every run serves a manifest of three files whose old versions are on the card and fails
// at the second one; it must end with the failure box and log of a failed file, leave
// every file it has not replaced as it was, leave no temporary file behind and give the
// buttons back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/ui_platform.h"
#include "platform/net/url_download.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace fault_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a run may take where the point is that it does not hang.
inline constexpr auto kEndsPromptly = 15s;
// The bound of every wait for a run; far above kEndsPromptly, so that a slow run shows as
// a failed bound rather than a test stuck in a loop.
inline constexpr auto kLongestRun = 60s;
// The download service's documented default time limits, put back after a test.
inline constexpr long kDefaultConnectMs = 15000;
inline constexpr long kDefaultStallMs = 30000;

// What tells the two kinds of run apart, as far as these tests see them.
struct RunKind {
  const char* name;
  int button;
  const char* manifestPath;  // below the server's root
  const char* section;       // the manifest section the run reads
  const char* filesFolder;   // where the server holds the files the section lists
  const char* errorLine;     // the worker's last log line when a file failed
  const char* box;           // the box shown when a file failed
};

inline const RunKind kDataRun{"Data",           IDC_DATA_BUTTON, "upload/edog_config.ini", "TW", "upload/TW/",
                       ">>Download error!\r\n", "數據下載失敗，請重試！<1001>"};
inline const RunKind kFirmwareRun{"Firmware",    IDC_FIRMWARE_BUTTON, "upload/edog_firmware.ini", "DEV02", "upload/",
                           ">>Firmware Download error!\r\n", "程序下載失敗，請重試！<2002>"};

// Names a row in test output (and in the names ctest lists) instead of dumping its bytes.
inline void PrintTo(const RunKind& kind, std::ostream* out) { *out << kind.name; }

// Relative path (with '/') to content, for every regular file below a folder.
using Tree = std::map<std::string, std::string>;

// `size` bytes that differ from offset to offset, so that a misplaced piece shows.
inline std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

inline Tree ReadTree(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    std::string bytes;
    if (!ReadFileBytes(it->path().string(), &bytes)) bytes = "<unreadable>";
    tree[fs::relative(it->path(), root, typeEc).generic_string()] = bytes;
  }
  return tree;
}

// Every file below `root` that a run may make for a while: the download service's
// ".<name>.XXXXXX.part" files and the manifest copy.
inline std::vector<std::string> TemporaryFiles(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool part = name.starts_with(".") && name.ends_with(".part");
    if (part || name == "edog4406.tmp") found.push_back(it->path().string());
  }
  return found;
}

// Shorter time limits for the downloads started while it lives; the defaults come back
// on destruction.
class ScopedDownloadTimeouts {
 public:
  ScopedDownloadTimeouts(long connectMs, long stallMs) { SetDownloadTimeouts(connectMs, stallMs); }
  ScopedDownloadTimeouts(const ScopedDownloadTimeouts&) = delete;
  ScopedDownloadTimeouts& operator=(const ScopedDownloadTimeouts&) = delete;
  ~ScopedDownloadTimeouts() { SetDownloadTimeouts(kDefaultConnectMs, kDefaultStallMs); }
};

class FaultRunTest : public ServedRunFixture {
 protected:
  // Serves a manifest of "one.dat", "d:two.dat" and "three.dat" for `kind` with the new
  // versions of the files (two.dat holds `newTwo`) and puts old versions of all three on
  // the card. Returns the card as a run that fails at two.dat must leave it.
  Tree Arrange(const RunKind& kind, const std::string& newTwo) {
    const std::string section = kind.section;
    const std::string folder = kind.filesFolder;
    Put(serverRoot.path(), kind.manifestPath,
        "<" + section + ">\n<Total>3</Total>\n<File>one.dat</File>\n<File>d:two.dat</File>\n"
        "<File>three.dat</File>\n</" + section + ">\n");
    Put(serverRoot.path(), folder + "one.dat", "new one");
    Put(serverRoot.path(), folder + "d/two.dat", newTwo);
    Put(serverRoot.path(), folder + "three.dat", "new three");
    Tree old{{"one.dat", "old one"},
             {"d/two.dat", std::string("old two\0\r\n\xff", 11)},
             {"three.dat", "old three"}};
    if (kind.button == IDC_FIRMWARE_BUTTON) old["R7305K"] = "DEV02\r\n";
    for (const auto& [path, bytes] : old) Put(card.path(), path, bytes);
    Tree expected = old;
    expected["one.dat"] = "new one";
    return expected;
  }

  // Clicks the run's button the way the user does; the run goes on in the worker.
  void Start(const RunKind& kind) { PressButton(kind.button); }

  void Run(const RunKind& kind) { Click(kind.button); }

  // Whether the server was asked for a target that ends with `suffix`.
  bool Asked(const std::string& suffix) const {
    const std::vector<std::string> targets = server.RequestTargets();
    return std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return t.ends_with(suffix); });
  }

  // The end of a run that failed at the second of its three files: the box, the log's last
  // lines, the buttons, the card file by file (the third file, which may have been in
  // flight beside the second, keeps its old bytes), no temporary file.
  void ExpectFailedAtSecondFile(const RunKind& kind, const Tree& expectedCard) {
    EXPECT_EQ(boxes, std::vector<std::string>{kind.box});
    const std::string log = LogText();
    const std::string tail = std::string("MainDlg->fileCount 3\r\n>>DownloadAllFile success!\r\n") +
                             ">>DownloadAllFile error!\r\n" + kind.errorLine;
    EXPECT_TRUE(log.ends_with(tail)) << log;
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(dialog.configFile.IsOpen());
    EXPECT_EQ(TemporaryFiles(card.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadTree(card.path()), expectedCard);
  }
};

}  // namespace fault_test
