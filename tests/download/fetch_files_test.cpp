// Several files in flight against a server that answers each request after a delay, as a
// far-away one does: whatever order the files finish in, what the window is shown is what
// a run that fetched one file after another shows, a failure leaves nothing of the files
// after it, and a closed window stops every download.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/tarvello_dlg.h"
#include "download/download_worker.h"
#include "platform/net/url_download.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/delayed_http_server.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

// What the window would show of the progress, in order.
class RecordingProgress final : public IBindStatusCallback {
 public:
  struct Shown {
    ULONG progress;
    ULONG progressMax;
    bool end;
  };
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 0; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
  HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT OnLowResource(DWORD) override { return E_NOTIMPL; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR) override {
    std::lock_guard<std::mutex> lock(mutex);
    shown.push_back(Shown{progress, progressMax, status == BINDSTATUS_ENDDOWNLOADDATA});
    return S_OK;
  }
  HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

  std::mutex mutex;
  std::vector<Shown> shown;
};

// Time limits under which only the run's own stop can end a slow answer early.
class PatientDownloads {
 public:
  PatientDownloads() { SetDownloadTimeouts(15000, 120000); }
  PatientDownloads(const PatientDownloads&) = delete;
  PatientDownloads& operator=(const PatientDownloads&) = delete;
  ~PatientDownloads() { SetDownloadTimeouts(15000, 30000); }
};

constexpr const char* kSuccess = ">>DownloadAllFile success!\r\n";

class FetchFilesTest : public DialogFixture {
 protected:
  FetchFilesTest() : inCard(card.path()) {}

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(inCard.ok());
    DialogFixture::SetUp();
    dialog.serverUrl = FromUtf8(server.Url("/upload/"));
    dialog.subFolder = u"TW";
  }

  static std::string Name(int index) { return "f" + std::to_string(index / 10) + std::to_string(index % 10) + ".dat"; }
  static std::string Target(int index) { return "/upload/TW/" + Name(index); }
  // Every file's body has a size of its own, so that a report tells whose it is.
  static std::string Body(int index, std::size_t size) {
    return std::string(size + static_cast<std::size_t>(index), static_cast<char>('a' + index));
  }

  // Lists `sizes.size()` files in the dialog's table, serves each with a body of about its
  // size and puts an old version of each on the card.
  void List(const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const int index = static_cast<int>(i);
      ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/" + Name(index), Body(index, sizes[i])));
      ASSERT_TRUE(WriteTreeFile(card.path(), Name(index), "old " + Name(index)));
      dialog.fileList[i].name = FromUtf8(Name(index));
      dialog.fileList[i].separatorCount = 0;
      bodySizes[static_cast<ULONG>(Body(index, sizes[i]).size())] = index;
    }
    dialog.fileCount = static_cast<int>(sizes.size());
  }

  // Runs FetchFiles on a worker thread, as the worker does, while this thread serves the
  // window and calls `step` between its events. At most a minute.
  bool Fetch(int transfers, const std::function<void()>& step = {}) {
    std::atomic<bool> done{false};
    bool result = false;
    const CString current = FromUtf8(card.path());
    std::thread worker([&] {
      result = FetchFiles(&dialog, current, &progress, transfers);
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end) {
      UiPlatform::WaitForEvents(10);
      if (step) step();
    }
    worker.join();
    UiPlatform::ProcessPendingEvents();
    return result;
  }

  // Waits (at most 20 s, serving the window) until `condition` holds.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < end) UiPlatform::WaitForEvents(10);
    return condition();
  }

  // The shown reports, file by file: every report of a file comes after the last report of
  // the file before it, and is its own last report only when it says so.
  void ExpectShownInOrder(int finished) {
    std::vector<int> order;
    std::vector<int> endsSeen;
    int current = -1;
    bool currentEnded = false;
    for (const RecordingProgress::Shown& s : progress.shown) {
      const auto found = bodySizes.find(s.progressMax);
      ASSERT_NE(found, bodySizes.end()) << "a report of no listed file: " << s.progress << "/" << s.progressMax;
      const int file = found->second;
      if (file != current) {
        EXPECT_TRUE(current == -1 || currentEnded) << "file " << file << " shown before file " << current << " ended";
        EXPECT_EQ(file, current + 1) << "files shown out of the manifest's order";
        current = file;
        currentEnded = false;
      }
      EXPECT_FALSE(currentEnded) << "file " << file << " reported after its end";
      if (s.end) {
        EXPECT_EQ(s.progress, s.progressMax);
        currentEnded = true;
        endsSeen.push_back(file);
      }
    }
    std::vector<int> expected;
    for (int i = 0; i < finished; ++i) expected.push_back(i);
    EXPECT_EQ(endsSeen, expected) << "each file done once, in order";
  }

  // Whether nothing a run keeps only while it lasts is left on the card.
  bool NoTemporaries() { return RunTemporaries(card.path()).empty(); }

  ScopedTempDir serverRoot;
  ScopedTempDir card;
  ScopedCurrentDir inCard;
  DelayedHttpServer server{serverRoot.path(), milliseconds(30)};
  RecordingProgress progress;
  std::map<ULONG, int> bodySizes;  // a body's size: its file
};

// The first file comes last: the five after it are answered first, and slowly, so that
// they report while it is still on its way. The window still sees file 0 first.
TEST_F(FetchFilesTest, ASlowFirstFileStillShowsFirst) {
  List({64 * 1024, 96 * 1024, 96 * 1024, 96 * 1024, 96 * 1024, 96 * 1024});
  server.SetRule(Target(0), {.holdUntilAnswered = 5});
  for (int i = 1; i < 6; ++i) server.SetRule(Target(i), {.slowPiece = 16 * 1024, .slowPause = milliseconds(40)});

  ASSERT_TRUE(Fetch(kTransfersPerRun));

  const std::vector<std::string> answered = server.Answered();
  ASSERT_EQ(answered.size(), 6u);
  EXPECT_EQ(answered.back(), Target(0)) << "the later files finished first";
  std::string log;
  for (int i = 0; i < 6; ++i) log += kSuccess;
  EXPECT_EQ(LogText(), log);
  ExpectShownInOrder(6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadTreeFile(card.path(), Name(i)), Body(i, i == 0 ? 64 * 1024 : 96 * 1024));
  EXPECT_TRUE(NoTemporaries());
  EXPECT_LE(server.ConnectionCount(), kTransfersPerRun);
}

// K downloads in flight and never more, on K connections at most: the first K answers are
// held until K requests wait at once. One at a time, the files are asked for in the
// manifest's order over one connection, as before there were several.
TEST_F(FetchFilesTest, KeepsAtMostKFilesInFlight) {
  for (const int transfers : {1, 3, kTransfersPerRun}) {
    SCOPED_TRACE("transfers " + std::to_string(transfers));
    DelayedHttpServer delayed(serverRoot.path(), milliseconds(30));
    ASSERT_TRUE(delayed.ok());
    dialog.serverUrl = FromUtf8(delayed.Url("/upload/"));
    dialog.logEdit.SetWindowText(u"");
    progress.shown.clear();
    List(std::vector<std::size_t>(12, 1024));
    for (int i = 0; i < transfers; ++i) delayed.SetRule(Target(i), {.holdUntilRequested = transfers});

    ASSERT_TRUE(Fetch(transfers));

    std::string log;
    for (int i = 0; i < 12; ++i) log += kSuccess;
    EXPECT_EQ(LogText(), log);
    ExpectShownInOrder(12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ReadTreeFile(card.path(), Name(i)), Body(i, 1024));
    EXPECT_EQ(delayed.PeakInFlight(), transfers);
    EXPECT_LE(delayed.ConnectionCount(), transfers);
    const std::vector<std::string> requests = delayed.Requests();
    if (transfers == 1) {
      std::vector<std::string> inOrder;
      for (int i = 0; i < 12; ++i) inOrder.push_back(Target(i));
      EXPECT_EQ(requests, inOrder);
    } else {
      EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), 12u);
    }
  }
}

// The third file fails while the files after it are on their way (their answers come
// slowly, far slower than the test's waits): the first two are shown done, then the error;
// the later downloads are stopped, and every later file keeps its old bytes.
TEST_F(FetchFilesTest, AFailingThirdFileStopsTheFilesInFlightAfterIt) {
  PatientDownloads patient;
  List({1024, 1024, 1024, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20});
  for (int i = 0; i < kTransfersPerRun; ++i) server.SetRule(Target(i), {.holdUntilRequested = kTransfersPerRun});
  server.SetRule(Target(2), {.status = 404, .holdUntilRequested = kTransfersPerRun});
  for (int i = 3; i < 8; ++i) {
    server.SetRule(Target(i), {.holdUntilRequested = i < kTransfersPerRun ? kTransfersPerRun : 0,
                               .slowPiece = 2048,
                               .slowPause = milliseconds(50)});
  }

  EXPECT_FALSE(Fetch(kTransfersPerRun));

  EXPECT_EQ(LogText(), std::string(kSuccess) + kSuccess + ">>DownloadAllFile error!\r\n");
  ExpectShownInOrder(2);
  EXPECT_EQ(ReadTreeFile(card.path(), Name(0)), Body(0, 1024));
  EXPECT_EQ(ReadTreeFile(card.path(), Name(1)), Body(1, 1024));
  for (int i = 2; i < 8; ++i) EXPECT_EQ(ReadTreeFile(card.path(), Name(i)), "old " + Name(i)) << Name(i);
  EXPECT_TRUE(NoTemporaries()) << testing::PrintToString(RunTemporaries(card.path()));

  // Files 3 to 5 were in flight beside the third; each later file that was asked for had
  // its answer cut short by the client, none was taken whole.
  const std::vector<std::string> requests = server.Requests();
  std::set<std::string> slowAsked;
  for (const std::string& target : requests)
    if (target >= Target(3)) slowAsked.insert(target);
  EXPECT_TRUE(slowAsked.contains(Target(3)) && slowAsked.contains(Target(4)) && slowAsked.contains(Target(5)));
  EXPECT_TRUE(WaitUntil([&] { return server.CutByClient().size() == slowAsked.size(); }))
      << testing::PrintToString(server.CutByClient());
  for (const std::string& target : server.Answered()) EXPECT_LT(target, Target(3)) << target;
}

// The third file fails while the server still holds back the head of the fourth, far
// longer than the test's bound: the run's stop reaches that download though no byte of its
// answer has come, and the run ends at once rather than at a time limit.
TEST_F(FetchFilesTest, AFailingThirdFileStopsALaterFileStillWaitingForItsHead) {
  PatientDownloads patient;
  List(std::vector<std::size_t>(8, 1024));
  server.SetRule(Target(2), {.status = 404});
  server.SetRule(Target(3), {.holdUntilAnswered = 1000});  // held until the server goes

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(Fetch(kTransfersPerRun));
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_LT(took, std::chrono::seconds(5)) << "the held download ran on to a time limit";
  EXPECT_EQ(LogText(), std::string(kSuccess) + kSuccess + ">>DownloadAllFile error!\r\n");
  ExpectShownInOrder(2);
  const std::vector<std::string> requests = server.Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), Target(3)), requests.end()) << "file 3 was asked for";
  for (int i = 2; i < 8; ++i) EXPECT_EQ(ReadTreeFile(card.path(), Name(i)), "old " + Name(i)) << Name(i);
  EXPECT_TRUE(NoTemporaries()) << testing::PrintToString(RunTemporaries(card.path()));
}

// Every folder below `root`, relative to it with '/' between the parts.
std::set<std::string> FoldersBelow(const std::string& root) {
  std::set<std::string> folders;
  std::error_code error;
  const std::filesystem::path base = PathFromUtf8(root);
  for (auto it = std::filesystem::recursive_directory_iterator(base, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) continue;
    std::string relative = Utf8FromPath(it->path().lexically_relative(base));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    folders.insert(relative);
  }
  return folders;
}

// Files in nested new folders, the third failing while the three after it are on their
// way: the folders the run made for the third file and those after it go again, deepest
// first, while those of the two files in place stay, and so does every folder that
// existed before the run, empty or not, also one that a later file's folders were made in.
TEST_F(FetchFilesTest, AFailingThirdFileLeavesNoFolderItMadeForTheFilesAfterIt) {
  PatientDownloads patient;
  struct Entry {
    std::vector<std::string> folders;
    std::size_t size;
  };
  const std::vector<Entry> entries = {
      {{"one"}, 1024},                   // made, holds file 0
      {{"one", "two"}, 1024},            // made, holds file 1
      {{"three"}, 1024},                 // made for the failing file
      {{"one", "x", "y"}, 1 << 20},      // made inside a folder of the run that stays
      {{"before", "z"}, 1 << 20},        // made inside a folder that existed
      {{"n1", "n2", "n3"}, 1 << 20},     // a chain made whole
      {{"late", "deeper"}, 1024},        // started once file 0 is done
  };
  ASSERT_TRUE(WriteTreeFile(card.path(), "before/kept.dat", "kept"));
  std::filesystem::create_directories(PathFromUtf8(card.Join("empty")));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int index = static_cast<int>(i);
    std::string relative;
    FileEntry& row = dialog.fileList[i];
    row.separatorCount = static_cast<int>(entries[i].folders.size());
    for (std::size_t part = 0; part < entries[i].folders.size(); ++part) {
      relative += entries[i].folders[part] + "/";
      row.parts[part] = FromUtf8(entries[i].folders[part]);
    }
    row.name = FromUtf8(Name(index));
    row.parts[entries[i].folders.size()] = row.name;
    relative += Name(index);
    ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/" + relative, Body(index, entries[i].size)));
    const std::string target = "/upload/TW/" + relative;
    if (i < static_cast<std::size_t>(kTransfersPerRun)) {
      server.SetRule(target, {.status = i == 2 ? 404 : 200,
                              .holdUntilRequested = kTransfersPerRun,
                              .slowPiece = i >= 3 ? 2048u : 0u,
                              .slowPause = milliseconds(i >= 3 ? 50 : 0)});
    }
    bodySizes[static_cast<ULONG>(Body(index, entries[i].size).size())] = index;
  }
  dialog.fileCount = static_cast<int>(entries.size());

  EXPECT_FALSE(Fetch(kTransfersPerRun));

  EXPECT_EQ(LogText(), std::string(kSuccess) + kSuccess + ">>DownloadAllFile error!\r\n");
  EXPECT_EQ(ReadTreeFile(card.path(), "one/" + Name(0)), Body(0, 1024));
  EXPECT_EQ(ReadTreeFile(card.path(), "one/two/" + Name(1)), Body(1, 1024));
  EXPECT_EQ(ReadTreeFile(card.path(), "before/kept.dat"), "kept");
  EXPECT_EQ(FoldersBelow(card.path()), (std::set<std::string>{"before", "empty", "one", "one/two"}));
  EXPECT_TRUE(NoTemporaries()) << testing::PrintToString(RunTemporaries(card.path()));
}

// Closing the window while six files are on their way stops all six at once, starts no
// other, and leaves the card as it was.
TEST_F(FetchFilesTest, ClosingTheWindowStopsEveryFileInFlight) {
  PatientDownloads patient;
  List(std::vector<std::size_t>(8, 1 << 20));
  for (int i = 0; i < 8; ++i) server.SetRule(Target(i), {.slowPiece = 2048, .slowPause = milliseconds(50)});

  bool closed = false;
  EXPECT_FALSE(Fetch(kTransfersPerRun, [&] {
    if (!closed && server.InFlight() == kTransfersPerRun) {
      dialog.DestroyWindow();
      closed = true;
    }
  }));

  ASSERT_TRUE(closed);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadTreeFile(card.path(), Name(i)), "old " + Name(i)) << Name(i);
  EXPECT_TRUE(NoTemporaries()) << testing::PrintToString(RunTemporaries(card.path()));
  EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kTransfersPerRun)) << "nothing started after the close";
  EXPECT_TRUE(WaitUntil([&] { return server.CutByClient().size() == static_cast<std::size_t>(kTransfersPerRun); }))
      << testing::PrintToString(server.CutByClient());
  EXPECT_TRUE(server.Answered().empty());
}

}  // namespace
