// Whole runs on cards that are not the plain folder the other suites use: a card folder
// with an odd name of its own, links on the card, a card that has no current directory
// any more, and a real FAT file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ui_platform.h"
#include "tests/card/fat_image.h"
#include "tests/support/commit_gate.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirmwareManifest =
    "<DEV02>\n<Total>2</Total>\n<File>update.bin</File>\n<File>boot:loader.bin</File>\n</DEV02>\n";

class CardRunTest : public ServedRunFixture {
 protected:
  void ServeWorkedExample(const std::string& tag) {
    Put(serverRoot.path(), "upload/edog_config.ini", kWorkedExampleManifest);
    Put(serverRoot.path(), "upload/TW/readme.txt", "read me " + tag);
    Put(serverRoot.path(), "upload/TW/data/speed.dat", "speed " + tag);
    Put(serverRoot.path(), "upload/TW/data/maps/north.dat", "north " + tag);
  }
  void ServeFirmware() {
    Put(serverRoot.path(), "upload/edog_firmware.ini", kFirmwareManifest);
    Put(serverRoot.path(), "upload/update.bin", "image");
    Put(serverRoot.path(), "upload/boot/loader.bin", "loader");
  }
};

// The card folder's own name reaches the system byte for byte: a '\' in it is no separator,
// and bytes that are not UTF-8 are kept. Both commands, each in a folder of its own.
TEST_F(CardRunTest, CardFolderWithAnOddNameIsUpdatedInPlace) {
  struct Row {
    const char* name;
    std::string folder;
  };
  const Row rows[] = {
      // "x/y" exists beside it: a '\' read as a separator would land the files there.
      {"backslash inside, with its look-alike beside it", "x\\y"},
      {"backslashes in several places", "\\a\\b\\"},
      {"trailing backslash", "card\\"},
      {"byte that is not UTF-8", "caf\xE9"},
      {"CJK and spaces", "\xE8\xB3\x87\xE6\x96\x99 \xE5\x8D\xA1"},
  };
  ServeWorkedExample("new");
  ServeFirmware();
  ASSERT_EQ(::mkdir(card.Join("x").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(card.Join("x/y").c_str(), 0755), 0);
  for (const Row& row : rows) {
    for (int button : {IDC_DATA_BUTTON, IDC_FIRMWARE_BUTTON}) {
      SCOPED_TRACE(std::string(row.name) + (button == IDC_DATA_BUTTON ? ", data" : ", firmware"));
      const std::string folder = card.Join(row.folder);
      fs::remove_all(folder);
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      Put(folder, "R7305K", "DEV02\n");
      ScopedCurrentDir inFolder(folder);
      ASSERT_TRUE(inFolder.ok());
      boxes.clear();

      Click(button);

      if (button == IDC_DATA_BUTTON) {
        EXPECT_EQ(LogText(), kWorkedExampleRunLog);
        EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
        EXPECT_EQ(ReadTreeFile(folder, "readme.txt"), "read me new");
        EXPECT_EQ(ReadTreeFile(folder, "data/maps/north.dat"), "north new");
      } else {
        EXPECT_EQ(boxes, std::vector<std::string>{"程序下載成功"});
        EXPECT_EQ(ReadTreeFile(folder, "update.bin"), "image");
        EXPECT_EQ(ReadTreeFile(folder, "boot/loader.bin"), "loader");
      }
      EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
      EXPECT_TRUE(fs::is_empty(card.Join("x/y"))) << "nothing may land in the look-alike folder";
    }
  }
}

// A folder on the card that is a link is not the way to somewhere else: the file below it
// fails, and nothing is made where the link points, out of the card or in it.
TEST_F(CardRunTest, LinkedFolderOnTheCardIsNotFollowed) {
  ScopedTempDir elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  ASSERT_EQ(::mkdir(card.Join("inside").c_str(), 0755), 0);
  struct Row {
    const char* name;
    std::string target;
    std::string beyond;  // where following the link would have put the file
  };
  const Row rows[] = {
      {"link out of the card", elsewhere.path(), elsewhere.Join("sub/x.bin")},
      {"link to a folder of the card", "inside", card.Join("inside/sub/x.bin")},
  };
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>2</Total>\n<File>first.bin</File>\n<File>d:sub:x.bin</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/first.bin", "first");
  Put(serverRoot.path(), "upload/TW/d/sub/x.bin", "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(card.Join("d"));
    ASSERT_EQ(::symlink(row.target.c_str(), card.Join("d").c_str()), 0);
    boxes.clear();

    Click(IDC_DATA_BUTTON);

    const std::string log = LogText();
    EXPECT_NE(log.find(">>DownloadAllFile success!\r\n>>DownloadAllFile error!\r\n>>Download error!\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(boxes, std::vector<std::string>{"數據下載失敗，請重試！<1001>"});
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(fs::exists(row.beyond));
    EXPECT_FALSE(fs::exists(fs::path(row.beyond).parent_path()));
    EXPECT_TRUE(fs::is_symlink(card.Join("d"))) << "the link itself stays as it was";
    EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  }
}

// The card folder renamed while a run is under way, with a link or another folder put at its
// old name: the run goes on in the folder it started in, whatever its name is now, and
// nothing is written where the old name leads.
TEST_F(CardRunTest, CardFolderRenamedDuringARunKeepsTheRunInIt) {
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>4</Total>\n<File>a.bin</File>\n<File>b.bin</File>\n<File>c.bin</File>\n<File>d:e.bin</File>\n"
      "</TW>\n");
  for (const char* name : {"a", "b", "c", "d/e"})
    Put(serverRoot.path(), std::string("upload/TW/") + name + ".bin", std::string(name) + " new");
  // The second file stalls halfway until the folder has been renamed.
  server.Fail("/upload/TW/b.bin", TestServer::Failure::Stall);
  struct Row {
    const char* name;
    bool link;  // a link to another folder at the old name, else a folder of its own there
  };
  for (const Row& row : {Row{"a link at the old name", true}, Row{"another folder at the old name", false}}) {
    SCOPED_TRACE(row.name);
    ScopedTempDir outer;
    ScopedTempDir elsewhere;
    ASSERT_TRUE(outer.ok() && elsewhere.ok());
    const std::string folder = outer.Join("card");
    const std::string moved = outer.Join("moved");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(elsewhere.Join("d").c_str(), 0755), 0);
    ScopedCurrentDir inFolder(folder);
    ASSERT_TRUE(inFolder.ok());
    boxes.clear();

    PressButton(IDC_DATA_BUTTON);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < end && WorkerRunning())
      UiPlatform::WaitForEvents(20);
    ASSERT_EQ(server.StalledCount(), 1);
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    if (row.link) {
      ASSERT_EQ(::symlink(elsewhere.path().c_str(), folder.c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir((folder + "/d").c_str(), 0755), 0);
    }
    server.ReleaseStalls();
    ASSERT_TRUE(WaitForRunEnd());

    EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"}) << LogText();
    for (const char* name : {"a", "b", "c", "d/e"})
      EXPECT_EQ(ReadTreeFile(moved, std::string(name) + ".bin"), std::string(name) + " new") << name;
    EXPECT_EQ(RunTemporaries(moved), std::vector<std::string>{});
    EXPECT_EQ(FolderEntries(elsewhere.path()), std::set<std::string>{"d"});
    EXPECT_TRUE(fs::is_empty(elsewhere.Join("d")));
    if (!row.link) {
      EXPECT_EQ(FolderEntries(folder), std::set<std::string>{"d"});
      EXPECT_TRUE(fs::is_empty(folder + "/d"));
    }
  }
}

// With its current directory gone there is no card: the firmware command ends as if the
// identity file were missing, before anything is fetched, and the buttons stay usable.
TEST_F(CardRunTest, FirmwareUpdateWithoutACurrentDirectoryFindsNoDevice) {
  ServeFirmware();
  const std::string gone = card.Join("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  ScopedCurrentDir inGone(gone);
  ASSERT_TRUE(inGone.ok());
  ASSERT_EQ(::rmdir(gone.c_str()), 0);

  Click(IDC_FIRMWARE_BUTTON);

  EXPECT_EQ(LogText(), std::string(kConnectingLine) + "can't open\n>>SD card can't find the device name!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"程序下載失敗，請重試！<2001>"});
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_TRUE(server.RequestTargets().empty());
}

// A FAT card keeps no modes and cannot change them: the worked example goes onto an empty
// card, then a second update replaces every file.
TEST_F(CardRunTest, FatCardTakesTheWorkedExampleAndAnUpdateOverIt) {
  ScopedTempDir imageFolder;
  ASSERT_TRUE(imageFolder.ok());
  FatImage fat(imageFolder.path());
  ASSERT_TRUE(fat.mounted()) << "needs mkfs.vfat, fusefat and /dev/fuse (scripts/setup installs the tools)";
  ScopedCurrentDir onFat(fat.path());
  ASSERT_TRUE(onFat.ok());

  for (const char* tag : {"first", "second"}) {
    SCOPED_TRACE(tag);
    ServeWorkedExample(tag);
    boxes.clear();

    Click(IDC_DATA_BUTTON);

    EXPECT_EQ(LogText(), kWorkedExampleRunLog);
    EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
    EXPECT_EQ(ReadTreeFile(fat.path(), "readme.txt"), std::string("read me ") + tag);
    EXPECT_EQ(ReadTreeFile(fat.path(), "data/speed.dat"), std::string("speed ") + tag);
    EXPECT_EQ(ReadTreeFile(fat.path(), "data/maps/north.dat"), std::string("north ") + tag);
    EXPECT_EQ(RunTemporaries(fat.path()), std::vector<std::string>{});
  }
}


// A descriptor limit on this process, only a few above what it has open now, for as long as
// it lives (only the soft limit moves, so the old one comes back without privilege).
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t spare) {
    const fs::directory_iterator listing("/proc/self/fd");
    const auto open = static_cast<rlim_t>(std::distance(begin(listing), end(listing)));
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0) return;
    rlimit limit = previous_;
    limit.rlim_cur = std::min(open + spare, previous_.rlim_max);
    limited_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
  ~ScopedDescriptorLimit() {
    if (limited_) (void)::setrlimit(RLIMIT_NOFILE, &previous_);
  }
  [[nodiscard]] bool ok() const { return limited_; }

 private:
  rlimit previous_{};
  bool limited_ = false;
};

// Behind a card that is slow to take them, every file of a full manifest may wait at once to
// go in place; the run still needs only a few descriptors, not some for each waiting file.
TEST_F(CardRunTest, AFullManifestWaitingBehindASlowCardNeedsFewDescriptors) {
  constexpr int kFiles = 49;
  std::string manifest = "<TW>\n<Total>" + std::to_string(kFiles) + "</Total>\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = (i % 2 == 0 ? "maps/" : "") + std::to_string(i) + ".dat";
    manifest += std::string("<File>") + (i % 2 == 0 ? "maps:" : "") + std::to_string(i) + ".dat</File>\n";
    Put(serverRoot.path(), "upload/TW/" + name, "file " + std::to_string(i));
  }
  Put(serverRoot.path(), "upload/edog_config.ini", manifest + "</TW>\n");
  const std::size_t requestsBefore = server.RequestTargets().size();
  {
    CommitGate gate;
    // Room for the run's own few, and for the test server's connections.
    ScopedDescriptorLimit limit(24);
    ASSERT_TRUE(limit.ok());
    PressButton(IDC_DATA_BUTTON);
    // The first file is held before it goes in place until every file has been fetched.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!gate.Holding() || server.RequestTargets().size() < requestsBefore + 1 + kFiles) &&
           std::chrono::steady_clock::now() < end && !ButtonsEnabled())
      UiPlatform::WaitForEvents(20);
    EXPECT_TRUE(gate.Holding());
    gate.Open();
    ASSERT_TRUE(WaitForRunEnd());
  }

  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_EQ(server.RequestTargets().size(), requestsBefore + 1 + kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = (i % 2 == 0 ? "maps/" : "") + std::to_string(i) + ".dat";
    EXPECT_EQ(ReadTreeFile(card.path(), name), "file " + std::to_string(i)) << name;
  }
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
}
}  // namespace
