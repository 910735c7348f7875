// Whole update runs that go wrong on purpose, through the main dialog: the server going
// away mid-file, a server that stalls, and a card that cannot take a file (a read-only
// folder, a card that fills up, a file where a folder must go). Every run serves a
// manifest of three files whose old versions are on the card and fails at the second one;
// it must end with the failure box and log of a failed file, leave every file it has not
// replaced as it was, leave no temporary file behind and give the buttons back.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui_platform.h"
#include "platform/url_download.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a run may take where the point is that it does not hang.
constexpr auto kEndsPromptly = 15s;
// The bound of every wait for a run; far above kEndsPromptly, so that a slow run shows as
// a failed bound rather than a test stuck in a loop.
constexpr auto kLongestRun = 60s;
// The download service's documented default time limits, put back after a test.
constexpr long kDefaultConnectMs = 15000;
constexpr long kDefaultStallMs = 30000;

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

const RunKind kDataRun{"Data",           IDC_DATA_BUTTON, "upload/edog_config.ini", "TW", "upload/TW/",
                       ">>Download error!\r\n", "數據下載失敗，請重試！<1001>"};
const RunKind kFirmwareRun{"Firmware",    IDC_FIRMWARE_BUTTON, "upload/edog_firmware.ini", "DEV02", "upload/",
                           ">>Firmware Download error!\r\n", "程序下載失敗，請重試！<2002>"};

// Names a row in test output (and in the names ctest lists) instead of dumping its bytes.
void PrintTo(const RunKind& kind, std::ostream* out) { *out << kind.name; }

// Relative path (with '/') to content, for every regular file below a folder.
using Tree = std::map<std::string, std::string>;

// `size` bytes that differ from offset to offset, so that a misplaced piece shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

Tree ReadTree(const std::string& root) {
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
std::vector<std::string> TemporaryFiles(const std::string& root) {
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

// Makes file permissions bind on the calling thread even for root: takes CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER out of the thread's effective set (they stay
// permitted) and puts the saved sets back on destruction. A thread started meanwhile
// inherits the reduced set. For a user without them nothing changes, and ok() is true.
class ScopedPermissionsBind {
 public:
  ScopedPermissionsBind() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(reduced));
    constexpr std::uint32_t kOverrides =
        (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    reduced[0].effective &= ~kOverrides;
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    dropped_ = ::syscall(SYS_capset, &header, reduced) == 0;
  }
  ScopedPermissionsBind(const ScopedPermissionsBind&) = delete;
  ScopedPermissionsBind& operator=(const ScopedPermissionsBind&) = delete;
  ~ScopedPermissionsBind() {
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    (void)::syscall(SYS_capset, &header, saved_);
  }
  [[nodiscard]] bool ok() const { return dropped_; }

 private:
  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
  bool dropped_ = false;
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

  // The end of a run that failed at the second of its three files: the box, the log's last
  // lines, the buttons, the card file by file, no temporary file, nothing asked for after
  // the failed file.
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
    for (const std::string& target : server.RequestTargets())
      EXPECT_FALSE(target.ends_with("three.dat")) << "asked for a file after the failed one";
  }
};

// The server goes down while the second file is on its way: half of it has arrived, the
// connection is reset, and nothing answers afterwards.
class ServerStopsMidFileTest : public FaultRunTest, public testing::WithParamInterface<RunKind> {};

TEST_P(ServerStopsMidFileTest, FailsPromptlyAndKeepsTheOldFiles) {
  const RunKind& kind = GetParam();
  const Tree expected = Arrange(kind, Pattern(1 << 20));
  server.Fail("/" + std::string(kind.filesFolder) + "d/two.dat", TestServer::Failure::Stall);

  Start(kind);
  const auto stalledBy = Clock::now() + kLongestRun;
  while (server.StalledCount() == 0 && WorkerRunning() && Clock::now() < stalledBy) UiPlatform::WaitForEvents(20);
  ASSERT_EQ(server.StalledCount(), 1) << LogText();
  // The stop must hit a file in the making, or "no temporary file left" would prove nothing.
  EXPECT_EQ(TemporaryFiles(card.Join("d")).size(), 1u);

  const auto stopped = Clock::now();
  server.Stop();
  ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
  EXPECT_LT(Clock::now() - stopped, kEndsPromptly);

  ExpectFailedAtSecondFile(kind, expected);
  EXPECT_TRUE(server.RequestTargets().back().ends_with("d/two.dat"));
  // Nothing answers any more: a retry would have found no server.
  EXPECT_EQ(URLDownloadToFileW(nullptr, FromUtf8(server.Url("/upload/edog_config.ini")),
                               FromUtf8(serverRoot.path()) + u"\\probe", 0, nullptr),
            INET_E_CANNOT_CONNECT);
}

INSTANTIATE_TEST_SUITE_P(Runs, ServerStopsMidFileTest, testing::Values(kDataRun, kFirmwareRun),
                         [](const testing::TestParamInfo<RunKind>& info) { return std::string(info.param.name); });

// The second file stops arriving half-way and the server keeps the connection open: the
// stall limit must end the run, well before the default limit would.
TEST_F(FaultRunTest, AStallPastTheTimeLimitFailsTheRunInBoundedTime) {
  const Tree expected = Arrange(kDataRun, Pattern(1 << 20));
  server.Fail("/upload/TW/d/two.dat", TestServer::Failure::Stall);
  ScopedDownloadTimeouts timeouts(2000, 1000);

  const auto started = Clock::now();
  Run(kDataRun);
  EXPECT_LT(Clock::now() - started, kEndsPromptly);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_EQ(server.StalledCount(), 1) << "the answer was cut off by the client, not by the server";
}

// The second file's folder exists but is read-only.
TEST_F(FaultRunTest, AReadOnlyFolderFailsTheFileAndKeepsItsOldVersion) {
  const Tree expected = Arrange(kDataRun, "new two");
  ASSERT_EQ(::chmod(card.Join("d").c_str(), 0555), 0);
  // Root ignores permissions unless this thread, and the worker it starts, lose the right.
  ScopedPermissionsBind bind;
  ASSERT_TRUE(bind.ok());
  ASSERT_FALSE(WriteFileBytes(card.Join("d/probe"), "x")) << "the folder is writable to this thread";

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_EQ(server.RequestTargets(), (std::vector<std::string>{"/upload/edog_config.ini", "/upload/TW/one.dat"}))
      << "a file that cannot be stored is not fetched";
}

// The card fills up while the second file is written: no file of the process may grow past
// 256 KiB while the new two.dat has 1 MiB. (A size-limited tmpfs would need its own mount
// namespace, which only a child process can enter and which hides the mount from the
// dialog's process; the file size limit acts on the real card folder, needs no privilege
// and works the same as root and as a user.)
TEST_F(FaultRunTest, ACardThatFillsUpMidFileKeepsTheOldVersion) {
  const Tree expected = Arrange(kDataRun, Pattern(1 << 20));
  ScopedFileSizeLimit limit(256 * 1024);
  ASSERT_TRUE(limit.ok());

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_TRUE(server.RequestTargets().back().ends_with("d/two.dat"));
}

// The card holds a plain file "d" where the folder of "d:two.dat" must go. Making the
// folder fails (the run does not check that), the download cannot make its file below "d"
// and fails before it asks the server, and the run fails like any failed file.
TEST_F(FaultRunTest, AFileWhereAFolderMustGoFailsTheFileAndIsLeftAlone) {
  Tree expected = Arrange(kDataRun, "new two");
  fs::remove_all(card.Join("d"));
  expected.erase("d/two.dat");
  expected["d"] = std::string("a file named d\0\n", 16);
  Put(card.path(), "d", expected["d"]);

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_EQ(server.RequestTargets(), (std::vector<std::string>{"/upload/edog_config.ini", "/upload/TW/one.dat"}));
}

}  // namespace
