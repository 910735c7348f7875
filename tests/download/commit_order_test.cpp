// Only the first file not yet in place shows its progress as it comes: while a finished
// file waits for its commit, or while files before it are still downloading, the progress
// of a later one is held, every position of it, and shown after the last progress and
// success line of the files before it.
#include "download/commit_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/commit_gate.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"
#include "platform/ui/ui_platform.h"

namespace {

class RecordingProgress final : public IBindStatusCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 0; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
  HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT OnLowResource(DWORD) override { return E_NOTIMPL; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR) override {
    shown.push_back(std::to_string(progress) + "/" + std::to_string(progressMax) +
                    (status == BINDSTATUS_ENDDOWNLOADDATA ? " end" : ""));
    return S_OK;
  }
  HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

  std::vector<std::string> shown;
};

class CommitOrderTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ASSERT_TRUE(card.ok());
  }
  std::unique_ptr<CardFile> Finished(const std::string& name, const std::string& bytes) {
    auto file = std::make_unique<CardFile>();
    EXPECT_EQ(file->Create(FromUtf8(card.path()) + u"\\" + FromUtf8(name)), S_OK);
    EXPECT_EQ(file->Write(bytes.data(), bytes.size()), S_OK);
    return file;
  }
  static constexpr ULONG kDownloading = BINDSTATUS_DOWNLOADINGDATA;

  // Runs `steps` on a thread of its own, as the worker does, while this thread serves the
  // window: what the order shows reaches the window from other threads.
  template <typename Steps>
  void OnWorker(Steps steps) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      steps();
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) UiPlatform::WaitForEvents(10);
    worker.join();
    UiPlatform::ProcessPendingEvents();
  }

  ScopedTempDir card;
  RecordingProgress progress;
};

TEST_F(CommitOrderTest, LaterProgressWaitsForTheFileBeforeIt) {
  CommitGate gate;
  CommitOrder order(&dialog, &progress);
  OnWorker([&] {
    EXPECT_EQ(order.ProgressOf(0)->OnProgress(4, 10, kDownloading, nullptr), S_OK);
    order.Queue(Finished("one.dat", std::string(10, '1')));
    ASSERT_TRUE(gate.WaitUntilHolding());
    // The second file reports while the first waits, and finishes too; the third starts.
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(3, 20, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(12, 20, kDownloading, nullptr), S_OK);
    order.Queue(Finished("two.dat", std::string(20, '2')));
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(5, 30, kDownloading, nullptr), S_OK);
    EXPECT_TRUE(order.ShowCommitted(CardCommitter::Wait::No));
  });
  EXPECT_EQ(progress.shown, std::vector<std::string>{"4/10"});
  EXPECT_EQ(LogText(), "");

  gate.Open();
  OnWorker([&] { EXPECT_TRUE(order.ShowCommitted(CardCommitter::Wait::UntilKnown)); });
  EXPECT_EQ(progress.shown,
            (std::vector<std::string>{"4/10", "10/10 end", "3/20", "12/20", "20/20 end", "5/30"}));
  EXPECT_EQ(LogText(), ">>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n");
  // Nothing waits any more: progress goes straight through.
  OnWorker([&] { EXPECT_EQ(order.ProgressOf(2)->OnProgress(9, 30, kDownloading, nullptr), S_OK); });
  EXPECT_EQ(progress.shown.back(), "9/30");
}

TEST_F(CommitOrderTest, AFailedCommitHidesWhatFollowsAndStopsTheDownloadInHand) {
  ASSERT_TRUE(WriteTreeFile(card.path(), "x.bin/inside", "a folder in the way"));
  CommitGate gate;
  CommitOrder order(&dialog, &progress);
  OnWorker([&] {
    order.Queue(Finished("x.bin", "new x"));
    ASSERT_TRUE(gate.WaitUntilHolding());
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(1, 2, kDownloading, nullptr), S_OK);
    EXPECT_FALSE(order.StopOf(1).Requested());
    gate.Open();
    EXPECT_FALSE(order.ShowCommitted(CardCommitter::Wait::UntilKnown));
    // The downloads are stopped at once, also one that has not reported yet.
    EXPECT_TRUE(order.StopOf(1).Requested());
    EXPECT_TRUE(order.StopOf(2).Requested());
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(2, 2, kDownloading, nullptr), E_ABORT);
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(1, 2, kDownloading, nullptr), E_ABORT);
  });
  EXPECT_TRUE(progress.shown.empty());
  EXPECT_EQ(LogText(), "");
}

// Several files in flight: later files report, and finish, before the first one. The window
// sees each file's progress only once every file before it is in place, whichever thread
// reported first and however the commits fall in time.
TEST_F(CommitOrderTest, FilesInFlightShowInTheManifestsOrder) {
  CommitOrder order(&dialog, &progress);
  OnWorker([&] {
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(7, 30, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(5, 20, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(0)->OnProgress(2, 10, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(29, 30, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(0)->OnProgress(6, 10, kDownloading, nullptr), S_OK);
  });
  // Only the first file's reports have reached the window.
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"2/10", "6/10"}));

  OnWorker([&] {
    order.Queue(Finished("one.dat", std::string(10, '1')));
    EXPECT_TRUE(order.ShowCommitted(CardCommitter::Wait::UntilKnown));
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(15, 20, kDownloading, nullptr), S_OK);
    order.Queue(Finished("two.dat", std::string(20, '2')));
    order.Queue(Finished("three.dat", std::string(30, '3')));
    EXPECT_TRUE(order.ShowCommitted(CardCommitter::Wait::UntilKnown));
  });
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"2/10", "6/10", "10/10 end", "5/20", "15/20", "20/20 end",
                                                      "7/30", "29/30", "30/30 end"}));
  EXPECT_EQ(LogText(), ">>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n");
}

// A run that ends at a file (it failed, or could not start) stops the downloads after it:
// their stops are requested at once, their reports are refused, and what they held never
// shows. The files up to it still do.
TEST_F(CommitOrderTest, StoppingAfterAFileRefusesTheLaterOnesAndHidesWhatTheyHeld) {
  CommitOrder order(&dialog, &progress);
  OnWorker([&] {
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(1, 20, kDownloading, nullptr), S_OK);
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(1, 30, kDownloading, nullptr), S_OK);
    EXPECT_FALSE(order.StopOf(2).Requested());
    order.StopAfter(1);
    for (const std::size_t index : {0u, 1u}) EXPECT_FALSE(order.StopOf(index).Requested()) << index;
    for (const std::size_t index : {2u, 5u}) EXPECT_TRUE(order.StopOf(index).Requested()) << index;
    EXPECT_EQ(order.ProgressOf(2)->OnProgress(2, 30, kDownloading, nullptr), E_ABORT);
    EXPECT_EQ(order.ProgressOf(3)->OnProgress(1, 40, kDownloading, nullptr), E_ABORT);
    EXPECT_EQ(order.ProgressOf(0)->OnProgress(4, 10, kDownloading, nullptr), S_OK);
    order.Queue(Finished("one.dat", std::string(10, '1')));
    EXPECT_TRUE(order.ShowCommitted(CardCommitter::Wait::UntilKnown));
    EXPECT_EQ(order.ProgressOf(1)->OnProgress(2, 20, kDownloading, nullptr), S_OK);
  });
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"4/10", "10/10 end", "1/20", "2/20"}));
  EXPECT_EQ(LogText(), ">>DownloadAllFile success!\r\n");
}

}  // namespace
