// Whole update runs against a real HTTP server on loopback: the log, the box, the buttons,
// the files on the card and what the server was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "download/download_worker.h"
#include "platform/files/file_system.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/commit_gate.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTwoDevices =
    "<DEV01>\n<Total>1</Total>\n<File>update.bin</File>\n</DEV01>\n"
    "<DEV02>\n<Total>2</Total>\n<File>update.bin</File>\n<File>boot:loader.bin</File>\n</DEV02>\n";


class UpdateRunTest : public ServedRunFixture {
 protected:
  bool ButtonsDisabled() { return !dialog.dataButton.IsWindowEnabled() && !dialog.firmwareButton.IsWindowEnabled(); }
  bool TemporaryManifestGone() { return !fs::exists(fs::path(card.path()) / "edog4406.tmp"); }
};

}  // namespace

TEST_F(UpdateRunTest, DataUpdateOfTheWorkedExampleFillsTheCard) {
  Put(serverRoot.path(), "upload/edog_config.ini", kWorkedExampleManifest);
  Put(serverRoot.path(), "upload/TW/readme.txt", "read me");
  Put(serverRoot.path(), "upload/TW/data/speed.dat", "new speed");
  Put(serverRoot.path(), "upload/TW/data/maps/north.dat", "north");
  Put(card.path(), "data/speed.dat", "old speed");
  Put(card.path(), "edog4406.tmp", "left by an earlier run");

  Click(IDC_DATA_BUTTON);

  EXPECT_EQ(LogText(), kWorkedExampleRunLog);
  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_EQ(ReadTreeFile(card.path(), "readme.txt"), "read me");
  EXPECT_EQ(ReadTreeFile(card.path(), "data/speed.dat"), "new speed");
  EXPECT_EQ(ReadTreeFile(card.path(), "data/maps/north.dat"), "north");
  EXPECT_TRUE(TemporaryManifestGone());
  // The manifest first; the files are in flight together, in any order at the server.
  const std::vector<std::string> targets = server.RequestTargets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "/upload/edog_config.ini");
  EXPECT_EQ(std::multiset<std::string>(targets.begin(), targets.end()),
            (std::multiset<std::string>{"/upload/edog_config.ini", "/upload/TW/readme.txt", "/upload/TW/data/speed.dat",
                                        "/upload/TW/data/maps/north.dat"}));
  EXPECT_EQ(dialog.subFolder, u"TW");
  EXPECT_EQ(dialog.downloadMode, 0);
}

TEST_F(UpdateRunTest, FirmwareUpdateTakesTheDevicesSectionWithoutTheRegionFolder) {
  Put(card.path(), "R7305K", "DEV02\r\n");
  Put(serverRoot.path(), "upload/edog_firmware.ini", kTwoDevices);
  Put(serverRoot.path(), "upload/update.bin", "image");
  Put(serverRoot.path(), "upload/boot/loader.bin", "loader");

  Click(IDC_FIRMWARE_BUTTON);

  EXPECT_EQ(LogText(), std::string(kConnectingLine) +
                           ">>ConfigFileParse total: 2\r\n>>ConfigFileParse success!\r\n"
                           "MainDlg->fileCount 2\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n"
                           ">>Firmware Download finished!\r\nPlease plug out the USB cable!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"程序下載成功"});
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_EQ(ReadTreeFile(card.path(), "update.bin"), "image");
  EXPECT_EQ(ReadTreeFile(card.path(), "boot/loader.bin"), "loader");
  EXPECT_TRUE(TemporaryManifestGone());
  // The files are in flight together: the server may take their requests in either order.
  const std::vector<std::string> targets = server.RequestTargets();
  EXPECT_EQ(std::multiset<std::string>(targets.begin(), targets.end()),
            (std::multiset<std::string>{"/upload/edog_firmware.ini", "/upload/update.bin", "/upload/boot/loader.bin"}));
  EXPECT_TRUE(dialog.subFolder.IsEmpty());
}

TEST_F(UpdateRunTest, FailuresBeforeTheWorkerEndTheRunWithTheirCode) {
  struct Row {
    const char* name;
    int button;
    const char* manifest;  // served as the button's manifest; null: not on the server
    bool identityFile;
    std::string log;
    const char* box;
    bool buttonsEnabled;
  };
  const Row rows[] = {
      {"no data manifest", IDC_DATA_BUTTON, nullptr, false,
       std::string(kConnectingLine) + "Download config file failed!\r\n", "數據下載失敗，請重試！<1004>", false},
      {"data manifest without its section", IDC_DATA_BUTTON, "<EU>\n<Total>1</Total>\n", false,
       std::string(kConnectingLine) + "ConfigFileParse area error!\r\n>>Parse error!\r\n", "數據下載失敗，請重試！<1002>",
       false},
      {"no identity file", IDC_FIRMWARE_BUTTON, kTwoDevices, false,
       std::string(kConnectingLine) + "can't open\n>>SD card can't find the device name!\r\n",
       "程序下載失敗，請重試！<2001>", true},
      {"no firmware manifest", IDC_FIRMWARE_BUTTON, nullptr, true,
       std::string(kConnectingLine) + "Download firmware config file failed!\r\n", "程序下載失敗，請重試！<2005>", false},
      {"no section for the device", IDC_FIRMWARE_BUTTON, "<DEV01>\n<Total>1</Total>\n<File>a</File>\n</DEV01>\n", true,
       std::string(kConnectingLine) + "ConfigFileParse area error!\r\n>>Firmware Parse error!\r\n",
       "程序下載失敗，請重試！<2003>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(fs::path(serverRoot.path()) / "upload");
    fs::remove(fs::path(card.path()) / "R7305K");
    const char* name = row.button == IDC_DATA_BUTTON ? "upload/edog_config.ini" : "upload/edog_firmware.ini";
    if (row.manifest != nullptr) Put(serverRoot.path(), name, row.manifest);
    if (row.identityFile) Put(card.path(), "R7305K", "DEV02");
    Put(card.path(), "edog4406.tmp", "stale");
    dialog.dataButton.EnableWindow(TRUE);
    dialog.firmwareButton.EnableWindow(TRUE);
    boxes.clear();
    size_t requestsBefore = server.RequestTargets().size();

    Click(row.button);

    EXPECT_EQ(LogText(), row.log);
    EXPECT_EQ(boxes, std::vector<std::string>{row.box});
    EXPECT_EQ(ButtonsEnabled(), row.buttonsEnabled);
    EXPECT_EQ(ButtonsDisabled(), !row.buttonsEnabled);
    EXPECT_TRUE(TemporaryManifestGone());
    EXPECT_FALSE(dialog.configFile.IsOpen());
    if (!row.identityFile && row.button == IDC_FIRMWARE_BUTTON) {
      EXPECT_EQ(server.RequestTargets().size(), requestsBefore) << "nothing is fetched without a device name";
    }
  }
}

TEST_F(UpdateRunTest, UnreachableServerFailsTheManifestDownload) {
  dialog.serverUrl = u"http://127.0.0.1:1/upload/";
  Click(IDC_DATA_BUTTON);
  EXPECT_EQ(LogText(), std::string(kConnectingLine) + "Download config file failed!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"數據下載失敗，請重試！<1004>"});
}

TEST_F(UpdateRunTest, AFailedFileStopsTheRunAndLeavesTheCardAsItWas) {
  struct Row {
    const char* name;
    int button;
    TestServer::Failure failure;
    const char* errorLine;
    const char* box;
  };
  const Row rows[] = {
      {"data, second file missing", IDC_DATA_BUTTON, TestServer::Failure::NotFound, ">>Download error!\r\n",
       "數據下載失敗，請重試！<1001>"},
      {"data, connection dropped mid-file", IDC_DATA_BUTTON, TestServer::Failure::ShortBody, ">>Download error!\r\n",
       "數據下載失敗，請重試！<1001>"},
#ifndef _WIN32
      // Not in the Windows build, whose HTTP service (as Wine implements it) ends a chunked
      // body cut short like a whole one: see the download service's entry in its test list.
      {"data, chunked answer dropped mid-file", IDC_DATA_BUTTON, TestServer::Failure::DropMidBody,
       ">>Download error!\r\n", "數據下載失敗，請重試！<1001>"},
#endif
      {"firmware, second file missing", IDC_FIRMWARE_BUTTON, TestServer::Failure::NotFound,
       ">>Firmware Download error!\r\n", "程序下載失敗，請重試！<2002>"},
  };
  const std::string manifestBody = "<Total>3</Total>\n<File>one.dat</File>\n<File>d:two.dat</File>\n<File>three.dat</File>\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool data = row.button == IDC_DATA_BUTTON;
    std::string folder = data ? "upload/TW/" : "upload/";
    Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n" + manifestBody + "</TW>\n");
    Put(serverRoot.path(), "upload/edog_firmware.ini", "<DEV02>\n" + manifestBody + "</DEV02>\n");
    Put(card.path(), "R7305K", "DEV02");
    Put(serverRoot.path(), folder + "one.dat", "new one");
    Put(serverRoot.path(), folder + "d/two.dat", "new two, long enough to be cut in half");
    Put(serverRoot.path(), folder + "three.dat", "new three");
    Put(card.path(), "one.dat", "old one");
    Put(card.path(), "d/two.dat", "old two");
    fs::remove(fs::path(card.path()) / "three.dat");
    server.Fail("/" + folder + "d/two.dat", row.failure);
    boxes.clear();
    size_t requestsBefore = server.RequestTargets().size();

    Click(row.button);

    std::string log = LogText();
    EXPECT_NE(log.find("MainDlg->fileCount 3\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile error!\r\n" +
                       std::string(row.errorLine)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.size() - std::string(row.errorLine).size()), row.errorLine);
    EXPECT_EQ(boxes, std::vector<std::string>{row.box});
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_EQ(ReadTreeFile(card.path(), "one.dat"), "new one");
    EXPECT_EQ(ReadTreeFile(card.path(), "d/two.dat"), "old two");
    EXPECT_EQ(ReadTreeFile(card.path(), "three.dat"), "<missing>");
    EXPECT_TRUE(TemporaryManifestGone());
    // The third file may have been in flight beside the second: it was left as it was.
    std::vector<std::string> requests = server.RequestTargets();
    ASSERT_GE(requests.size(), requestsBefore + 3);
    EXPECT_NE(std::find(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore), requests.end(),
                        "/" + folder + "d/two.dat"),
              requests.end());
    for (const auto& entry : fs::recursive_directory_iterator(card.path()))
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST_F(UpdateRunTest, NamesWithUrlCharactersReachTheServerAsTheSamePath) {
  // No card name can hold '?' (the manifest refuses it); the request URL's handling of it
  // is the download service's own test.
  const std::string name = "a b&c#d%.dat";
  const std::string target = "/upload/TW/my%20maps/a%20b%26c%23d%25.dat";
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>1</Total>\n<File>my maps:" + name + "</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/my maps/" + name, "odd name");
  Click(IDC_DATA_BUTTON);
  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_EQ(ReadTreeFile(card.path(), "my maps/" + name), "odd name");
  EXPECT_EQ(server.RequestTargets().back(), target);
}

TEST_F(UpdateRunTest, ClosingTheWindowMidFileStopsTheRunPromptlyAndLeavesTheCardIntact) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>2</Total>\n<File>big.dat</File>\n<File>next.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/big.dat", std::string(1 << 20, 'n'));
  Put(serverRoot.path(), "upload/TW/next.dat", "next");
  Put(card.path(), "big.dat", "old big");
  server.Fail("/upload/TW/big.dat", TestServer::Failure::Stall);

  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DATA_BUTTON, BN_CLICKED), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < end) UiPlatform::WaitForEvents(20);
  ASSERT_EQ(server.StalledCount(), 1);

  auto closed = std::chrono::steady_clock::now();
  dialog.DestroyWindow();
  AfxWaitForThread(dialog.workerThread);
  auto took = std::chrono::steady_clock::now() - closed;

  EXPECT_LT(took, std::chrono::seconds(10)) << "the worker must not wait for the stalled transfer";
  EXPECT_TRUE(boxes.empty()) << "no box once the window is gone";
  EXPECT_EQ(ReadTreeFile(card.path(), "big.dat"), "old big");
  EXPECT_EQ(ReadTreeFile(card.path(), "next.dat"), "<missing>");
  EXPECT_TRUE(TemporaryManifestGone());
  EXPECT_FALSE(dialog.configFile.IsOpen());
  for (const auto& entry : fs::directory_iterator(card.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// Files are put in place on the committer's thread while the next file is fetched. What
// the window shows must still read as if each file had been put in place first.
TEST_F(UpdateRunTest, AFailureWhileEarlierFilesWaitShowsThemDoneFirst) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>3</Total>\n<File>one.dat</File>\n<File>two.dat</File>\n<File>three.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/one.dat", "new one");
  Put(card.path(), "one.dat", "old one");
  Put(card.path(), "three.dat", "old three");
  CommitGate gate;

  PressButton(IDC_DATA_BUTTON);
  // two.dat is not on the server; its failure arrives while one.dat still waits.
  auto twoAsked = [&] {
    const std::vector<std::string> targets = server.RequestTargets();
    return std::find(targets.begin(), targets.end(), "/upload/TW/two.dat") != targets.end();
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!gate.Holding() || !twoAsked()) && std::chrono::steady_clock::now() < end) UiPlatform::WaitForEvents(20);
  ASSERT_TRUE(gate.Holding());
  ASSERT_TRUE(twoAsked());
  EXPECT_EQ(LogText().find(">>DownloadAllFile"), std::string::npos) << "no line before one.dat is in place";
  EXPECT_EQ(ReadTreeFile(card.path(), "one.dat"), "old one");
  gate.Open();
  ASSERT_TRUE(WaitForRunEnd());

  const std::string log = LogText();
  const std::string tail = "MainDlg->fileCount 3\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile error!\r\n>>Download error!\r\n";
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_EQ(boxes, std::vector<std::string>{"數據下載失敗，請重試！<1001>"});
  EXPECT_EQ(ReadTreeFile(card.path(), "one.dat"), "new one");
  EXPECT_EQ(ReadTreeFile(card.path(), "three.dat"), "old three");
  EXPECT_TRUE(TemporaryManifestGone());
}

TEST_F(UpdateRunTest, ClosingTheWindowWhileFilesWaitStillPutsTheFinishedOnesInPlace) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>2</Total>\n<File>done.dat</File>\n<File>big.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/done.dat", "new done");
  Put(serverRoot.path(), "upload/TW/big.dat", std::string(1 << 20, 'n'));
  Put(card.path(), "done.dat", "old done");
  Put(card.path(), "big.dat", "old big");
  server.Fail("/upload/TW/big.dat", TestServer::Failure::Stall);
  CommitGate gate;

  PressButton(IDC_DATA_BUTTON);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!gate.Holding() || server.StalledCount() == 0) && std::chrono::steady_clock::now() < end)
    UiPlatform::WaitForEvents(20);
  ASSERT_TRUE(gate.Holding());
  ASSERT_EQ(server.StalledCount(), 1);

  dialog.DestroyWindow();
  gate.Open();
  AfxWaitForThread(dialog.workerThread);

  // done.dat was whole before the window went: it goes in place as it would have before
  // big.dat started. big.dat stays as it was.
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(ReadTreeFile(card.path(), "done.dat"), "new done");
  EXPECT_EQ(ReadTreeFile(card.path(), "big.dat"), "old big");
  EXPECT_TRUE(TemporaryManifestGone());
  for (const auto& entry : fs::directory_iterator(card.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// Each file's write first sweeps what killed writes of its target left; the run's own files
// are never taken for that. A file listed twice, two long names that start alike and a file
// named like a later one's temporary all end in place, as in a run that fetched each file
// once the one before it was in place; the first of them either still waits to go in place
// when the later one is started, or is in place already.
TEST_F(UpdateRunTest, ListedFilesThatLookAlikeAllEndInPlace) {
  enum class First { WaitsToGoInPlace, IsInPlace };
  struct Row {
    const char* name;
    std::string first;
    std::string last;
    First moment;  // of the first file, when the last one is started
  };
  // Longer than a temporary's name holds whole.
  const std::string alike(243, 'n');
  const Row rows[] = {
      {"a file listed twice", "map.dat", "map.dat", First::WaitsToGoInPlace},
      {"long names that start alike", alike + "a.dat", alike + "b.dat", First::WaitsToGoInPlace},
      {"a file named like a later one's temporary", ".readme.txt.AAAAAA.part", "readme.txt", First::IsInPlace},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(card.path())) fs::remove_all(entry.path());
    // A file of its own for each row: the stalled one stays stalled for later requests.
    const std::string between = "between" + std::to_string(index++) + ".dat";
    Put(serverRoot.path(), "upload/edog_config.ini",
        "<TW>\n<Total>3</Total>\n<File>" + row.first + "</File>\n<File>" + between + "</File>\n<File>" + row.last +
            "</File>\n</TW>\n");
    Put(serverRoot.path(), "upload/TW/" + row.first, "first");
    Put(serverRoot.path(), "upload/TW/" + between, "between");
    Put(serverRoot.path(), "upload/TW/" + row.last, "last");
    boxes.clear();
    const std::size_t requestsBefore = server.RequestTargets().size();

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (row.moment == First::WaitsToGoInPlace) {
      // Held before it goes in place until every file has been fetched.
      CommitGate gate;
      PressButton(IDC_DATA_BUTTON);
      while ((!gate.Holding() || server.RequestTargets().size() < requestsBefore + 4) &&
             std::chrono::steady_clock::now() < end)
        UiPlatform::WaitForEvents(20);
      EXPECT_TRUE(gate.Holding());
    } else {
      // The file between stalls until the first one is in place. One file at a time, so
      // that the last one is started only then.
      SetTransfersPerRun(1);
      server.Fail("/upload/TW/" + between, TestServer::Failure::Stall);
      PressButton(IDC_DATA_BUTTON);
      while ((server.StalledCount() == 0 || ReadTreeFile(card.path(), row.first) != "first") &&
             std::chrono::steady_clock::now() < end)
        UiPlatform::WaitForEvents(20);
      EXPECT_EQ(ReadTreeFile(card.path(), row.first), "first");
      server.ReleaseStalls();
    }
    ASSERT_TRUE(WaitForRunEnd());
    SetTransfersPerRun(kTransfersPerRun);

    const std::string log = LogText();
    const std::string tail =
        "MainDlg->fileCount 3\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n"
        ">>DownloadAllFile success!\r\n>>Download finished!\r\nPlease plug out the USB cable!\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
    EXPECT_EQ(ReadTreeFile(card.path(), row.first), row.first == row.last ? "last" : "first");
    EXPECT_EQ(ReadTreeFile(card.path(), between), "between");
    EXPECT_EQ(ReadTreeFile(card.path(), row.last), "last");
    EXPECT_EQ(FolderEntries(card.path()), (std::set<std::string>{row.first, between, row.last}))
        << "the listed files, and no temporary";
    const std::vector<std::string> requests = server.RequestTargets();
    ASSERT_EQ(requests.size(), requestsBefore + 4);
    EXPECT_EQ(std::multiset<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore) + 1,
                                         requests.end()),
              (std::multiset<std::string>{"/upload/TW/" + row.first, "/upload/TW/" + between, "/upload/TW/" + row.last}));
  }
}

// With several files in flight, a listed file named like a later one's temporary may still
// hold its old bytes when the later file's write sweeps stale temporaries: the sweep must
// leave it, or a run that then fails has lost a file that was on the card.
TEST_F(UpdateRunTest, AListedFileNamedLikeALaterOnesTemporaryKeepsItsOldBytesMeanwhile) {
  const std::string first = ".readme.txt.AAAAAA.part";
  Put(card.path(), first, "old first");
  Put(card.path(), "readme.txt", "old readme");
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>2</Total>\n<File>" + first + "</File>\n<File>readme.txt</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/" + first, "new first");
  Put(serverRoot.path(), "upload/TW/readme.txt", "new readme");
  server.Fail("/upload/TW/" + first, TestServer::Failure::Stall);

  PressButton(IDC_DATA_BUTTON);
  // The later file's request goes out once its temporary, and with it the sweep, is made.
  auto asked = [&] {
    const std::vector<std::string> requests = server.RequestTargets();
    return std::find(requests.begin(), requests.end(), "/upload/TW/readme.txt") != requests.end();
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((server.StalledCount() == 0 || !asked()) && std::chrono::steady_clock::now() < end)
    UiPlatform::WaitForEvents(20);
  ASSERT_TRUE(asked());
  EXPECT_EQ(ReadTreeFile(card.path(), first), "old first");
  server.ReleaseStalls();
  ASSERT_TRUE(WaitForRunEnd());

  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_EQ(ReadTreeFile(card.path(), first), "new first");
  EXPECT_EQ(ReadTreeFile(card.path(), "readme.txt"), "new readme");
}
